/*
 * Points the shared name-list window at tb_Remark and announces changes through remarksChanged, so
 * listeners can follow.
 */
#include "masterdata/RemarkFrm.h"

#include "ui/DataNotifier.h"

TfrmRemark::TfrmRemark(QWidget* parent) : TfrmBaseData(parent)
{
    setObjectName(QStringLiteral("frmRemark"));
    setWindowTitle(QStringLiteral("备注"));
    TableName = QStringLiteral("tb_Remark");
    FieldCaption = QStringLiteral("备注");
}

void TfrmRemark::AfterChange()
{
    emit DataChanges().remarksChanged();
}
