#include "settings/SettingFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmSetting::TfrmSetting(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("抬头设置"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
