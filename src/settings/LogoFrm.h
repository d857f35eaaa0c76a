#pragma once

#include "app/BaseFrm.h"

// Window "设置 Logo". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmLogo : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmLogo(QWidget* parent = nullptr);
};
