// How long a full scan of the history list takes on an encrypted database in
// cipher pages of 1 KB (files of earlier versions) and of 4 KB (new files).
//
//   bench_listscan [receipts] [runs]        (default 100000 receipts, 5 runs)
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
// wall time to the fastest median of the table.

#include "BenchCache.h"
#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

const char* const kListSql = "select * from tb_ReceiptMain where 1 = 1\r\norder by id desc";

double cpuSeconds()
{
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const auto seconds = [](const timeval& t) {
        return t.tv_sec + t.tv_usec / 1e6;
    };
    return seconds(self.ru_utime) + seconds(self.ru_stime);
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    QString name;
    Sample first;
    std::vector<Sample> runs;
    double medianOf(double Sample::*part) const
    {
        std::vector<double> v;
        for (const Sample& s : runs)
            v.push_back(s.*part);
        return median(v);
    }
};

Sample timed(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    work();
    return {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
}

void readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

int pageSizeOf(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "pragma page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

// The list read through the program's helper, on the shared connection of a data
// home holding a copy of `source`.
Figures throughGetQuery(int pageSize, const QString& source, int runs, int receipts)
{
    QTemporaryDir home(QFileInfo(source).absolutePath() + QStringLiteral("/home-XXXXXX"));
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir(QStringLiteral("Data"));
    const QString path = home.path() + QStringLiteral("/Data/Data.dll");
    check(QFile::copy(source, path), "copying the database");
    readWhole(path);
    DBPwdEmpty = false;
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
    Figures f{QStringLiteral("GetQuery, %1 KB pages").arg(pageSize / 1024), scan(), {}};
    for (int i = 0; i < runs; ++i)
        f.runs.push_back(scan());
    CloseSharedConnection();
    qunsetenv("TABIRO_HOME");
    return f;
}

// The same rows stepped over with bare sqlite3 calls, every column read as text.
Figures byStepping(int pageSize, const QString& path, int runs, int receipts)
{
    readWhole(path);
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    check(db && pageSizeOf(db) == pageSize, "opening the database", db);
    const auto scan = [&] {
        qint64 rows = 0;
        qint64 bytes = 0;
        Sample s = timed([&] {
            sqlite3_stmt* stmt = nullptr;
            check(sqlite3_prepare_v2(db, kListSql, -1, &stmt, nullptr) == SQLITE_OK, "prepare", db);
            const int columns = sqlite3_column_count(stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++rows;
                for (int c = 0; c < columns; ++c) {
                    sqlite3_column_text(stmt, c);
                    bytes += sqlite3_column_bytes(stmt, c);
                }
            }
            sqlite3_finalize(stmt);
        });
        check(rows == receipts && bytes > 0, "stepping");
        return s;
    };
    Figures f{QStringLiteral("sqlite3_step, %1 KB pages").arg(pageSize / 1024), scan(), {}};
    for (int i = 0; i < runs; ++i)
        f.runs.push_back(scan());
    sqlite3_close_v2(db);
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int receipts = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    const QString cache = QDir::current().absoluteFilePath(QStringLiteral("bench-cache"));
    QDir().mkpath(cache);
    const QString legacy = database(cache, receipts, kLegacyCipherPageSize);
    const QString current = database(cache, receipts, kCipherPageSize);

    std::vector<Figures> results;
    results.push_back(throughGetQuery(kLegacyCipherPageSize, legacy, runs, receipts));
    results.push_back(throughGetQuery(kCipherPageSize, current, runs, receipts));
    results.push_back(byStepping(kLegacyCipherPageSize, legacy, runs, receipts));
    results.push_back(byStepping(kCipherPageSize, current, runs, receipts));

    double floor = results.front().medianOf(&Sample::wall);
    for (const Figures& f : results)
        floor = std::min(floor, f.medianOf(&Sample::wall));

    std::printf("list scan: %d receipts, encrypted; file %.1f MB in 1 KB pages, %.1f MB in 4 KB "
                "pages\n",
                receipts, QFileInfo(legacy).size() / 1048576.0,
                QFileInfo(current).size() / 1048576.0);
    std::printf("runs: first, then median of %d\n\n", runs);
    std::printf("%-26s %10s %10s %11s %11s %12s\n", "", "first wall", "first CPU", "median wall",
                "median CPU", "wall / floor");
    for (const Figures& f : results)
        std::printf("%-26s %9.3fs %9.3fs %10.3fs %10.3fs %11.2fx\n", qPrintable(f.name),
                    f.first.wall, f.first.cpu, f.medianOf(&Sample::wall), f.medianOf(&Sample::cpu),
                    f.medianOf(&Sample::wall) / floor);
    std::printf("\nfloor: the fastest median wall time above, %.3f s\n", floor);
    std::printf("1 KB / 4 KB pages, median wall: GetQuery %.2fx, sqlite3_step %.2fx\n",
                results[0].medianOf(&Sample::wall) / results[1].medianOf(&Sample::wall),
                results[2].medianOf(&Sample::wall) / results[3].medianOf(&Sample::wall));
    return 0;
}
