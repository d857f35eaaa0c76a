/*
 * Turns the chosen criteria into SQL conditions with '?' parameters. where() joins the ones
 * switched on with any narrowing; chartWhere(), receiptsSql() and linesSql() build on it. Each
 * appends its values to the caller's list in the order of the '?' marks, so text and values must
 * grow together.
 */
#include "stats/StatCriteria.h"

#include "ui/AppGlobals.h"

namespace {

const QString kVoid = QStringLiteral("作废");
const QString kAnd = QStringLiteral("\r\nand ");

QString dayStart(const QDate& day)
{
    return DateToText(day) + QStringLiteral(" 00:00:00");
}

QString dayEnd(const QDate& day)
{
    return DateToText(day) + QStringLiteral(" 23:59:59");
}

} // namespace

void StatCriteria::narrow(const QString& condition, const QVariantList& params)
{
    // Narrowings add up, each tightening the last. They are joined without parentheses, so a
    // condition containing "or" must bring its own.
    narrowSql = narrowSql.isEmpty() ? condition : narrowSql + kAnd + condition;
    narrowParams += params;
}

void StatCriteria::clearNarrowing()
{
    narrowSql.clear();
    narrowParams.clear();
}

bool StatCriteria::includesVoid() const
{
    // Speaks for the chart: with no status chosen, where() lets void receipts through and only
    // chartWhere() drops them.
    return statusOn && status == kVoid;
}

QString StatCriteria::where(QVariantList& params) const
{
    // Gives every condition something to follow with "and", and is valid alone when no criterion
    // is on.
    QString sql = QStringLiteral("1 = 1");
    auto add = [&sql, &params](const QString& condition, const QVariantList& values) {
        sql += kAnd + condition;
        params += values;
    };
    if (receiptDateOn)
        add(QStringLiteral("ReceiptDate >= ? and ReceiptDate <= ?"),
            {dayStart(receiptBegin), dayEnd(receiptEnd)});
    if (receiptNOOn)
        add(QStringLiteral("ReceiptNo = ?"), {receiptNO});
    if (destinationOn)
        add(QStringLiteral("Destination = ?"), {destination});
    if (startDateOn)
        add(QStringLiteral("StartDate >= ? and StartDate <= ?"),
            {dayStart(startDate), dayEnd(startDate)});
    if (grouptypeOn)
        add(QStringLiteral("Grouptype = ?"), {grouptype});
    if (paytypeOn)
        add(QStringLiteral("Paytype = ?"), {paytype});
    if (creatorOn)
        add(QStringLiteral("Creator = ?"), {creator});
    if (remarkOn)
        add(QStringLiteral("Remark = ?"), {remark});
    // An empty status adds no condition, unlike the other fields, which are compared even when
    // empty.
    if (statusOn && !status.isEmpty())
        add(QStringLiteral("Status = ?"), {status});
    if (!narrowSql.isEmpty())
        add(narrowSql, narrowParams);
    return sql;
}

QString StatCriteria::chartWhere(QVariantList& params) const
{
    QString sql = where(params);
    if (!includesVoid()) {
        // In SQL a null Status compared with <> is not true, so without the null test those
        // receipts would vanish. The parentheses keep the "or" apart from the conditions before
        // it.
        sql += kAnd + QStringLiteral("(Status is null or Status <> ?)");
        params << kVoid;
    }
    return sql;
}

QString StatCriteria::receiptsSql(QVariantList& params) const
{
    return QStringLiteral("select * from tb_ReceiptMain where ") + where(params);
}

QString StatCriteria::linesSql(QVariantList& params) const
{
    // Only the lines of the receipts selected: a month's lines, not the whole
    // table, at any size of the database.
    return QStringLiteral("select * from tb_ReceiptDetail where ReceiptNO in "
                          "(select ReceiptNO from tb_ReceiptMain where ") +
           where(params) + QStringLiteral(") order by ReceiptNo, [index]");
}
