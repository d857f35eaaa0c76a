/*
 * Binds the shared picture window to the QRCode column.
 */
#include "settings/QRCodeFrm.h"

TfrmQRCode::TfrmQRCode(QWidget* parent) : TfrmPicture(parent, QStringLiteral("QRCode"))
{
    setObjectName(QStringLiteral("frmQRCode"));
    setWindowTitle(QStringLiteral("设置二维码"));
}
