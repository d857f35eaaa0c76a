#include "masterdata/PaytypeFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmPaytype::TfrmPaytype(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmPaytype"));
    setWindowTitle(QStringLiteral("收款方式"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
