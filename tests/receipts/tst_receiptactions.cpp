#include "support/TestSupport.h"

#include "receipts/ReceiptActions.h"
#include "storage/DbHelper.h"

#include <QtTest>

namespace {

// Three receipts, one of them void, each with a guest line; the apostrophe is
// part of a number.
void insertReceipts()
{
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
    return GetList("select ReceiptNO || '|' || Status || '|' || coalesce(VoidDate, '-') "
                   "from tb_ReceiptMain order by id") +
           GetList("select ReceiptNO || '/' || [index] || '/' || Name from tb_ReceiptDetail "
                   "order by id");
}

QString statusOf(const QString& number)
{
    return GetList("select Status || '|' || coalesce(VoidDate, '-') from tb_ReceiptMain "
                   "where ReceiptNO = ?",
                   {number})
        .value(0);
}

const QDateTime kWhen(QDate(2026, 12, 31), QTime(23, 59, 59));

} // namespace

Q_DECLARE_METATYPE(ReceiptChange)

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
        QTest::newRow("void by a pattern") << false << "A%" << ReceiptChange::Missing << "";
        QTest::newRow("restore a void one") << true << "A2" << ReceiptChange::Changed << "有效|-";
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
        for (QString& row : expected) {
            if (!after.isEmpty() && row.startsWith(number + "|"))
                row = number + "|" + after;
        }
        QCOMPARE(restore ? RestoreReceipt(number) : VoidReceipt(number, kWhen), change);
        QCOMPARE(everything(), expected); // the one receipt changed, nothing else
        QCOMPARE(dialogs.shown.size(), 0);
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
        QCOMPARE(DeleteAllReceipts(), ReceiptChange::Missing);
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
        QVERIFY(AddFailingTrigger("frozen", "update", "tb_ReceiptMain", "frozen"));
        DialogRecorder dialogs;
        QCOMPARE(VoidReceipt("A1", kWhen), ReceiptChange::Failed);
        QCOMPARE(RestoreReceipt("A2"), ReceiptChange::Failed);
        QCOMPARE(DeleteReceipt("A2"), ReceiptChange::Failed);
        QCOMPARE(DeleteAllReceipts(), ReceiptChange::Failed);
        QCOMPARE(dialogs.errors(), 4);
        QCOMPARE(everything(), before);
    }
};

QTEST_MAIN(TestReceiptActions)
#include "tst_receiptactions.moc"
