/*
 * Runs the SQL that StatCriteria builds against a handful of receipts placed on the edges of its
 * ranges, and compares the receipt numbers that come back. Tests start from values(), where each
 * criterion has a value but none is switched on, then set switches or change values and ask for
 * receiptsSql, linesSql or chartWhere. Each of these also fills a parameter list that has to go
 * with its text into the query. Results are sorted before comparison, except for the guest lines,
 * whose order is itself under test.
 */
#include "support/TestSupport.h"

#include "stats/StatCriteria.h"
#include "storage/DbHelper.h"

#include <QtTest>

#include <functional>

namespace {

// Each receipt differs from K1 in one value, on one side of a boundary.
void insertReceipts()
{
    // The times sit a second apart across the limits: K1 is issued in January's last second and K3
    // in February's first, K2 in January's first and K4 just before it. Departures do the same
    // around 1 February. K4 has the other value in each field but the status, so it answers to
    // most single criteria alone.
    const struct
    {
        const char* number;
        const char* issued;
        const char* route;
        const char* start;
        const char* group;
        const char* pay;
        const char* creator;
        const char* remark;
        const char* status;
    } rows[] = {
        {"K1", "2026-01-31 23:59:59", "黄山", "2026-02-01 07:00:00", "散客随团", "现金", "甲", "r", "有效"},
        {"K2", "2026-01-01 00:00:00", "黄山", "2026-02-01 23:59:59", "散客随团", "现金", "甲", "r", "作废"},
        {"K3", "2026-02-01 00:00:00", "黄山", "2026-02-02 00:00:00", "散客随团", "现金", "甲", "r", "有效"},
        {"K4", "2025-12-31 23:59:59", "西湖", "2026-01-31 23:59:59", "独立成团", "微信、现金", "乙", "o'k", "有效"},
        {"O'K", "2026-01-15 12:00:00", "黄山", "2026-02-01 00:00:00", "散客随团", "现金", "甲", "r", "有效"},
    };
    for (const auto& r : rows) {
        if (!ExecInsert("insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Destination, "
                        "StartDate, Grouptype, Paytype, Creator, Remark, Status) values "
                        "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {r.number, r.issued, r.route, r.start, r.group, r.pay, r.creator,
                         r.remark, r.status}))
            qFatal("cannot insert");
    }
    if (!ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Name) values "
                    "(2, 'K1', 'b'), (1, 'K1', 'a'), (1, 'K4', 'c'), (1, 'K2', 'd')"))
        qFatal("cannot insert");
}

// Every criterion's value set, all switched off.
StatCriteria values()
{
    // Values without their switches must have no effect, which the row "none" proves by finding
    // all five receipts.
    StatCriteria c;
    c.receiptBegin = QDate(2026, 1, 1);
    c.receiptEnd = QDate(2026, 1, 31);
    c.receiptNO = "O'K";
    c.destination = "黄山";
    c.startDate = QDate(2026, 2, 1);
    c.grouptype = "散客随团";
    c.paytype = "现金";
    c.creator = "甲";
    c.remark = "r";
    c.status = "有效";
    return c;
}

QStringList select(const QString& sql, const QVariantList& params)
{
    QStringList found = GetList(sql, params);
    found.sort();
    return found;
}

QStringList receipts(const StatCriteria& c)
{
    QVariantList params;
    const QString sql = c.receiptsSql(params);
    DbQuery query;
    // The word matches no expected list, so a query that cannot run fails the comparison and shows
    // up in its message, instead of passing for an empty result.
    if (!GetQuery(query, sql, params))
        return {"failed"};
    QStringList found;
    for (int r = 0; r < query.rowCount(); ++r)
        found << query.text(r, "ReceiptNO");
    found.sort();
    return found;
}

using Switch = std::function<void(StatCriteria&)>;

} // namespace

// Lets a std::function travel through QtTest's data table. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Switch)

class TestStatCriteria : public QObject
{
    Q_OBJECT

private slots:
    // Each criterion alone, and with it the boundaries of its days.
    void eachCriterion_data()
    {
        QTest::addColumn<Switch>("on");
        QTest::addColumn<QStringList>("expected");
        // The lambda is wrapped in Switch because << takes the type from its argument, and a bare
        // lambda would not match the column's type.
        QTest::newRow("none") << Switch([](StatCriteria&) {})
                              << QStringList({"K1", "K2", "K3", "K4", "O'K"});
        QTest::newRow("receipt date, whole days")
            << Switch([](StatCriteria& c) { c.receiptDateOn = true; })
            << QStringList({"K1", "K2", "O'K"});
        QTest::newRow("receipt date, one day")
            << Switch([](StatCriteria& c) {
                   c.receiptDateOn = true;
                   c.receiptBegin = c.receiptEnd = QDate(2025, 12, 31);
               })
            << QStringList{"K4"};
        // From 31 January back to 1 January nothing matches; the two dates are not put in order
        // for the user.
        QTest::newRow("receipt date, backwards")
            << Switch([](StatCriteria& c) {
                   c.receiptDateOn = true;
                   std::swap(c.receiptBegin, c.receiptEnd);
               })
            << QStringList();
        QTest::newRow("receipt number with an apostrophe")
            << Switch([](StatCriteria& c) { c.receiptNOOn = true; }) << QStringList{"O'K"};
        // An empty number that is switched on looks for an empty number and finds none. An empty
        // status, further down, means all of them instead.
        QTest::newRow("receipt number empty") << Switch([](StatCriteria& c) {
            c.receiptNOOn = true;
            c.receiptNO.clear();
        }) << QStringList();
        QTest::newRow("route") << Switch([](StatCriteria& c) { c.destinationOn = true; })
                               << QStringList({"K1", "K2", "K3", "O'K"});
        QTest::newRow("departure date, whole day")
            << Switch([](StatCriteria& c) { c.startDateOn = true; })
            << QStringList({"K1", "K2", "O'K"});
        QTest::newRow("group type") << Switch([](StatCriteria& c) {
            c.grouptypeOn = true;
            c.grouptype = "独立成团";
        }) << QStringList{"K4"};
        // K4 was paid in two ways, cash among them, and is not found: here the stored text must
        // equal the value, unlike in the chart, which counts such a receipt under both.
        QTest::newRow("pay types, exactly the set")
            << Switch([](StatCriteria& c) { c.paytypeOn = true; })
            << QStringList({"K1", "K2", "K3", "O'K"});
        QTest::newRow("creator") << Switch([](StatCriteria& c) {
            c.creatorOn = true;
            c.creator = "乙";
        }) << QStringList{"K4"};
        QTest::newRow("remark with an apostrophe") << Switch([](StatCriteria& c) {
            c.remarkOn = true;
            c.remark = "o'k";
        }) << QStringList{"K4"};
        QTest::newRow("status valid") << Switch([](StatCriteria& c) { c.statusOn = true; })
                                      << QStringList({"K1", "K3", "K4", "O'K"});
        QTest::newRow("status void") << Switch([](StatCriteria& c) {
            c.statusOn = true;
            c.status = "作废";
        }) << QStringList{"K2"};
        QTest::newRow("status all adds nothing") << Switch([](StatCriteria& c) {
            c.statusOn = true;
            c.status.clear();
        }) << QStringList({"K1", "K2", "K3", "K4", "O'K"});
        // All conditions are joined by "and". K1 meets each of the others too, so it is the number
        // that leaves O'K alone.
        QTest::newRow("all on together") << Switch([](StatCriteria& c) {
            c.receiptDateOn = c.receiptNOOn = c.destinationOn = c.startDateOn = c.grouptypeOn =
                c.paytypeOn = c.creatorOn = c.remarkOn = c.statusOn = true;
        }) << QStringList{"O'K"};
    }
    void eachCriterion()
    {
        QFETCH(Switch, on);
        QFETCH(QStringList, expected);
        TestHome home;
        insertReceipts();
        // Set up before the query runs, so that a message box raised by it would be counted below.
        DialogRecorder dialogs;
        StatCriteria c = values();
        on(c);
        QCOMPARE(receipts(c), expected);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Only the guest lines of the receipts selected, in receipt and line order.
    void linesOfTheSelection()
    {
        TestHome home;
        insertReceipts();
        StatCriteria c = values();
        // January selects K1, K2 and O'K. O'K has no lines to give, and K2 appears although it is
        // void, because the status is not switched on.
        c.receiptDateOn = true;
        QVariantList params;
        const QString sql = c.linesSql(params);
        DbQuery query;
        QVERIFY(GetQuery(query, sql, params));
        QStringList lines;
        for (int r = 0; r < query.rowCount(); ++r)
            lines << query.text(r, "ReceiptNO") + "/" + query.text(r, "Name");
        QCOMPARE(lines, QStringList({"K1/a", "K1/b", "K2/d"}));
    }

    // Bars clicked narrow the selection further; the chart leaves void receipts
    // out unless they are what was asked for.
    void narrowingAndTheChart()
    {
        TestHome home;
        insertReceipts();
        StatCriteria c = values();
        c.destinationOn = true;
        c.narrow("Creator = ?", {"甲"});
        // Both conditions apply on top of the route, their values bound in the order they were
        // added. All four receipts of the route have this creator; the noon limit then drops K2
        // and K3.
        c.narrow("StartDate < ?", {"2026-02-01 12:00:00"});
        QCOMPARE(receipts(c), QStringList({"K1", "O'K"}));
        QVariantList params;
        QString where = c.chartWhere(params);
        QCOMPARE(select("select ReceiptNO from tb_ReceiptMain where " + where, params),
                 QStringList({"K1", "O'K"}));

        c.clearNarrowing();
        QCOMPARE(receipts(c), QStringList({"K1", "K2", "K3", "O'K"}));
        params.clear();
        where = c.chartWhere(params);
        // K2 is back among the receipts but not in the chart, as it is void and no status was
        // asked for.
        QCOMPARE(select("select ReceiptNO from tb_ReceiptMain where " + where, params),
                 QStringList({"K1", "K3", "O'K"}));
        c.statusOn = true;
        c.status = "作废";
        QVERIFY(c.includesVoid());
        // Emptied before each reuse, so that no value of the previous condition is bound to the
        // new one.
        params.clear();
        where = c.chartWhere(params);
        QCOMPARE(select("select ReceiptNO from tb_ReceiptMain where " + where, params),
                 QStringList{"K2"});
        // The void status is still stored in c, but with its switch off it no longer counts.
        c.statusOn = false;
        QVERIFY(!c.includesVoid());
    }
};

QTEST_MAIN(TestStatCriteria)
#include "tst_statcriteria.moc"
