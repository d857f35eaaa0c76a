#include "stats/StatFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmStat::TfrmStat(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("单据统计"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
