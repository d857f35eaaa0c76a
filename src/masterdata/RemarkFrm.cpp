#include "masterdata/RemarkFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmRemark::TfrmRemark(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmRemark"));
    setWindowTitle(QStringLiteral("备注"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
