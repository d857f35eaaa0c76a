#pragma once

#include "settings/PictureFrm.h"

// Window "设置二维码": the QR code printed on every receipt (tb_Setting.QRCode).
class TfrmQRCode : public TfrmPicture
{
    Q_OBJECT

public:
    explicit TfrmQRCode(QWidget* parent = nullptr);
};
