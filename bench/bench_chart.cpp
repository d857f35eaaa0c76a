// Speed of the statistics chart: a year of receipts out of N (default a
// million) added up by the database and drawn, for each kind of chart, against
// a floor measured in the same run: the bare select adding them up, stepped
// through with sqlite3 on the same connection.
//
//   QT_QPA_PLATFORM=offscreen bench_chart [receipts] [runs]   (default 1000000, 5)
//
// The database is generated once into the benchmarks' shared cache; its
// receipts run from 2023-01-01 a minute apart, so the year 2023 holds about
// 525,000 of a million. A chart's time runs from the select to the picture
// painted (the chart view grabbed). Each figure: first run, then the median of
// `runs` more; wall time and the process's CPU time.

#include "BenchCache.h"
#include "BenchTiming.h"

#include "database/SchemaUpgrade.h"
#include "stats/StatChartData.h"
#include "stats/StatChartPanel.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QApplication>
#include <QChartView>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The window's where clause with only the receipt-date criterion on, void
// receipts left out.
const QString kWhere = QStringLiteral("1 = 1\r\nand ReceiptDate >= ? and ReceiptDate <= ?\r\n"
                                      "and (Status is null or Status <> ?)");
const QVariantList kParams{QStringLiteral("2023-01-01 00:00:00"),
                           QStringLiteral("2023-12-31 23:59:59"), QStringLiteral("作废")};

// The chart's select alone, stepped through with the C API.
qint64 floorSelect(ChartKind kind)
{
    QString error;
    sqlite3* db = SharedConnection(&error);
    check(db, qPrintable(error));
    const ChartSelect select = ChartGroupSelect(kind, kWhere, kParams);
    const QByteArray sql = select.sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK, "prepare", db);
    for (int i = 0; i < select.params.size(); ++i) {
        const QByteArray v = select.params.at(i).toString().toUtf8();
        sqlite3_bind_text(stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    qint64 groups = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        groups += sqlite3_column_type(stmt, 1) != SQLITE_NULL;
    sqlite3_finalize(stmt);
    return groups;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 1000000);
    QApplication app(argc, argv);
    const DataHome home(receipts);
    check(TestConnection(), "opening the database");
    // A file from before the chart gets its indexes at the first start, once.
    const bench::Sample upgrade = bench::timed([] { check(UpgradeSchema(), "upgrading the schema"); });

    StatChartPanel panel;
    panel.resize(440, 600);
    panel.show();
    QApplication::processEvents();

    qint64 charted = 0;
    const auto chart = [&](ChartKind kind, ChartBucket bucket, bool chosen) {
        return [&panel, &charted, kind, bucket, chosen] {
            QList<ChartGroup> groups;
            check(QueryChartGroups(kind, kWhere, kParams, &groups), "the chart's select");
            const QDate begin(2023, 1, 1);
            const QDate end(2023, 12, 31);
            panel.setKind(kind);
            panel.setFigures(BuildChartFigures(kind, groups,
                                               chosen ? bucket : AutoChartBucket(begin, end),
                                               begin, end),
                             false);
            const QPixmap drawn = panel.chartView()->grab();
            check(!drawn.isNull(), "drawing");
            charted = panel.figures().receipts;
        };
    };
    const auto floor = [](ChartKind kind) {
        return [kind] { check(floorSelect(kind) > 0, "the floor's select"); };
    };

    struct Case
    {
        const char* name;
        std::function<void()> work;
        int floor; // index of the case it is measured against
    };
    const std::vector<Case> cases = {
        {"floor: select by day", floor(ChartKind::Takings), 0},
        {"takings by month (automatic)", chart(ChartKind::Takings, ChartBucket::Month, false), 0},
        {"takings by week", chart(ChartKind::Takings, ChartBucket::Week, true), 0},
        {"takings by day (365 columns)", chart(ChartKind::Takings, ChartBucket::Day, true), 0},
        {"floor: select by route", floor(ChartKind::Route), 4},
        {"takings by route", chart(ChartKind::Route, ChartBucket::Day, false), 4},
        {"floor: select by pay type", floor(ChartKind::Paytype), 6},
        {"takings by pay type", chart(ChartKind::Paytype, ChartBucket::Day, false), 6},
        {"floor: select by clerk", floor(ChartKind::Creator), 8},
        {"takings by clerk", chart(ChartKind::Creator, ChartBucket::Day, false), 8},
    };
    std::vector<bench::Series> results;
    for (const Case& c : cases)
        results.push_back({QString::fromLatin1(c.name), bench::timed(c.work), {}});
    // Rounds rather than one case after the other, so that all see the same load.
    for (int i = 0; i < runs; ++i)
        for (size_t c = 0; c < cases.size(); ++c)
            results[c].runs.push_back(bench::timed(cases[c].work));

    std::printf("statistics chart: %d receipts in the database, %lld charted (2023, not void)\n",
                receipts, qlonglong(charted));
    std::printf(
        "the chart's indexes added to the cached file's copy at its first start in %.1f s\n",
        upgrade.wall / 1e3);
    std::printf("first run, then median of %d; CPU of the whole process\n", runs);
    bench::Table table("chart", QString::number(receipts));
    for (size_t c = 0; c < cases.size(); ++c)
        table.add(results[c], &results[size_t(cases[c].floor)]);
    table.print();
    return 0;
}
