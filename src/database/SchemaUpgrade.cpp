#include "database/SchemaUpgrade.h"

#include "storage/DbHelper.h"

namespace {

bool addNumberRegister()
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

bool hasRowVersion(bool* present)
{
    // Read from the names a select gives, which every engine answers alike.
    DbQuery query;
    if (!GetQuery(query, QStringLiteral("select * from tb_ReceiptMain where 1 = 0")))
        return false;
    *present = query.fieldIndex(QStringLiteral("RowVersion")) >= 0;
    return true;
}

// Saves compare the receipt's version with the one they read; receipts of older
// files start at 0.
bool addRowVersion()
{
    bool present = false;
    if (!hasRowVersion(&present))
        return false;
    if (present)
        return true;
    // Asked again under the write lock: another program may have added it meanwhile.
    DbTransaction transaction;
    if (!transaction.isActive() || !hasRowVersion(&present))
        return false;
    return (present ||
            ExecAffected(QStringLiteral("alter table tb_ReceiptMain add column RowVersion "
                                        "integer not null default 0")) >= 0) &&
           transaction.commit();
}

struct Index
{
    const char* name;
    const char* definition;
};

// The indexes the list, the statistics and the guest lines are read by. Files of
// older copies may lack any of them; building one on a large file takes a while,
// but only once.
const Index kIndexes[] = {
    {"ix_ReceiptMain_ReceiptDate", "tb_ReceiptMain (ReceiptDate)"},
    {"ix_ReceiptMain_Status_ReceiptDate", "tb_ReceiptMain (Status, ReceiptDate)"},
    {"ix_ReceiptDetail_ReceiptNO_Index", "tb_ReceiptDetail (ReceiptNO, [index])"},
    {"ix_ReceiptMain_ChartDay", "tb_ReceiptMain (ReceiptDate, Status, RealTotal)"},
    {"ix_ReceiptMain_ChartRoute",
     "tb_ReceiptMain (Destination, ReceiptDate, Status, RealTotal, Paytype, Creator)"},
    {"ix_ReceiptMain_ChartPaytype",
     "tb_ReceiptMain (Paytype, ReceiptDate, Status, RealTotal, Destination, Creator)"},
    {"ix_ReceiptMain_ChartCreator",
     "tb_ReceiptMain (Creator, ReceiptDate, Status, RealTotal, Destination, Paytype)"},
};

// Indexes only taking room now: the chart's before it had one for each kind, and
// the guest lines' by receipt alone, which the one by receipt and line replaces.
const char* const kRetiredIndexes[] = {"ix_ReceiptMain_Chart", "ix_ReceiptDetail_ReceiptNO"};

bool addIndexes()
{
    const QStringList present =
        GetList(QStringLiteral("select name from sqlite_master where type = 'index'"));
    QString sql;
    for (const Index& index : kIndexes) {
        const QString name = QString::fromLatin1(index.name);
        if (present.contains(name, Qt::CaseInsensitive))
            continue;
        // Another program may have added it meanwhile.
        sql += QStringLiteral("create index if not exists %1 on %2;\r\n")
                   .arg(name, QString::fromLatin1(index.definition));
    }
    // Dropped after their successors are made, so that a failure leaves them.
    for (const char* retired : kRetiredIndexes) {
        const QString name = QString::fromLatin1(retired);
        if (present.contains(name, Qt::CaseInsensitive))
            sql += QStringLiteral("drop index if exists %1;\r\n").arg(name);
    }
    // Nothing to write: no write lock taken at an ordinary start.
    return sql.isEmpty() || ExecAffected(sql) >= 0;
}

} // namespace

bool UpgradeSchema()
{
    return addNumberRegister() && addRowVersion() && addIndexes();
}
