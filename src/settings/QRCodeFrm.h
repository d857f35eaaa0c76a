#pragma once

#include "app/BaseFrm.h"

// Window "设置二维码". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmQRCode : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmQRCode(QWidget* parent = nullptr);
};
