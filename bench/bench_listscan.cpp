// How long a full scan of the history list takes on an encrypted database in
// cipher pages of 1 KB (files of earlier versions) and of 4 KB (new files).
//
//   bench_listscan [receipts] [runs]        (default 100000 receipts, 5 runs)
//   (or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// One database is generated (4.5 guest lines a receipt on average), plain, and
// exported into an encrypted copy in each page size; all three are kept in
// bench-cache/ under the current folder (run it from the build folder). For each
// page size the list's query without filters is read twice: through the
// program's GetQuery, as the list reads it, and by stepping over it with bare
// sqlite3 calls reading every column as text, the floor with the same SQLite.
// Each runs on a connection of its own, opened before and not timed: first run
// (SQLite's page cache empty, the file in the system's cache), then `runs` more;
// the median of those is shown, wall and CPU time, and the ratio of each median
// wall time to the floor: stepping over the file in 4 KB pages, as new files are.

#include "BenchCache.h"
#include "BenchTiming.h"
#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

using bench::Sample;
using bench::Series;
using bench::timed;

const char* const kListSql = "select * from tb_ReceiptMain where 1 = 1\r\norder by id desc";

// The list read through the program's helper, on the shared connection of a data
// home holding a copy of `source`.
Series throughGetQuery(int pageSize, const QString& source, int runs, int receipts)
{
    const DataHome home(QFileInfo(source).absolutePath(), source);
    CloseSharedConnection();
    check(TestConnection(), "opening the database");
    QString error;
    sqlite3* db = SharedConnection(&error);
    check(db && pageSizeOf(db) == pageSize, "page size", db);

    const auto scan = [&] {
        DbQuery query;
        Sample s =
            timed([&] { check(GetQuery(query, QString::fromLatin1(kListSql)), "GetQuery"); });
        check(query.rowCount() == receipts, "row count");
        return s;
    };
    const Series f = bench::repeat(QStringLiteral("GetQuery, %1 KB pages").arg(pageSize / 1024),
                                   runs, [&](int) { return scan(); });
    CloseSharedConnection();
    return f;
}

// The same rows stepped over with bare sqlite3 calls, every column read as text.
Series byStepping(int pageSize, const QString& path, int runs, int receipts)
{
    readWhole(path);
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    check(db && pageSizeOf(db) == pageSize, "opening the database", db);
    const auto scan = [&] {
        qint64 rows = 0;
        const Sample s = timed([&] { rows = stepOver(db, kListSql); });
        check(rows == receipts, "stepping");
        return s;
    };
    const Series f = bench::repeat(
        QStringLiteral("sqlite3_step, %1 KB pages").arg(pageSize / 1024), runs,
        [&](int) { return scan(); });
    sqlite3_close_v2(db);
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QCoreApplication app(argc, argv);

    const QString cache = cacheFolder();
    const QString legacy = database(cache, receipts, kLegacyCipherPageSize);
    const QString current = database(cache, receipts, kCipherPageSize);

    const Series legacyRead = throughGetQuery(kLegacyCipherPageSize, legacy, runs, receipts);
    const Series currentRead = throughGetQuery(kCipherPageSize, current, runs, receipts);
    const Series legacyStep = byStepping(kLegacyCipherPageSize, legacy, runs, receipts);
    Series floor = byStepping(kCipherPageSize, current, runs, receipts);
    floor.name.prepend(QStringLiteral("floor: "));

    std::printf("list scan: %d receipts, encrypted; file %.1f MB in 1 KB pages, %.1f MB in 4 KB "
                "pages; first run, then median of %d\n",
                receipts, QFileInfo(legacy).size() / 1048576.0,
                QFileInfo(current).size() / 1048576.0, runs);
    bench::Table table("listscan", QString::number(receipts));
    table.add({&legacyRead, &currentRead, &legacyStep}, &floor);
    table.addFloor(floor);
    table.print();
    std::printf("1 KB / 4 KB pages, median wall: GetQuery %.2fx, sqlite3_step %.2fx\n",
                legacyRead.medianWall() / currentRead.medianWall(),
                legacyStep.medianWall() / floor.medianWall());
    return 0;
}
