#include "settings/LogoFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmLogo::TfrmLogo(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("设置 Logo"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
