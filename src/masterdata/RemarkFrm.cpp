#include "masterdata/RemarkFrm.h"

TfrmRemark::TfrmRemark(QWidget* parent) : TfrmBaseData(parent)
{
    setObjectName(QStringLiteral("frmRemark"));
    setWindowTitle(QStringLiteral("备注"));
    TableName = QStringLiteral("tb_Remark");
    FieldCaption = QStringLiteral("备注");
}
