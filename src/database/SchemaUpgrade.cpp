#include "database/SchemaUpgrade.h"

#include "storage/DbHelper.h"

bool UpgradeSchema()
{
    DbQuery query;
    if (!GetQuery(query, QStringLiteral("select name from sqlite_master where type = 'table' and "
                                        "name = 'tb_UsedReceiptNO'")))
        return false;
    if (query.rowCount() > 0)
        return true;
    // The register starts with every number the receipts of the file carry.
    DbTransaction transaction;
    return transaction.isActive() &&
           ExecAffected(QStringLiteral("create table tb_UsedReceiptNO (\r\n"
                                       "    ReceiptNO text primary key\r\n"
                                       ");\r\n"
                                       "insert or ignore into tb_UsedReceiptNO (ReceiptNO)\r\n"
                                       "select ReceiptNO from tb_ReceiptMain\r\n"
                                       "where ReceiptNO is not null")) >= 0 &&
           transaction.commit();
}
