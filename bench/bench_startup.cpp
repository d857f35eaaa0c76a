// How long the front desk waits after logging in: from creating the main window
// (what Enter at login does once the user is found) until the window is painted,
// and until the history list holds every receipt, on an encrypted database.
//
//   QT_QPA_PLATFORM=offscreen bench_startup [runs] [receipts...]
//                                       (default 5 runs; 100000 and 1000000 receipts)
//
// Run it from the build folder: the databases are generated once into
// bench-cache/startup-<receipts>.dll. Each size is measured twice: as the program
// starts now (a list that takes longer than 200 ms is read in the background),
// and with the list read on the interface thread before the window shows (the
// reading budget raised beyond any list, TABIRO_LIST_SYNC_MS), as it was before.
// The floor is stepping over the list's select with bare sqlite3 calls, every
// column read as text, on a connection of its own opened before (not timed).
// First run, then the median of `runs` more; wall and CPU time (CPU counts every
// thread of the process, the reader's too).

#include "app/AppGlobals.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/DataGridView.h"
#include "grids/GridLoader.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/DialogHelper.h"

#include <QApplication>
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

struct Series
{
    Sample first;
    std::vector<Sample> runs;
    Sample median() const
    {
        std::vector<double> wall, cpu;
        for (const Sample& s : runs) {
            wall.push_back(s.wall);
            cpu.push_back(s.cpu);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        return wall.empty() ? Sample{} : Sample{wall[wall.size() / 2], cpu[cpu.size() / 2]};
    }
};

void check(bool ok, const char* what, sqlite3* db = nullptr)
{
    if (!ok)
        qFatal("%s failed%s%s", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
}

// Receipts over three years, one in eight voided, with the columns a clerk fills.
void generate(const QString& path, int receipts)
{
    QString error;
    check(CreateDatabase(path, kDefaultDbKey, &error), qPrintable(error));
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    check(db, qPrintable(error));
    const QByteArray sql =
        "pragma cache_size = -200000; begin;\n"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
        QByteArray::number(receipts) +
        ")\n"
        "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, StartDate, "
        "Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, "
        "AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, Creator, "
        "PrintTimes, LastPrint, LastEditor, LastEditTime, VoidDate)\n"
        "select case when i % 8 = 0 then '作废' else '有效' end, printf('SJ%08d', i), "
        "datetime('2023-01-01 08:00:00', '+' || (i * 1000 / " +
        QByteArray::number(std::max(1, receipts / 1000)) +
        ") || ' minutes'), '黄山三日游' || (i % 40), date('2023-01-01', '+' || (i % 1000) || "
        "' days'), '人民广场' || (i % 5) || '号门', case when i % 3 = 0 then '独立成团' else "
        "'散客随团' end, '游客' || i, printf('138%08d', i), printf('110101199%01d0101%04d', "
        "i % 10, i % 10000), 4 + i % 2, 3, 1 + i % 2, 580, 290, 2030 + 290 * (i % 2), "
        "2030 + 290 * (i % 2), '贰仟零叁拾元整', '现金', case when i % 4 = 0 then '靠窗座位' "
        "else '' end, '前台一', i % 3, case when i % 3 > 0 then '2024-06-01 10:00:00' end, "
        "'前台一', '2024-06-01 10:00:00', case when i % 8 = 0 then '2024-06-02 09:00:00' end "
        "from n;\n"
        "commit;";
    check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK, "generate",
          db);
    sqlite3_close_v2(db);
}

QString database(const QString& cache, int receipts)
{
    const QString path = cache + QStringLiteral("/startup-%1.dll").arg(receipts);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(path));
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        generate(part, receipts);
        check(QFile::rename(part, path), "rename");
    }
    return path;
}

void readWhole(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.read(1 << 20).isEmpty()) {
        }
    }
}

struct Startup
{
    Sample painted;
    Sample loaded;
    int rows = 0;
};

// One login's worth: the main window created, shown and painted; then the
// events handled until the list holds every row.
Startup startOnce(int receipts)
{
    CloseSharedConnection(); // a fresh start pays for opening the file, too
    Startup s;
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    {
        TfrmMain main;
        main.show();
        QCoreApplication::processEvents();
        main.repaint();
        s.painted = {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
        GridLoader* loader = main.frmList->loader();
        while (loader->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        main.frmList->view()->visibleRecordCount();
        s.loaded = {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
        s.rows = main.frmList->view()->visibleRecordCount();
    }
    check(s.rows == receipts, "the list holds every receipt");
    return s;
}

Series stepping(const QString& path, int runs, int receipts)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    check(db, qPrintable(error));
    const auto scan = [&] {
        QElapsedTimer wall;
        const double cpu = cpuSeconds();
        wall.start();
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, kListSql, -1, &stmt, nullptr) == SQLITE_OK, "prepare", db);
        const int columns = sqlite3_column_count(stmt);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                sqlite3_column_text(stmt, c);
                sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        check(rows == receipts, "stepping");
        return Sample{wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
    };
    Series series{scan(), {}};
    for (int i = 0; i < runs; ++i)
        series.runs.push_back(scan());
    sqlite3_close_v2(db);
    return series;
}

void printRow(const char* name, const Series& s, double floor)
{
    const Sample m = s.median();
    std::printf("  %-34s %9.3fs %9.3fs %10.3fs %10.3fs %10.2fx\n", name, s.first.wall, s.first.cpu,
                m.wall, m.cpu, m.wall / floor);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {100000, 1000000};

    const QString cache = QDir::current().absoluteFilePath(QStringLiteral("bench-cache"));
    QDir().mkpath(cache);
    SetDialogHandler([](const DialogRequest& r) {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(r.text));
        return false;
    });
    CurrentUser =
        TUser{QStringLiteral("1"), QStringLiteral("超级管理员"), {}, PowerSuper, StatusActive};

    std::printf("main window after login, encrypted database; first run, then median of %d\n",
                runs);
    for (const int receipts : sizes) {
        const QString source = database(cache, receipts);
        QTemporaryDir home(cache + QStringLiteral("/home-XXXXXX"));
        qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
        QDir(home.path()).mkdir(QStringLiteral("Data"));
        const QString path = home.path() + QStringLiteral("/Data/Data.dll");
        check(QFile::copy(source, path), "copying the database");
        readWhole(path);
        DBPwdEmpty = false;

        const auto measure = [&](const char* budget) {
            qputenv("TABIRO_LIST_SYNC_MS", budget);
            Series painted, loaded;
            const Startup first = startOnce(receipts);
            painted.first = first.painted;
            loaded.first = first.loaded;
            for (int i = 0; i < runs; ++i) {
                const Startup s = startOnce(receipts);
                painted.runs.push_back(s.painted);
                loaded.runs.push_back(s.loaded);
            }
            return std::pair(painted, loaded);
        };
        const auto [paintedNow, loadedNow] = measure("200");
        const auto [paintedBefore, loadedBefore] = measure("1000000000");
        const Series floor = stepping(path, runs, receipts);
        const double f = floor.median().wall;

        std::printf("\n%d receipts (file %.1f MB)\n", receipts,
                    QFileInfo(path).size() / 1048576.0);
        std::printf("  %-34s %10s %10s %11s %11s %11s\n", "", "first wall", "first CPU",
                    "median wall", "median CPU", "wall/floor");
        printRow("window painted (background list)", paintedNow, f);
        printRow("list fully loaded (background)", loadedNow, f);
        printRow("window painted (list read first)", paintedBefore, f);
        printRow("floor: sqlite3_step over the list", floor, f);
        CloseSharedConnection();
        qunsetenv("TABIRO_HOME");
    }
    return 0;
}
