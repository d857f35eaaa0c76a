// How long the front desk waits after logging in: from creating the main window
// (what Enter at login does once the user is found) until the window is painted,
// and until the history list holds every receipt, on an encrypted database.
//
//   QT_QPA_PLATFORM=offscreen bench_startup [receipts] [runs]
//                                       (default 100000 receipts, 5 runs)
//
// Run it from the build folder: the database is generated once into
// bench-cache/ (shared with the other benchmarks). It is measured twice: as the program
// starts now (a list that takes longer than 200 ms is read in the background),
// and with the list read on the interface thread before the window shows (the
// reading budget raised beyond any list, TABIRO_LIST_SYNC_MS), as it was before.
// The floor is stepping over the list's select with bare sqlite3 calls, every
// column read as text, on a connection of its own opened before (not timed).
// First run, then the median of `runs` more; wall and CPU time (CPU counts every
// thread of the process, the reader's too).

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/DataGridView.h"
#include "grids/GridLoader.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include "BenchCache.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace {

using bench::Sample;
using bench::Series;

const char* const kListSql = "select * from tb_ReceiptMain where 1 = 1\r\norder by id desc";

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
    const bench::Clock clock;
    {
        TfrmMain main;
        main.show();
        QCoreApplication::processEvents();
        main.repaint();
        s.painted = clock.elapsed();
        GridLoader* loader = main.frmList->loader();
        while (loader->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        main.frmList->view()->visibleRecordCount();
        s.loaded = clock.elapsed();
        s.rows = main.frmList->view()->visibleRecordCount();
    }
    check(s.rows == receipts, "the list holds every receipt");
    return s;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QApplication app(argc, argv);

    SetDialogHandler([](const DialogRequest& r) {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(r.text));
        return false;
    });
    CurrentUser =
        TUser{QStringLiteral("1"), QStringLiteral("超级管理员"), {}, PowerSuper, StatusActive};

    const DataHome home(receipts);

    const auto measure = [&](const char* budget, const char* how) {
        qputenv("TABIRO_LIST_SYNC_MS", budget);
        Series painted{QStringLiteral("window painted (%1)").arg(QLatin1String(how)), {}, {}};
        Series loaded{QStringLiteral("list fully loaded (%1)").arg(QLatin1String(how)), {}, {}};
        for (int i = 0; i <= runs; ++i) {
            const Startup s = startOnce(receipts);
            painted.add(i, s.painted);
            loaded.add(i, s.loaded);
        }
        return std::pair(painted, loaded);
    };
    const auto [paintedNow, loadedNow] = measure("200", "list in the background");
    const Series paintedBefore = measure("1000000000", "list read first").first;
    CloseSharedConnection();

    QString error;
    sqlite3* db = OpenDatabaseFile(home.database(), kDefaultDbKey, &error);
    check(db, qPrintable(error));
    const Series floor =
        bench::repeat(QStringLiteral("floor: sqlite3_step over the list"), runs, [&](int) {
            qint64 rows = 0;
            const Sample s = bench::timed([&] { rows = stepOver(db, kListSql); });
            check(rows == receipts, "stepping");
            return s;
        });
    sqlite3_close_v2(db);

    std::printf("main window after login, %d receipts, encrypted database (file %.1f MB); first "
                "run, then median of %d\n",
                receipts, QFileInfo(home.database()).size() / 1048576.0, runs);
    bench::Table table("startup", QString::number(receipts));
    table.add({&paintedNow, &loadedNow, &paintedBefore}, &floor);
    table.addFloor(floor);
    table.print();
    return 0;
}
