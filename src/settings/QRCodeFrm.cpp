#include "settings/QRCodeFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmQRCode::TfrmQRCode(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmQRCode"));
    setWindowTitle(QStringLiteral("设置二维码"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
