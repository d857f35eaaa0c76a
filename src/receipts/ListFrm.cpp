#include "receipts/ListFrm.h"

TfrmList::TfrmList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmList"));
    setWindowTitle(QStringLiteral("历史记录"));
}
