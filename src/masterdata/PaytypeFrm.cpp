/*
 * Points the shared name-list window at tb_Paytype and announces changes through paytypesChanged,
 * so open windows can follow.
 */
#include "masterdata/PaytypeFrm.h"

#include "ui/DataNotifier.h"

TfrmPaytype::TfrmPaytype(QWidget* parent) : TfrmBaseData(parent)
{
    setObjectName(QStringLiteral("frmPaytype"));
    setWindowTitle(QStringLiteral("收款方式"));
    TableName = QStringLiteral("tb_Paytype");
    FieldCaption = QStringLiteral("收款方式");
}

void TfrmPaytype::AfterChange()
{
    emit DataChanges().paytypesChanged();
}
