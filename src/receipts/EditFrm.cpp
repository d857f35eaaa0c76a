#include "receipts/EditFrm.h"

TfrmEdit::TfrmEdit(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("新增单据"));
}
