#include "settings/UserFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmUser::TfrmUser(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("用户管理"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
