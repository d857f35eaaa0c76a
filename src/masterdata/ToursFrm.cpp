#include "masterdata/ToursFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmTours::TfrmTours(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmTours"));
    setWindowTitle(QStringLiteral("旅游路线"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
