#pragma once

#include "settings/PictureFrm.h"

// Window "设置 Logo": the logo printed on every receipt (tb_Setting.Logo).
class TfrmLogo : public TfrmPicture
{
    Q_OBJECT

public:
    explicit TfrmLogo(QWidget* parent = nullptr);
};
