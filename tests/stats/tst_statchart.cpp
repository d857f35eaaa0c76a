/*
 * Checks the takings chart against sums that SQL makes from the same receipts, so that the chart's
 * grouping is not taken as its own proof. Each test opens a TestHome, inserts receipts, has
 * QueryChartGroups read the groups and BuildChartFigures turn them into bars, and compares these
 * with a separate select or with figures worked out by hand. Some tests go on to
 * ChartBarCondition, which leads from a bar back to its receipts, or to ChartGroupSelect, whose
 * query plan is read. Chart money is in whole fen and SQL money in yuan; sameMoney stands between
 * them. A slot ending in _data supplies the rows for its namesake.
 */
#include "support/TestSupport.h"
#include "storage/ServerEdition.h"

#include "stats/StatChartData.h"
#include "storage/DbHelper.h"

#include <QtTest>

#include <cmath>

namespace {

// A null Status compared with <> gives null, not true, so without the "is null" arm such receipts
// would drop out. The brackets keep the "or" to itself when further conditions are added with
// "and".
const QString kNotVoid = QStringLiteral("1 = 1 and (Status is null or Status <> '作废')");

// Receipts across a year's end, a Monday and a month's end: one void, several
// paid in two ways, routes, pay types and clerks empty or missing.
void insertReceipts()
{
    // The nine valid receipts add up to 1130.66. C9 has no amount but still counts as a receipt.
    // C6, the void one, carries 999, so a sum that lets it in is plainly off.
    const struct
    {
        const char* number;
        const char* issued;
        // A QVariant where the value may be missing: C5 has a null route and C4 an empty one, and
        // both have to end up in the same group.
        QVariant route;
        QVariant pay;
        QVariant creator;
        const char* status;
        QVariant real;
    } rows[] = {
        {"C1", "2025-12-29 10:00:00", "黄山", "现金", "甲", "有效", 100.10},
        {"C2", "2025-12-31 23:59:59", "黄山", "微信、现金", "乙", "有效", 200},
        {"C3", "2026-01-01 00:00:00", "西湖", "微信", "甲", "有效", 300.05},
        {"C4", "2026-01-01 12:00:00", "", "现金", "", "有效", 50},
        {"C5", "2026-01-04 23:00:00", QVariant(), "支付宝、微信", "甲", "有效", 70},
        {"C6", "2026-01-05 08:00:00", "西湖", "现金", "乙", "作废", 999},
        {"C7", "2026-01-31 18:00:00", "黄山", "微信", QVariant(), "有效", 10.5},
        {"C8", "2026-02-01 07:00:00", "千岛湖", "现金、支付宝", "乙", "有效", 400},
        {"C9", "2026-02-01 09:00:00", "黄山", "", "甲", "有效", QVariant()},
        {"C10", "2026-02-14 09:00:00", "西湖", "现金", "甲", "有效", 0.01},
    };
    for (const auto& r : rows) {
        // A failed QVERIFY would only leave this helper and let the test go on with some of the
        // receipts; qFatal ends the whole program.
        if (!ExecInsert("insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Destination, "
                        "Paytype, Creator, Status, RealTotal) values (?, ?, ?, ?, ?, ?, ?)",
                        {r.number, r.issued, r.route, r.pay, r.creator, r.status, r.real}))
            qFatal("cannot insert");
    }
}

// What one select row says about a key, with money in yuan. A default Figure is all zeros, and
// that is what QMap::value returns for a period without receipts. Only the pay type test selects
// and compares mixed.
struct Figure
{
    double takings = 0;
    qint64 receipts = 0;
    qint64 mixed = 0;
};

// key -> takings and count, read by an independent select.
QMap<QString, Figure> independent(const QString& sql, const QVariantList& params = {})
{
    DbQuery query;
    if (!GetQuery(query, sql, params))
        qFatal("cannot read %s", qPrintable(sql));
    QMap<QString, Figure> figures;
    // Columns are taken by position: key, takings, count, mixed count. A key met twice would
    // overwrite its earlier row, so the select has to return each key once.
    for (int r = 0; r < query.rowCount(); ++r)
        figures[query.text(r, 0)] = {query.value(r, 1).toDouble(), query.value(r, 2).toLongLong(),
                                     query.value(r, 3).toLongLong()};
    return figures;
}

bool sameMoney(qint64 fen, double yuan)
{
    // 100.10 has no exact binary form, so times 100 it may land a hair beside 10010. Rounding to
    // the nearest fen absorbs that, where cutting off the fraction could lose a fen.
    return std::llround(yuan * 100) == fen;
}

ChartFigures chart(ChartKind kind, const QString& where = kNotVoid,
                   ChartBucket bucket = ChartBucket::Day, QDate begin = {}, QDate end = {})
{
    // The condition is run with an empty parameter list, so it must not contain placeholders.
    // Without dates, begin and end are invalid and the bars span the receipts found, as the month
    // labels in periodBoundaries show.
    QList<ChartGroup> groups;
    if (!QueryChartGroups(kind, where, {}, &groups))
        qFatal("query failed");
    return BuildChartFigures(kind, groups, bucket, begin, end);
}

// The select grouping the receipts by a kind's value, as the grid would.
QString groupedKey(ChartKind kind)
{
    // Null and empty values share the key ''. A day is the first ten characters, so a date cut
    // short keeps a key of its own. A pay type is the stored text as a whole: the two ways of C2
    // form one group here and are taken apart only when bars are built.
    switch (kind) {
    case ChartKind::Takings:
        return "coalesce(substr(ReceiptDate, 1, 10), '')";
    case ChartKind::Route:
        return "coalesce(Destination, '')";
    case ChartKind::Paytype:
        return "coalesce(Paytype, '')";
    case ChartKind::Creator:
        return "coalesce(Creator, '')";
    }
    return {};
}

// The groups the chart reads are those of a grouped select over the receipts.
void compareWithGroupedSelect(ChartKind kind, const QString& where, const QVariantList& params)
{
    // A failing check leaves only this function, not the test that called it, so callers make it
    // their last step.
    QList<ChartGroup> groups;
    QVERIFY(QueryChartGroups(kind, where, params, &groups));
    const QMap<QString, Figure> expected = independent("select " + groupedKey(kind) +
                                                           ", coalesce(sum(RealTotal), 0), count(*) from "
                                                           "tb_ReceiptMain where " +
                                                           where + " group by 1",
                                                       params);
    QStringList keys;
    for (const ChartGroup& g : std::as_const(groups)) {
        keys << g.key;
        QVERIFY2(sameMoney(g.takingsFen, expected.value(g.key).takings), qPrintable(g.key));
        QCOMPARE(g.receipts, expected.value(g.key).receipts);
    }
    // QMap hands out its keys in ascending order, so the chart's keys are sorted to match.
    // Comparing the lists finds a group that is missing on either side, and one that was split in
    // two, since its key would then stand twice.
    keys.sort();
    QCOMPARE(keys, expected.keys());
}

} // namespace

// Each slot, and each data row of a slot, sets up its own TestHome and receipts, so no test relies
// on what another one left behind.
class TestStatChart : public QObject
{
    Q_OBJECT

private slots:
    void periodsMatchSql_data()
    {
        // Buckets and kinds travel through the data tables as int and are cast back in the test.
        // QFETCH has to name the same type and column as addColumn.
        QTest::addColumn<int>("bucket");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("bars");
        // 3 days of December, 31 of January and 14 of February make 48 bars.
        QTest::newRow("day") << int(ChartBucket::Day) << "substr(ReceiptDate, 1, 10)" << 48;
        // The engine's own date arithmetic: weeks from Monday.
        const bool server = TestsOnServer();
        // In SQLite, 'weekday 0' moves forward to Sunday, or stays if the day is one, and six days
        // back is that week's Monday: Sunday 2026-01-04 gives 2025-12-29. The seven Mondays run
        // from there to 2026-02-09.
        QTest::newRow("week") << int(ChartBucket::Week)
                              << (server ? "to_char(date_trunc('week', ReceiptDate::timestamp), "
                                           "'YYYY-MM-DD')"
                                         : "date(ReceiptDate, 'weekday 0', '-6 days')")
                              << 7;
        QTest::newRow("month") << int(ChartBucket::Month)
                               << (server ? "to_char(ReceiptDate::timestamp, 'YYYY-MM-01')"
                                          : "strftime('%Y-%m-01', ReceiptDate)")
                               << 3;
    }
    void periodsMatchSql()
    {
        QFETCH(int, bucket);
        QFETCH(QString, period);
        QFETCH(int, bars);
        TestHome home;
        insertReceipts();
        // The range runs from the first receipt's day to the last one's, so no receipt lies
        // outside the bars and the totals can be held against the whole table.
        const ChartFigures figures = chart(ChartKind::Takings, kNotVoid, ChartBucket(bucket),
                                           QDate(2025, 12, 29), QDate(2026, 2, 14));
        QCOMPARE(int(figures.bucket), bucket);
        QCOMPARE(figures.bars.size(), bars);
        const QMap<QString, Figure> expected = independent(
            "select " + period + ", coalesce(sum(RealTotal), 0), count(*) from tb_ReceiptMain where " +
            kNotVoid + " group by 1");
        qint64 receipts = 0;
        QDate previous;
        for (const ChartBar& bar : figures.bars) {
            // Periods follow each other without a gap.
            if (previous.isValid())
                QCOMPARE(bar.from, previous.addDays(1));
            previous = bar.to;
            const QString key = bar.from.toString("yyyy-MM-dd");
            // Bars also stand for periods without receipts, such as 2025-12-30. The select has no
            // row for those, and the zero Figure is then the right expectation.
            const Figure want = expected.value(key);
            QVERIFY2(sameMoney(bar.takingsFen, want.takings), qPrintable(key));
            QCOMPARE(bar.receipts, want.receipts);
            receipts += bar.receipts;
        }
        QCOMPARE(receipts, 9); // every valid receipt in exactly one period
        QCOMPARE(figures.receipts, 9);
        QVERIFY(sameMoney(figures.takingsFen, 1130.66));
        // The loop above looks up each bar in the select. This one goes the other way, and so
        // finds a period that the select has and the chart left out.
        for (const QString& key : expected.keys()) {
            const QDate day = QDate::fromString(key, "yyyy-MM-dd");
            QVERIFY2(std::any_of(figures.bars.begin(), figures.bars.end(),
                                 [&](const ChartBar& b) { return b.from == day; }),
                     qPrintable(key));
        }
    }

    // Weeks run Monday to Sunday across the year's end; months name their year.
    void periodBoundaries()
    {
        TestHome home;
        insertReceipts();
        // The groups are read without a date limit; the range only decides which weeks get a bar.
        // 31 December lies in the week that starts on the 29th, while C7 to C10 come after 11
        // January and have no bar.
        const ChartFigures weeks = chart(ChartKind::Takings, kNotVoid, ChartBucket::Week,
                                         QDate(2025, 12, 31), QDate(2026, 1, 11));
        QCOMPARE(weeks.bars.size(), 2);
        QCOMPARE(weeks.bars.at(0).from, QDate(2025, 12, 29));
        QCOMPARE(weeks.bars.at(0).to, QDate(2026, 1, 4));
        QCOMPARE(weeks.bars.at(0).receipts, 5); // C1..C5, C1 before the range's first day
        QCOMPARE(weeks.bars.at(1).receipts, 0); // C6 is void
        const ChartFigures months = chart(ChartKind::Takings, kNotVoid, ChartBucket::Month);
        QStringList labels;
        for (const ChartBar& bar : months.bars)
            labels << bar.label;
        QCOMPARE(labels, QStringList({"2025-12", "2026-01", "2026-02"}));
        QCOMPARE(months.bars.at(1).to, QDate(2026, 1, 31));

        // Too many days for one bar each: weeks instead.
        const ChartFigures long_ = chart(ChartKind::Takings, kNotVoid, ChartBucket::Day,
                                         QDate(2025, 1, 1), QDate(2026, 6, 30));
        // The range is 546 days, touching 79 weeks. The figures report the bucket really used,
        // which is not always the one asked for.
        QCOMPARE(int(long_.bucket), int(ChartBucket::Week));
        // Spans of 31, 90 and 365 days, one for each answer. The exact lengths at which the answer
        // changes are not pinned down here.
        QCOMPARE(AutoChartBucket(QDate(2026, 1, 1), QDate(2026, 1, 31)), ChartBucket::Day);
        QCOMPARE(AutoChartBucket(QDate(2026, 1, 1), QDate(2026, 3, 31)), ChartBucket::Week);
        QCOMPARE(AutoChartBucket(QDate(2026, 1, 1), QDate(2026, 12, 31)), ChartBucket::Month);
    }

    void namedKindsMatchSql_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("where");
        // Pay types have a test of their own: one receipt can count in several of their bars,
        // which a plain group by over the column cannot reproduce.
        QTest::newRow("route") << int(ChartKind::Route) << "Destination" << kNotVoid;
        QTest::newRow("clerk") << int(ChartKind::Creator) << "Creator" << kNotVoid;
        // Here C6 counts, and its 999 lifts its route from 300.06 to 1299.06, from third place to
        // first.
        QTest::newRow("route with void") << int(ChartKind::Route) << "Destination"
                                         << QStringLiteral("1 = 1");
    }
    void namedKindsMatchSql()
    {
        QFETCH(int, kind);
        QFETCH(QString, column);
        QFETCH(QString, where);
        TestHome home;
        insertReceipts();
        const ChartFigures figures = chart(ChartKind(kind), where);
        const QMap<QString, Figure> expected =
            independent("select coalesce(" + column + ", ''), coalesce(sum(RealTotal), 0), count(*) from "
                        "tb_ReceiptMain where " + where + " group by 1");
        QCOMPARE(figures.bars.size(), expected.size());
        for (int i = 0; i < figures.bars.size(); ++i) {
            const ChartBar& bar = figures.bars.at(i);
            // One key for each bar holds because there are at most four names here, too few for
            // the joint bar of the smallest.
            QCOMPARE(bar.keys.size(), 1);
            const Figure want = expected.value(bar.keys.first());
            QVERIFY2(sameMoney(bar.takingsFen, want.takings), qPrintable(bar.label));
            QCOMPARE(bar.receipts, want.receipts);
            if (i > 0) // largest first
                QVERIFY(figures.bars.at(i - 1).takingsFen >= bar.takingsFen);
            // The key stays an empty string, so it can still be looked up; only the label puts a
            // word in its place.
            QCOMPARE(bar.label, bar.keys.first().isEmpty() ? QStringLiteral("（空）")
                                                           : bar.keys.first());
        }
    }

    // A receipt paid two ways counts fully under each, and is marked as mixed there.
    void payTypesCountInEach()
    {
        TestHome home;
        insertReceipts();
        const ChartFigures figures = chart(ChartKind::Paytype);
        QStringList labels;
        for (const ChartBar& bar : figures.bars)
            labels << bar.label;
        // Ordered by takings: 750.11, 580.55, 470.00, and 0 for C9, which has neither pay type nor
        // amount but keeps its bar.
        QCOMPARE(labels, QStringList({"现金", "微信", "支付宝", "（空）"}));
        for (const ChartBar& bar : figures.bars) {
            const QString key = bar.keys.first();
            // The stored list and the key are both wrapped in the separator, so a pay type matches
            // as a whole entry and not as part of a longer name. The key is bound twice: once as
            // the column under which independent files the row, once in the pattern.
            const QMap<QString, Figure> want = independent(
                key.isEmpty()
                    ? "select '', coalesce(sum(RealTotal), 0), count(*), 0 from tb_ReceiptMain where " +
                          kNotVoid + " and Paytype = ''"
                    : "select ?, coalesce(sum(RealTotal), 0), count(*), sum(case when Paytype like '%、%' then 1 else 0 end) from "
                      "tb_ReceiptMain where " + kNotVoid +
                          " and '、' || Paytype || '、' like '%、' || ? || '、%'",
                key.isEmpty() ? QVariantList() : QVariantList{key, key});
            QVERIFY2(sameMoney(bar.takingsFen, want.value(key).takings), qPrintable(key));
            QCOMPARE(bar.receipts, want.value(key).receipts);
            QCOMPARE(bar.mixedReceipts, want.value(key).mixed);
        }
        QCOMPARE(figures.bars.at(0).mixedReceipts, 2);          // C2, C8
        QCOMPARE(figures.bars.at(0).mixedFen, 60000);           // 200 + 400
        QCOMPARE(figures.receipts, 9);                          // each receipt once
        // The first two bars hold 750.11 and 580.55, together 1330.66, against a total of 1130.66
        // in which C2 counts once.
        QVERIFY(figures.share(0) + figures.share(1) > 1.0);     // counted in each
        QCOMPARE(ChartMoneyText(figures.bars.at(0).takingsFen), QStringLiteral("¥750.11"));
    }

    // Each bar's condition selects exactly the receipts the bar counts.
    void barConditionSelectsItsReceipts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bucket");
        QTest::newRow("days") << int(ChartKind::Takings) << int(ChartBucket::Day);
        QTest::newRow("weeks") << int(ChartKind::Takings) << int(ChartBucket::Week);
        QTest::newRow("months") << int(ChartKind::Takings) << int(ChartBucket::Month);
        QTest::newRow("routes") << int(ChartKind::Route) << 0;
        QTest::newRow("pay types") << int(ChartKind::Paytype) << 0;
        QTest::newRow("clerks") << int(ChartKind::Creator) << 0;
    }
    void barConditionSelectsItsReceipts()
    {
        QFETCH(int, kind);
        QFETCH(int, bucket);
        TestHome home;
        insertReceipts();
        const ChartFigures figures = chart(ChartKind(kind), kNotVoid, ChartBucket(bucket));
        QVERIFY(!figures.bars.isEmpty());
        for (int i = 0; i < figures.bars.size(); ++i) {
            // A new list for each bar, as placeholders are filled by position and values left from
            // the bar before would shift them.
            QVariantList params;
            const QString condition = ChartBarCondition(figures, i, params);
            DbQuery query;
            // The select leaves out void receipts itself, so the bar's condition does not have to.
            // For an empty day it still returns one row, with a count of 0 and, through coalesce,
            // a sum of 0.
            QVERIFY(GetQuery(query,
                             "select coalesce(sum(RealTotal), 0), count(*) from tb_ReceiptMain where " +
                                 kNotVoid + " and " + condition,
                             params));
            QCOMPARE(query.value(0, 1).toLongLong(), figures.bars.at(i).receipts);
            QVERIFY(sameMoney(figures.bars.at(i).takingsFen, query.value(0, 0).toDouble()));
        }
    }

    // A range of receipt dates is added up from the kind's own index, neither
    // from the receipts nor through a sort of them.
    void rangeIsReadFromTheIndexAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("index");
        QTest::newRow("days") << int(ChartKind::Takings) << "ix_ReceiptMain_ChartDay";
        QTest::newRow("routes") << int(ChartKind::Route) << "ix_ReceiptMain_ChartRoute";
        QTest::newRow("pay types") << int(ChartKind::Paytype) << "ix_ReceiptMain_ChartPaytype";
        QTest::newRow("clerks") << int(ChartKind::Creator) << "ix_ReceiptMain_ChartCreator";
    }
    void rangeIsReadFromTheIndexAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, index);
        TestHome home;
        if (OnServer())
            QSKIP("the plan asked for is SQLite's; the server plans for itself");
        insertReceipts();
        const QString where = QStringLiteral("1 = 1\r\nand ReceiptDate >= ? and ReceiptDate "
                                             "<= ?\r\nand (Status is null or Status <> ?)");
        // The three values belong to the placeholders of the condition, in their order: first
        // moment, last moment, excluded status.
        const ChartSelect select = ChartGroupSelect(
            ChartKind(kind), where, {"2026-01-01 00:00:00", "2026-01-31 23:59:59", "作废"});
        DbQuery plan;
        QVERIFY(GetQuery(plan, "explain query plan " + select.sql, select.params));
        QStringList steps;
        // SQLite puts the description of a plan step in the last column.
        for (int r = 0; r < plan.rowCount(); ++r)
            steps << plan.text(r, plan.columnCount() - 1);
        const QString all = steps.join('|');
        // A covering index holds every column the select needs, so the table itself is not opened.
        // The bracket after the name stands for a bounded search instead of a walk over the whole
        // index, and also keeps a longer index name from matching.
        QVERIFY2(all.contains("COVERING INDEX " + index + " ("), qPrintable(all));
        // SQLite reports a temporary b-tree when it has to order or group rows itself because the
        // index does not deliver them in key order.
        QVERIFY2(!all.contains("TEMP B-TREE"), qPrintable(all));
        QVERIFY2(!all.contains("SCAN TABLE tb_ReceiptMain"), qPrintable(all));
        // The figures of the month, as a grouped select over the receipts has them.
        compareWithGroupedSelect(ChartKind(kind), where, select.params.mid(0, 3));
    }

    // Values the walk along an index could miss or split: receipt dates without a
    // time, cut short, past a month's end or missing; routes, pay types and
    // clerks empty beside missing ones, and with a quote.
    void oddValuesGroupAsTheDatabaseGroupsThem_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where");
        for (const ChartKind kind :
             {ChartKind::Takings, ChartKind::Route, ChartKind::Paytype, ChartKind::Creator}) {
            const auto row = [kind](const char* what, const QString& where) {
                // The caption in front keeps the row names of the four kinds apart.
                QTest::newRow((ChartKindCaption(kind).toUtf8() + ' ' + what).constData())
                    << int(kind) << where;
            };
            row("all", QStringLiteral("1 = 1"));
            row("not void", kNotVoid);
            row("one clerk", QStringLiteral("1 = 1 and Creator = '甲'"));
            // Compared as text in SQLite, this range takes in 2026-01-3, but not 2026-01, which
            // sorts before it, nor 2026-1-5 or 2026-01-31x, which sort after it.
            row("January",
                QStringLiteral("ReceiptDate >= '2026-01-01 00:00:00' and ReceiptDate <= "
                               "'2026-01-31 23:59:59' and (Status is null or Status <> '作废')"));
            // With no receipts selected, both sides must return no group at all, not one empty
            // group.
            row("none", QStringLiteral("1 = 0"));
        }
    }
    void oddValuesGroupAsTheDatabaseGroupsThem()
    {
        QFETCH(int, kind);
        QFETCH(QString, where);
        TestHome home;
        insertReceipts();
        const struct
        {
            QVariant issued;
            QVariant route;
            QVariant creator;
        } rows[] = {
            {"2026-01-05", "黄山", "甲"},
            {"2026-01-31x", "西湖", ""},
            {"2026-01-32 10:00:00", "", QVariant()},
            {"2026-01-3", QVariant(), "甲"},
            {"2026-01", "线路'1", "乙"},
            {"2026-1-5 09:00:00", "千岛湖", "甲"},
            {"", "黄山", "甲"},
            {QVariant(), "黄山", "丙"},
            {QVariant(), "西湖", "甲"},
        };
        int n = 0;
        // Values in braces are evaluated from left to right, so n is raised for the number before
        // the pay type and the amount use it. D1 gets 11.11, and D3, D6 and D9 get no pay type.
        for (const auto& r : rows)
            QVERIFY(ExecInsert("insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Destination, "
                               "Paytype, Creator, Status, RealTotal) values (?, ?, ?, ?, ?, "
                               "'有效', ?)",
                               {QString("D%1").arg(++n), r.issued, r.route,
                                n % 3 ? QVariant("现金") : QVariant(), r.creator, n * 11.11}));
        compareWithGroupedSelect(ChartKind(kind), where, {});
    }

    // Past a dozen names the smallest go together, and their condition selects them all.
    void smallestTakenTogether()
    {
        TestHome home;
        // Takings rise with the number, from 100 to 114, so it is known which routes are the
        // smallest. The quote in each name would break a condition that pasted names into its SQL
        // text.
        for (int i = 0; i < 15; ++i)
            QVERIFY(ExecInsert("insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Destination, "
                               "Status, RealTotal) values (?, '2026-01-01 10:00:00', ?, '有效', ?)",
                               {QString("R%1").arg(i), QString("线路'%1").arg(i), 100 + i}));
        const ChartFigures figures = chart(ChartKind::Route);
        // Eleven routes, 104 to 114, keep their own bars and the twelfth bar takes the other four,
        // 406 yuan or 40600 fen in all.
        QCOMPARE(figures.bars.size(), kChartMaxBars);
        const ChartBar& rest = figures.bars.last();
        QVERIFY(rest.others);
        QCOMPARE(rest.label, QStringLiteral("其他（4项）"));
        QCOMPARE(rest.receipts, 4);
        QCOMPARE(rest.takingsFen, (100 + 101 + 102 + 103) * 100);
        QCOMPARE(figures.bars.first().label, QStringLiteral("线路'14"));
        QVariantList params;
        const QString condition = ChartBarCondition(figures, kChartMaxBars - 1, params);
        // The joint bar is the last one. Its condition must name the four routes it stands for,
        // and sorting by amount makes the expected order certain.
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain where " + condition +
                             " order by RealTotal",
                         params),
                 QStringList({"R0", "R1", "R2", "R3"}));
    }
};

// Supplies main. The moc output is included after it because a class with Q_OBJECT that is
// declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestStatChart)
#include "tst_statchart.moc"
