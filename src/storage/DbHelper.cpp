/*
 * Reduces the runner's GetQuery and ExecSQL to one-line calls that answer with a list or a bool. A
 * failed read gives the same empty list or false as a read that finds no rows.
 */
#include "storage/DbHelper.h"

#include "storage/SqlIdentifier.h"

QStringList GetList(const QString& SQL, const QVariantList& Params)
{
    DbQuery query;
    QStringList list;
    if (GetQuery(query, SQL, Params)) {
        list.reserve(query.rowCount());
        // One entry per row, duplicates kept; a null in the first column becomes an empty string.
        for (int row = 0; row < query.rowCount(); ++row)
            list << query.text(row, 0);
    }
    return list;
}

bool Exists(const QString& SQL, const QVariantList& Params)
{
    DbQuery query;
    return GetQuery(query, SQL, Params) && query.rowCount() > 0;
}

bool Exists(const QString& Table, const QString& Field, const QString& Value)
{
    // Names cannot be bound as parameters and go into the SQL text itself, so both are checked
    // before the statement is built.
    if (!IsPlainIdentifier(Table) || !IsPlainIdentifier(Field)) {
        FailHelperCall(QStringLiteral("GetQuery"),
                       QStringLiteral("not a plain table or column name: %1.%2").arg(Table, Field));
        return false;
    }
    return Exists(
        QStringLiteral("select %1\r\nfrom %2\r\nwhere %1 = ?\r\nlimit 1").arg(Field, Table),
        {Value});
}

bool ExecInsert(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecUpdate(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecDelete(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecUpdateBlob(const QString& SQL, const QString& ParamName, QIODevice* Stream)
{
    return ExecSQL(SQL, ParamName, Stream);
}
