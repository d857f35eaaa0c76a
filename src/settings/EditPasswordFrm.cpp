#include "settings/EditPasswordFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmEditPassword::TfrmEditPassword(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmEditPassword"));
    setWindowTitle(QStringLiteral("修改密码"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
