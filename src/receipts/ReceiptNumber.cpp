/*
 * Builds receipt numbers from the row of tb_ReceiptNO and moves its sequence on. A preview only
 * reads the row; a save locks it first, reads it, and advances it with IncreaseBeginNum inside the
 * same transaction. CurrentReceipt, defined here, is shared state: ReceiptNOExists looks up the
 * number it holds.
 */
#include "receipts/ReceiptNumber.h"

#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"

#include <QDate>

#include <limits>

TReceiptMain CurrentReceipt;

QString NumberingRow::number(const QDate& day) const
{
    // With PreCustom "A" and BeginNum "0001" this gives "A0001" when PreDate is off; when it is
    // on, eight date digits stand between the two.
    return PreCustom + (PreDate ? day.toString(QStringLiteral("yyyyMMdd")) : QString()) + BeginNum;
}

bool ReadNumbering(NumberingRow* row)
{
    DbQuery query;
    if (!GetQuery(query, QStringLiteral(" select *  \r\n from   tb_ReceiptNO ")))
        return false;
    row->PreCustom = query.text(0, QStringLiteral("PreCustom"));
    row->PreDate = query.value(0, QStringLiteral("PreDate")).toLongLong() != 0;
    row->BeginNum = query.text(0, QStringLiteral("BeginNum"));
    return true;
}

bool LockNumbering()
{
    // An update of the row is the one row lock both engines take alike.
    return ExecAffected(QStringLiteral("update tb_ReceiptNO set BeginNum = BeginNum")) >= 0;
}

QString NewReceiptNO()
{
    NumberingRow row;
    ReadNumbering(&row);
    return row.number(AppClock().today());
}

QString ReadBeginNum()
{
    DbQuery query;
    GetQuery(query, QStringLiteral(" select BeginNum \r\n from   tb_ReceiptNO   "));
    return query.text(0, 0);
}

QString NextBeginNum(const QString& current)
{
    if (current.isEmpty())
        return QString();
    for (const QChar c : current) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    bool ok = false;
    const qint64 value = current.toLongLong(&ok);
    // "2147483646" is the last text that can be advanced. A digit run too long for 64 bits is
    // refused through ok.
    if (!ok || value >= std::numeric_limits<qint32>::max())
        return QString();
    // The conversion drops leading zeros: "0099" becomes 100 and is padded back to the old four
    // characters.
    return QString::number(value + 1).rightJustified(current.size(), QLatin1Char('0'));
}

bool IncreaseBeginNum()
{
    const QString next = NextBeginNum(ReadBeginNum());
    if (next.isNull())
        return false;
    return ExecUpdate(QStringLiteral(" update tb_ReceiptNO \r\n set    BeginNum = ?"), {next});
}

bool ReceiptNOExists()
{
    return Exists(QStringLiteral("tb_ReceiptMain"), QStringLiteral("ReceiptNO"),
                  CurrentReceipt.ReceiptNO);
}
