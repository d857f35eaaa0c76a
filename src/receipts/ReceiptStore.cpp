/*
 * Writes receipts to the database, each insert or update in a transaction of its own that also
 * covers the guest lines, new guests and the change notice. A new receipt gets its number under
 * the lock on the numbering row, and the sequence is advanced before the commit. An update goes
 * through only if the row still has the version the caller read; otherwise the result says whether
 * the receipt was changed or deleted. The outcome comes back as a StoreResult, whose refusal text
 * is meant for the clerk and is empty when a database call failed.
 */
#include "receipts/ReceiptStore.h"

#include "masterdata/MasterDataStore.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/Money.h"
#include "receipts/ReceiptNumber.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/PgListener.h"

namespace {

// Rounds of the sequence a save may skip over numbers that are already used.
constexpr int kMaxNumberSkips = 100000;

// The columns an edit may set. The receipt number, status, creator and print count are left out,
// and UpdateReceipt aborts the program on a name that is not listed.
const QStringList& updatableColumns()
{
    static const QStringList columns{
        QStringLiteral("ReceiptDate"), QStringLiteral("Destination"),
        QStringLiteral("StartDate"),   QStringLiteral("Bus"),
        QStringLiteral("Grouptype"),   QStringLiteral("MainName"),
        QStringLiteral("MainPhone"),   QStringLiteral("MainIDCard"),
        QStringLiteral("HeadCount"),   QStringLiteral("AdultCount"),
        QStringLiteral("ChildCount"),  QStringLiteral("AdultPrice"),
        QStringLiteral("ChildPrice"),  QStringLiteral("Total"),
        QStringLiteral("RealTotal"),   QStringLiteral("RealTotalBig"),
        QStringLiteral("Paytype"),     QStringLiteral("Remark"),
    };
    return columns;
}

// A guest is known by name and identity card; a failed look-up stops the save
// rather than passing as "unknown guest".
bool registerGuest(const QString& years, const QString& name, const QString& phone,
                   const QString& idCard, const QString& remark)
{
    DbQuery query;
    if (!GetQuery(query,
                  QStringLiteral("select Name from tb_Guest where Name = ? and IDCard = ? limit 1"),
                  {name, idCard}))
        return false;
    // A known guest is left as stored: a new phone number or remark on the receipt does not reach
    // tb_Guest.
    return query.rowCount() > 0 || InsertGuest(years, name, phone, idCard, remark);
}

// Stops at the first failure with earlier lines already written, so it must run inside a
// transaction that the caller then does not commit.
bool insertLines(const QString& receiptNo, const QList<ReceiptLine>& lines)
{
    for (const ReceiptLine& line : lines) {
        if (!registerGuest(line.years, line.name, line.phone, line.idCard, line.remark))
            return false;
        if (!ExecInsert(QStringLiteral(" insert into tb_ReceiptDetail ( \r\n"
                                       "[index], ReceiptNO, Years, Name, Phone, IDCard, Remark \r\n"
                                       " ) values ( ?, ?, ?, ?, ?, ?, ? )"),
                        {line.index, receiptNo, line.years, line.name, line.phone, line.idCard,
                         line.remark}))
            return false;
    }
    return true;
}

// Looks in the receipts and in the list of used numbers, which InsertNewReceipt extends with each
// save. A number found in either is taken. False means the look-up failed, and *taken is not set
// then.
bool numberTaken(const QString& number, bool* taken)
{
    DbQuery query;
    if (!GetQuery(query,
                  QStringLiteral("select 1 from tb_ReceiptMain where ReceiptNO = ?\r\n"
                                 "union all\r\n"
                                 "select 1 from tb_UsedReceiptNO where ReceiptNO = ?\r\n"
                                 "limit 1"),
                  {number, number}))
        return false;
    *taken = query.rowCount() > 0;
    return true;
}

// The first number the settings give that no receipt was ever saved under,
// moving the sequence past used ones (it may have been set back). The numbering
// row is held from here to the end of the save, so no other desk reads the same
// sequence meanwhile.
bool chooseNumber(QString* number, QString* refusal)
{
    // An empty table passes the lock, since zero rows affected is no error; its empty BeginNum is
    // then refused below.
    if (!LockNumbering())
        return false;
    for (int round = 0; round < kMaxNumberSkips; ++round) {
        NumberingRow row;
        if (!ReadNumbering(&row))
            return false;
        // Checked before the candidate is tried, because the save has to advance the sequence in
        // the end even if this number is free.
        if (NextBeginNum(row.BeginNum).isNull()) {
            *refusal = QStringLiteral("收据编号的起数“%1”无法递增，不能保存。\r\r"
                                      "请在菜单【收据编号】中把起数改为数字。")
                           .arg(row.BeginNum);
            return false;
        }
        const QString candidate = row.number(AppClock().today());
        bool taken = false;
        if (!numberTaken(candidate, &taken))
            return false;
        if (!taken) {
            *number = candidate;
            return true;
        }
        // The next round reads the advanced row again. If BeginNum is "0007" and the numbers with
        // 0007 and 0008 are used, the third round returns the one with 0009.
        if (!IncreaseBeginNum())
            return false;
    }
    *refusal = QStringLiteral("找不到未使用的收据编号，不能保存。\r\r"
                              "请在菜单【收据编号】中检查编号设置。");
    return false;
}

} // namespace

// True only when the look-up worked and found the number.
bool ReceiptNumberUsed(const QString& receiptNo)
{
    bool taken = false;
    return numberTaken(receiptNo, &taken) && taken;
}

// Stores the receipt under a number chosen here. The caller learns the number from the result, as
// the draft has none.
StoreResult InsertNewReceipt(const ReceiptDraft& d)
{
    StoreResult result;
    DbTransaction transaction;
    if (!transaction.isActive())
        return result;
    QString number;
    if (!chooseNumber(&number, &result.refusal))
        return result;
    // The chain stops at the first failure, and the commit is its last link, so it is reached only
    // when all the writes have worked. Values must stay in the order of the column list, since the
    // placeholders are matched by position.
    const bool written =
        ExecInsert(
            QStringLiteral(
                " insert into tb_ReceiptMain ( \r\n"
                " Status, ReceiptNO, ReceiptDate, Destination, StartDate, Bus, Grouptype, \r\n"
                " MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, \r\n"
                " AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, \r\n"
                " Creator, PrintTimes \r\n"
                " ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"),
            {QStringLiteral("有效"), number, d.receiptDate, d.destination, d.startDate, d.bus,
             d.grouptype, d.mainName, d.mainPhone, d.mainIDCard, d.adultCount + d.childCount,
             d.adultCount, d.childCount, AmountFenToYuan(d.adultPriceFen),
             AmountFenToYuan(d.childPriceFen), AmountFenToYuan(d.totalFen),
             AmountFenToYuan(d.realTotalFen), AmountToCapitals(AmountFenToYuan(d.realTotalFen)),
             d.paytype, d.remark, d.creator, 0}) &&
        insertLines(number, d.lines) &&
        registerGuest(QStringLiteral("成人"), d.mainName, d.mainPhone, d.mainIDCard, QString()) &&
        ExecInsert(QStringLiteral("insert into tb_UsedReceiptNO (ReceiptNO) values (?)"),
                   {number}) &&
        IncreaseBeginNum() && NotifyReceiptsChanged({number}) && transaction.commit();
    if (!written)
        return result;
    // Set only after the commit, so ok means the receipt is really stored.
    result.ok = true;
    result.receiptNo = number;
    return result;
}

namespace {

// What the other desk did to the receipt since `seen` was read, as far as the row
// tells it; void and restore leave no name behind.
QString conflictText(const QString& receiptNo, const ReceiptStamp& seen, const DbQuery& now)
{
    QStringList what;
    const QString editor = now.text(0, QStringLiteral("LastEditor"));
    const QString editTime = now.text(0, QStringLiteral("LastEditTime"));
    // Edits and status changes are tested separately, so one message can report both, joined by a
    // comma.
    if (editor != seen.lastEditor || editTime != seen.lastEditTime) {
        const QString who = editor.isEmpty() ? QStringLiteral("其他用户") : editor;
        what << (editTime.isEmpty() ? QStringLiteral("已被%1修改").arg(who)
                                    : QStringLiteral("已被%1于%2修改").arg(who, editTime));
    }
    const QString status = now.text(0, QStringLiteral("Status"));
    if (status != seen.status) {
        const QString voidDate = now.text(0, QStringLiteral("VoidDate"));
        // Any status other than the void word is reported as restored, because this branch is
        // reached only when the status differs from the one seen.
        if (status != QStringLiteral("作废"))
            what << QStringLiteral("已被恢复为有效");
        else if (voidDate.isEmpty())
            what << QStringLiteral("已被作废");
        else
            what << QStringLiteral("已于%1被作废").arg(voidDate);
    }
    // Nothing to tell it by (made valid after a void, or edited again by the
    // same name within the same second): the last edit as stored.
    if (what.isEmpty() && editor.isEmpty())
        what << QStringLiteral("已被其他用户更改");
    else if (what.isEmpty())
        what << QStringLiteral("已被其他用户更改（最后修改人：%1，最后修改时间：%2）")
                    .arg(editor, editTime);
    return QStringLiteral("单据“%1”在打开之后%2，修改没有保存。").arg(receiptNo, what.join(u'，'));
}

} // namespace

// Sets the given columns and, if lines has a value, replaces all guest lines. The version in seen
// must come from the same read as the values the clerk edited; a fresher one would let this save
// overwrite another desk's work.
StoreResult UpdateReceipt(const QString& receiptNo, const ReceiptStamp& seen,
                          const ReceiptColumns& columns,
                          const std::optional<QList<ReceiptLine>>& lines, const QString& editor,
                          const QString& editTime)
{
    StoreResult result;
    QString assignments;
    QVariantList values;
    for (const auto& [column, value] : columns) {
        // Column names reach the statement only from this fixed list.
        if (!updatableColumns().contains(column))
            qFatal("not a receipt column that a change writes: %s", qPrintable(column));
        // Each part ends in a comma because LastEditor always follows. For a changed Bus the
        // statement reads "Bus = ?, LastEditor = ?, ...", and with no columns it is still valid.
        assignments += column + QStringLiteral(" = ?, ");
        values << value;
    }
    // In the order of the placeholders after the assignments: two set values, then the two
    // conditions.
    values << editor << editTime << receiptNo << seen.version;

    DbTransaction transaction;
    if (!transaction.isActive())
        return result;
    // Written only over the version the change was made on. The row stays locked
    // to the end of the transaction, so no other save comes between this and the
    // lines below.
    const qint64 changed = ExecAffected(
        QStringLiteral(" update tb_ReceiptMain set \r\n ") + assignments +
            QStringLiteral("LastEditor = ?, LastEditTime = ?, RowVersion = RowVersion + 1 \r\n"
                           " where ReceiptNO = ? and RowVersion = ?"),
        values);
    // Negative means the statement failed; zero means that no row has this number at this version.
    // If two desks opened version 3, the first save makes it 4 and the second matches nothing.
    if (changed < 0)
        return result;
    if (changed == 0) {
        // Reads the row again to tell a deleted receipt from a changed one. If this read fails,
        // the conflict stays unset and the caller treats it as a plain failure.
        DbQuery now;
        if (!GetQuery(now,
                      QStringLiteral("select LastEditor, LastEditTime, Status, VoidDate \r\n"
                                     "from tb_ReceiptMain where ReceiptNO = ?"),
                      {receiptNo}))
            return result;
        if (now.rowCount() == 0) {
            result.conflict = StoreConflict::Deleted;
            result.refusal =
                QStringLiteral("单据“%1”已不存在，修改没有保存。").arg(receiptNo);
        } else {
            result.conflict = StoreConflict::Changed;
            result.refusal = conflictText(receiptNo, seen, now);
        }
        return result;
    }
    // Old lines are deleted and the new set inserted, so no line has to be matched with its former
    // row. An empty list just deletes.
    if (lines &&
        (ExecAffected(QStringLiteral("delete from tb_ReceiptDetail where ReceiptNO = ?"),
                      {receiptNo}) < 0 ||
         !insertLines(receiptNo, *lines)))
        return result;
    // The notice comes before the commit, so a failed notice also keeps the change from being
    // committed.
    if (!NotifyReceiptsChanged({receiptNo}) || !transaction.commit())
        return result;
    result.ok = true;
    result.receiptNo = receiptNo;
    return result;
}

QString ReceiptCountText()
{
    // count(*) gives a row even for an empty table, so an empty list means there was no answer,
    // shown as "?" rather than as 0.
    const QStringList count = GetList(QStringLiteral("select count(*) from tb_ReceiptMain"));
    return count.isEmpty() ? QStringLiteral("?") : count.first();
}
