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
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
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

void check(bool ok, const char* what, sqlite3* db = nullptr)
{
    if (!ok)
        qFatal("%s failed%s%s", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
}

void exec(sqlite3* db, const QByteArray& sql)
{
    check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
          sql.left(60).constData(), db);
}

// Receipts over three years, about one in eight voided, with 4 or 5 guest lines.
void generatePlain(const QString& path, int receipts)
{
    QString error;
    check(CreateDatabase(path, QString(), &error), qPrintable(error));
    sqlite3* db = OpenDatabaseFile(path, QString(), &error);
    check(db, qPrintable(error));
    exec(db, "pragma cache_size = -200000; begin");
    exec(db, "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                 QByteArray::number(receipts) +
                 ")\n"
                 "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                 "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
                 "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, "
                 "RealTotalBig, Paytype, Remark, Creator, PrintTimes, LastPrint, LastEditor, "
                 "LastEditTime, VoidDate)\n"
                 "select case when i % 8 = 0 then '作废' else '有效' end, "
                 "printf('SJ%08d', i), "
                 "datetime('2023-01-01 08:00:00', '+' || (i * 1000 / " +
                 QByteArray::number(std::max(1, receipts / 1000)) +
                 ") || ' minutes'), "
                 "'黄山三日游' || (i % 40), date('2023-01-01', '+' || (i % 1000) || ' days'), "
                 "'人民广场' || (i % 5) || '号门', case when i % 3 = 0 then '独立成团' else "
                 "'散客随团' end, '游客' || i, printf('138%08d', i), "
                 "printf('110101199%01d0101%04d', i % 10, i % 10000), 4 + i % 2, 3, 1 + i % 2, "
                 "580, 290, 2030 + 290 * (i % 2), 2030 + 290 * (i % 2), '贰仟零叁拾元整', "
                 "'现金', case when i % 4 = 0 then '靠窗座位' else '' end, '前台一', i % 3, "
                 "case when i % 3 > 0 then '2024-06-01 10:00:00' end, '前台一', "
                 "'2024-06-01 10:00:00', case when i % 8 = 0 then '2024-06-02 09:00:00' end "
                 "from n");
    exec(db, "insert into tb_UsedReceiptNO (ReceiptNO) select ReceiptNO from tb_ReceiptMain");
    exec(db, "with recursive k(j) as (select 1 union all select j + 1 from k where j < 5)\n"
             "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, Phone, IDCard, "
             "Remark)\n"
             "select k.j, m.ReceiptNO, case when k.j = 5 then '儿童' else '成人' end, "
             "'同行' || m.id || '-' || k.j, printf('139%08d', m.id), "
             "printf('3101011985%04d%04d', m.id % 10000, k.j), '' "
             "from tb_ReceiptMain m, k where k.j <= 4 + m.id % 2 order by m.id, k.j");
    exec(db, "commit");
    sqlite3_close_v2(db);
}

// An encrypted copy of the plain file in cipher pages of `pageSize`.
void exportEncrypted(const QString& plain, const QString& target, int pageSize)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(plain, QString(), &error);
    check(db, qPrintable(error));
    // The connection may not create files, nor may what it attaches.
    QFile empty(target);
    check(empty.open(QIODevice::WriteOnly), "creating the copy");
    empty.close();
    sqlite3_stmt* attach = nullptr;
    const QByteArray name = QFile::encodeName(target);
    const QByteArray key = kDefaultDbKey.toUtf8();
    check(sqlite3_prepare_v2(db, "attach database ? as copy key ?", -1, &attach, nullptr) ==
              SQLITE_OK,
          "attach", db);
    sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(attach, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(attach) == SQLITE_DONE, "attach", db);
    sqlite3_finalize(attach);
    exec(db, "pragma copy.cipher_page_size = " + QByteArray::number(pageSize));
    exec(db, "select sqlcipher_export('copy')");
    exec(db, "detach database copy");
    sqlite3_close_v2(db);
}

// The cached database for `pageSize` (0: plain), generated when missing.
QString database(const QString& cache, int receipts, int pageSize)
{
    const QString plain = cache + QStringLiteral("/listscan-%1-plain.dll").arg(receipts);
    if (!QFile::exists(plain)) {
        std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(plain));
        const QString part = plain + QStringLiteral(".part");
        QFile::remove(part);
        generatePlain(part, receipts);
        check(QFile::rename(part, plain), "rename");
    }
    if (pageSize == 0)
        return plain;
    const QString path = cache + QStringLiteral("/listscan-%1-%2.dll").arg(receipts).arg(pageSize);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "exporting into %s ...\n", qPrintable(path));
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        exportEncrypted(plain, part, pageSize);
        check(QFile::rename(part, path), "rename");
    }
    return path;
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
        Sample s = timed([&] { check(GetQuery(query, QString::fromLatin1(kListSql)), "GetQuery"); });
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
            check(sqlite3_prepare_v2(db, kListSql, -1, &stmt, nullptr) == SQLITE_OK, "prepare",
                  db);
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
                    f.first.wall, f.first.cpu, f.medianOf(&Sample::wall),
                    f.medianOf(&Sample::cpu), f.medianOf(&Sample::wall) / floor);
    std::printf("\nfloor: the fastest median wall time above, %.3f s\n", floor);
    std::printf("1 KB / 4 KB pages, median wall: GetQuery %.2fx, sqlite3_step %.2fx\n",
                results[0].medianOf(&Sample::wall) / results[1].medianOf(&Sample::wall),
                results[2].medianOf(&Sample::wall) / results[3].medianOf(&Sample::wall));
    return 0;
}
