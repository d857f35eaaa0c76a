#include "receipts/ReceiptNoFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmReceiptNo::TfrmReceiptNo(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmReceiptNo"));
    setWindowTitle(QStringLiteral("单据编号"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
