/*
 * Runs voiding, restoring, deleting and editing of receipts straight against a fresh database,
 * with no window involved. Each test opens a TestHome, inserts the same three receipts, takes a
 * text snapshot, makes its call and compares the snapshot again, so a stray write to another
 * receipt shows up. The tests of stale edits rest on a ReceiptStamp, which holds what an editor
 * read of a receipt. A save made with that stamp must be refused once the stored RowVersion has
 * moved on. Result codes are checked along with the data, because changed, missing and failed have
 * to stay distinct.
 */
#include "support/TestSupport.h"

#include "printing/ReceiptPrinter.h"
#include "receipts/ReceiptActions.h"
#include "receipts/ReceiptStore.h"
#include "storage/DbHelper.h"

#include <functional>

#include <QtTest>

namespace {

// Three receipts, one of them void, each with a guest line; the apostrophe is
// part of a number.
void insertReceipts()
{
    // Neither RowVersion nor the editor columns are named, so they take the table's defaults;
    // kA1AsInserted and the version tests count on version 0 and no editor. A2 gets two lines and
    // the others one. A failed insert aborts the whole run, since each later comparison would be
    // meaningless.
    if (!ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, VoidDate) values "
                    "('有效', 'A1', '2026-01-01 09:00:00', null), "
                    "('作废', 'A2', '2026-01-02 09:00:00', '2026-01-03 10:00:00'), "
                    "('有效', 'O''K', '2026-01-04 09:00:00', null)") ||
        !ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Name) values "
                    "(1, 'A1', 'a'), (1, 'A2', 'b'), (2, 'A2', 'c'), (1, 'O''K', 'd')"))
        qFatal("cannot insert the fixture");
}

// Every row of both tables, as text, to compare before and after.
QStringList everything()
{
    // Main rows use "|" after the number and detail rows use "/", which lets callers pick out
    // either kind by prefix. VoidDate needs the coalesce because joining a null would turn the
    // whole row into null. RowVersion is left out, so a change of version alone does not show
    // here.
    return GetList("select ReceiptNO || '|' || Status || '|' || coalesce(VoidDate, '-') "
                   "from tb_ReceiptMain order by id") +
           GetList("select ReceiptNO || '/' || [index] || '/' || Name from tb_ReceiptDetail "
                   "order by id");
}

QString statusOf(const QString& number)
{
    // The number is bound, not pasted into the text, so O'K needs no doubling here. An unknown
    // number gives an empty string.
    return GetList("select Status || '|' || coalesce(VoidDate, '-') from tb_ReceiptMain "
                   "where ReceiptNO = ?",
                   {number})
        .value(0);
}

// Later than A2's own void date of 2026-01-03, so voiding A2 again is visible as a new time.
const QDateTime kWhen(QDate(2026, 12, 31), QTime(23, 59, 59));

qint64 versionOf(const QString& number)
{
    // A receipt that is not there reads as -1, which cannot be confused with the starting version
    // 0.
    return GetList("select RowVersion from tb_ReceiptMain where ReceiptNO = ?", {number})
        .value(0, "-1")
        .toLongLong();
}

// A receipt and its lines as stored, for before and after.
QStringList receiptRow(const QString& number)
{
    // The main row comes first with the version as its last field, and the guest lines follow.
    // Callers rely on this: first() is the main row, mid(1) the lines. For a deleted receipt the
    // list is empty, so first() must not be called on it.
    return GetList("select MainName || '|' || Status || '|' || coalesce(LastEditor, '-') || '|' || "
                   "coalesce(LastEditTime, '-') || '|' || RowVersion from tb_ReceiptMain "
                   "where ReceiptNO = ?",
                   {number}) +
           GetList("select [index] || '/' || Name from tb_ReceiptDetail where ReceiptNO = ? "
                   "order by id",
                   {number});
}

// What an editor read of A1 as insertReceipts leaves it.
const ReceiptStamp kA1AsInserted{0, {}, {}, "有效", {}};

// Editor and edit time are the same on each call, so two renames in a row leave rows that differ
// only in name and version. The guest lines are replaced as well, by one line carrying the new
// name.
StoreResult renameA1(const ReceiptStamp& seen, const QString& name)
{
    return UpdateReceipt("A1", seen, {{"MainName", name}},
                         QList<ReceiptLine>{{1, "成人", name, {}, {}, {}}}, "王五",
                         "2026-05-20 15:00:00");
}

using Meanwhile = std::function<void()>;

} // namespace

// QFETCH and addColumn carry values in QVariant, which needs these types declared, and the
// declarations have to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ReceiptChange)
Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(StoreConflict)

class TestReceiptActions : public QObject
{
    Q_OBJECT

private slots:
    void voidAndRestore_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("number");
        QTest::addColumn<ReceiptChange>("change");
        QTest::addColumn<QString>("after"); // status and void time; empty: no such row
        QTest::newRow("void a valid one") << false << "A1" << ReceiptChange::Changed
                                          << "作废|2026-12-31 23:59:59";
        QTest::newRow("void again, a new time") << false << "A2" << ReceiptChange::Changed
                                                << "作废|2026-12-31 23:59:59";
        QTest::newRow("void with an apostrophe") << false << "O'K" << ReceiptChange::Changed
                                                 << "作废|2026-12-31 23:59:59";
        QTest::newRow("void a missing one") << false << "A9" << ReceiptChange::Missing << "";
        QTest::newRow("void nothing selected") << false << "" << ReceiptChange::Missing << "";
        // Compared as a pattern, A% would match both A1 and A2; it has to count as an unknown
        // number instead.
        QTest::newRow("void by a pattern") << false << "A%" << ReceiptChange::Missing << "";
        QTest::newRow("restore a void one") << true << "A2" << ReceiptChange::Changed << "有效|-";
        // Restoring a receipt that is already valid still reports Changed, although
        // versionFollowsEveryChange shows that its version stays put.
        QTest::newRow("restore a valid one") << true << "A1" << ReceiptChange::Changed << "有效|-";
        QTest::newRow("restore a missing one") << true << "A9" << ReceiptChange::Missing << "";
    }
    void voidAndRestore()
    {
        QFETCH(bool, restore);
        QFETCH(QString, number);
        QFETCH(ReceiptChange, change);
        QFETCH(QString, after);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        QStringList expected = everything();
        // The expected state is worked out from the snapshot before the call. For A2 the row
        // "A2|作废|2026-01-03 10:00:00" becomes "A2|作废|2026-12-31 23:59:59", while "A2/1/b" is left
        // alone because its separator differs. With an empty "after", nothing is replaced and the
        // tables must stay exactly as they were.
        for (QString& row : expected) {
            if (!after.isEmpty() && row.startsWith(number + "|"))
                row = number + "|" + after;
        }
        QCOMPARE(restore ? RestoreReceipt(number) : VoidReceipt(number, kWhen), change);
        QCOMPARE(everything(), expected); // the one receipt changed, nothing else
        QCOMPARE(dialogs.shown.size(), 0);
        // Guards the loop above: if no row had matched the prefix, the expected list would simply
        // equal the old state.
        if (!after.isEmpty())
            QCOMPARE(statusOf(number), after);
    }

    void deleteOne_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<ReceiptChange>("change");
        QTest::newRow("with two lines") << "A2" << ReceiptChange::Changed;
        QTest::newRow("with an apostrophe") << "O'K" << ReceiptChange::Changed;
        QTest::newRow("missing") << "A9" << ReceiptChange::Missing;
        QTest::newRow("nothing selected") << "" << ReceiptChange::Missing;
    }
    void deleteOne()
    {
        QFETCH(QString, number);
        QFETCH(ReceiptChange, change);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        QStringList expected = everything();
        // Takes out the receipt and its lines together. For A2 that is one main row and two lines,
        // leaving four of the seven rows. An empty number matches no prefix, so all seven are
        // expected to stay.
        expected.removeIf([&number](const QString& row) {
            return row.startsWith(number + "|") || row.startsWith(number + "/");
        });
        QCOMPARE(DeleteReceipt(number), change);
        QCOMPARE(everything(), expected);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void deleteAll()
    {
        TestHome home;
        insertReceipts();
        QCOMPARE(DeleteAllReceipts(), ReceiptChange::Changed);
        QCOMPARE(everything(), QStringList());
        // With both tables already empty, the same call has nothing to delete and must say so.
        QCOMPARE(DeleteAllReceipts(), ReceiptChange::Missing);
    }

    // Every statement that changes a receipt moves its version on, and only those.
    void versionFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<Meanwhile>("change");
        // How far the version moves from 0, which is 1 for a change and 0 where the stored receipt
        // is not edited.
        QTest::addColumn<qint64>("moves");
        QTest::newRow("void") << "A1" << Meanwhile([] { VoidReceipt("A1", kWhen); }) << 1LL;
        QTest::newRow("void again") << "A2" << Meanwhile([] { VoidReceipt("A2", kWhen); }) << 1LL;
        QTest::newRow("restore") << "A2" << Meanwhile([] { RestoreReceipt("A2"); }) << 1LL;
        QTest::newRow("restore a valid one, nothing changes")
            << "A1" << Meanwhile([] { RestoreReceipt("A1"); }) << 0LL;
        QTest::newRow("edit") << "A1"
                              << Meanwhile([] { QVERIFY(renameA1(kA1AsInserted, "x").ok); })
                              << 1LL;
        QTest::newRow("edit without changed columns")
            << "A1" << Meanwhile([] {
                   // No columns and no guest lines are passed, yet the save counts as a change and
                   // moves the version by one. The QVERIFY returns from the lambda only, but its
                   // failure is still recorded against the running test.
                   QVERIFY(UpdateReceipt("A1", kA1AsInserted, {}, std::nullopt, "王五",
                                         "2026-05-20 15:00:00")
                               .ok);
               })
            << 1LL;
        // Nothing an editor writes: a receipt open elsewhere stays saveable.
        QTest::newRow("print") << "A1" << Meanwhile([] { QVERIFY(RecordPrint("A1")); }) << 0LL;
    }
    void versionFollowsEveryChange()
    {
        QFETCH(QString, number);
        QFETCH(Meanwhile, change);
        QFETCH(qint64, moves);
        TestHome home;
        insertReceipts();
        // The later check compares the version itself, not a difference, so it has to start at 0.
        QCOMPARE(versionOf(number), 0);
        change();
        QCOMPARE(versionOf(number), moves);
        QCOMPARE(versionOf(number == "A1" ? "A2" : "A1"), 0); // no other receipt's
    }

    // A change made on a receipt that another desk changed or deleted since it
    // was read is refused, says what happened, and writes nothing.
    void updateOverAStaleVersion_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<StoreConflict>("conflict");
        QTest::addColumn<QStringList>("notice"); // what the refusal must say
        QTest::newRow("nothing") << Meanwhile([] {}) << StoreConflict::None << QStringList();
        QTest::newRow("edited by another desk")
            << Meanwhile([] {
                   // This desk saves with the same stamp the test uses afterwards. Its save is
                   // accepted and moves the version to 1, which leaves the test's stamp, still at
                   // 0, out of date.
                   QVERIFY(UpdateReceipt("A1", kA1AsInserted, {{"MainPhone", "139"}},
                                         std::nullopt, "李四", "2026-05-20 14:35:07")
                               .ok);
               })
            << StoreConflict::Changed
            << QStringList{"单据“A1”", "李四", "2026-05-20 14:35:07", "修改没有保存"};
        QTest::newRow("voided") << Meanwhile([] { VoidReceipt("A1", kWhen); })
                                << StoreConflict::Changed
                                << QStringList{"已于2026-12-31 23:59:59被作废", "修改没有保存"};
        // Status and void date end up just as the stamp has them, so only the version, now 2,
        // tells that something happened in between.
        QTest::newRow("voided and restored")
            << Meanwhile([] {
                   VoidReceipt("A1", kWhen);
                   RestoreReceipt("A1");
               })
            << StoreConflict::Changed << QStringList{"已被其他用户更改"};
        QTest::newRow("deleted") << Meanwhile([] { DeleteReceipt("A1"); })
                                 << StoreConflict::Deleted
                                 << QStringList{"单据“A1”已不存在", "修改没有保存"};
        // Printing leaves the version alone, so the stamp still holds and the save goes through.
        QTest::newRow("printed") << Meanwhile([] { QVERIFY(RecordPrint("A1")); })
                                 << StoreConflict::None << QStringList();
    }
    void updateOverAStaleVersion()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(StoreConflict, conflict);
        QFETCH(QStringList, notice);
        TestHome home;
        insertReceipts();
        meanwhile();
        // Taken after the other desk's work, so a refused save is measured against what that desk
        // left and not against the fixture.
        const QStringList before = receiptRow("A1");
        const QStringList others = everything();
        DialogRecorder dialogs;
        const StoreResult result = renameA1(kA1AsInserted, "新名字");
        QCOMPARE(result.conflict, conflict);
        QCOMPARE(result.ok, conflict == StoreConflict::None);
        QCOMPARE(dialogs.shown.size(), 0);
        for (const QString& part : notice)
            QVERIFY2(result.refusal.contains(part), qPrintable(result.refusal));
        if (result.ok) {
            QCOMPARE(receiptRow("A1").mid(0, 1),
                     QStringList{"新名字|有效|王五|2026-05-20 15:00:00|" +
                                 QString::number(versionOf("A1"))});
            // Reading before.first() is possible only in this branch: after a delete the list is
            // empty. The last field is the version, and the accepted save adds exactly one, also
            // after a print.
            QCOMPARE(versionOf("A1"), before.first().section('|', -1).toLongLong() + 1);
            QCOMPARE(receiptRow("A1").mid(1), QStringList{"1/新名字"});
        } else {
            QCOMPARE(receiptRow("A1"), before);
            QCOMPARE(everything(), others);
        }
    }

    // Edit times count seconds: two saves within one are still told apart.
    void sameSecondIsToldApart()
    {
        TestHome home;
        insertReceipts();
        QVERIFY(renameA1(kA1AsInserted, "甲").ok);
        // What both desks read after the first save. The rename to 乙 uses it up and moves the
        // version to 2. The rename to 丙 then brings the same stamp, whose editor, time and status
        // all still match the stored row, and must be refused on the version alone.
        const ReceiptStamp read{1, "王五", "2026-05-20 15:00:00", "有效", {}};
        QVERIFY(renameA1(read, "乙").ok); // the other desk, same user name, same second
        const QStringList before = receiptRow("A1");
        const StoreResult result = renameA1(read, "丙");
        QVERIFY(!result.ok);
        QCOMPARE(result.conflict, StoreConflict::Changed);
        QCOMPARE(result.refusal, QStringLiteral("单据“A1”在打开之后已被其他用户更改（最后修改人："
                                                "王五，最后修改时间：2026-05-20 15:00:00），"
                                                "修改没有保存。"));
        QCOMPARE(receiptRow("A1"), before);
        QCOMPARE(receiptRow("A1").first(), QStringLiteral("乙|有效|王五|2026-05-20 15:00:00|2"));
    }

    // A failing write is told apart from a missing receipt, reported once, and
    // leaves both tables as they were.
    void failureIsNotMissing()
    {
        TestHome home;
        insertReceipts();
        const QStringList before = everything();
        // The second statement of each delete fails: its table refuses deletes.
        QVERIFY(AddFailingTrigger("keep", "delete", "tb_ReceiptDetail", "kept"));
        // Stops the void and the restore, as the trigger on the detail table stops the two
        // deletes.
        QVERIFY(AddFailingTrigger("frozen", "update", "tb_ReceiptMain", "frozen"));
        DialogRecorder dialogs;
        QCOMPARE(VoidReceipt("A1", kWhen), ReceiptChange::Failed);
        QCOMPARE(RestoreReceipt("A2"), ReceiptChange::Failed);
        QCOMPARE(DeleteReceipt("A2"), ReceiptChange::Failed);
        QCOMPARE(DeleteAllReceipts(), ReceiptChange::Failed);
        // Four failing calls give four errors, so none is silent and none is reported twice.
        QCOMPARE(dialogs.errors(), 4);
        QCOMPARE(everything(), before);
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file has no header
// from which it could be built separately.
QTEST_MAIN(TestReceiptActions)
#include "tst_receiptactions.moc"
