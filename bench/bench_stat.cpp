// 单据统计 over one month of N receipts (default a million): from the click on
// 统计 until the receipts, their footer and the chart are shown, and until the
// guest lines read meanwhile are in as well, with the memory the window took for
// them, against a floor measured in the same run: the same two selects (the
// month's receipts, then their lines) stepped through with sqlite3 on the
// program's connection, every column read. CPU is the whole process's, the
// reader thread's included.
//
//   QT_QPA_PLATFORM=offscreen bench_stat [receipts] [runs]   (default 1000000, 5)
//
// The database is generated once into the benchmarks' shared cache (run it from
// the build folder); its receipts are evenly spread from 2023-01-01, so March
// 2023 holds about 43,000 of a million, with four or five lines each.

#include "BenchCache.h"
#include "BenchTiming.h"

#include "database/SchemaUpgrade.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "stats/StatFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

const QDate kBegin(2023, 3, 1);
const QDate kEnd(2023, 3, 31);

// The window's selects for the month alone, as it runs them.
const QByteArray kWhere = "ReceiptDate >= ?1 and ReceiptDate <= ?2";
const QByteArray kReceipts = "select * from tb_ReceiptMain where " + kWhere;
const QByteArray kLines = "select * from tb_ReceiptDetail where ReceiptNO in (select ReceiptNO "
                          "from tb_ReceiptMain where " + kWhere + ") order by ReceiptNo, [index]";

// The month's bounds, bound to both selects.
const QList<QByteArray> kMonth{
    (kBegin.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")).toUtf8(),
    (kEnd.toString(Qt::ISODate) + QStringLiteral(" 23:59:59")).toUtf8()};

template <typename T> T* child(QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    check(widget, name);
    return widget;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 1000000);
    QApplication app(argc, argv);
    SetDialogHandler([](const DialogRequest& r) {
        if (r.kind == DialogKind::Error)
            qFatal("error: %s", qPrintable(r.text));
        return false;
    });
    const DataHome home(receipts);
    check(TestConnection(), "opening the database");
    check(UpgradeSchema(), "upgrading the schema"); // the indexes of a file made before them

    TfrmStat window;
    window.resize(1024, 700);
    window.show();
    QApplication::processEvents();
    // The receipt date alone; the other criteria start ticked.
    for (const char* box : {"chkReceiptNO", "chkDestination", "chkStartDate", "chkGrouptype",
                            "chkPaytype", "chkCreator", "chkRemark", "chkStatus"})
        child<QCheckBox>(window, box)->setChecked(false);
    child<QCheckBox>(window, "chkReceiptDate")->setChecked(true);
    child<QDateEdit>(window, "dtpBeginDate")->setDate(kBegin);
    child<QDateEdit>(window, "dtpEndDate")->setDate(kEnd);
    QPushButton* stat = child<QPushButton>(window, "btnStat");
    DataGridView* receiptsView = window.mainView();
    DataGridView* linesView = window.detailView();

    std::vector<double> peaks;
    qint64 shown = 0;
    qint64 lines = 0;
    bench::Sample linesIn;
    const auto state = [&](int) {
        // What an earlier run showed goes first, so that each run starts alike.
        receiptsView->setRows(nullptr);
        linesView->setRows(nullptr);
        QApplication::processEvents();
        const long before = bench::statusKb("VmRSS:");
        bench::resetPeak();
        const bench::Clock clock;
        QTest::mouseClick(stat, Qt::LeftButton);
        QApplication::processEvents();
        window.repaint();
        const bench::Sample s = clock.elapsed();
        while (window.linesLoading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.grid()->repaint(); // the chart stays as it was
        linesIn = clock.elapsed();
        peaks.push_back((bench::statusKb("VmHWM:") - before) / 1024.0);
        shown = receiptsView->recordCount();
        lines = linesView->recordCount();
        return s;
    };
    QString error;
    sqlite3* db = SharedConnection(&error);
    check(db, qPrintable(error));
    qint64 floorReceipts = 0;
    qint64 floorLines = 0;
    const auto floor = [&](int) {
        return bench::timed([&] {
            floorReceipts = stepOver(db, kReceipts.constData(), kMonth);
            floorLines = stepOver(db, kLines.constData(), kMonth);
        });
    };
    // Rounds rather than one after the other, so that both see the same load.
    bench::Series figure{QStringLiteral("统计: receipts, footer, chart (target < 300)"), {}, {}};
    bench::Series whole{QStringLiteral("统计: and every guest line in"), {}, {}};
    bench::Series bare{QStringLiteral("floor: the two selects stepped"), {}, {}};
    for (int i = 0; i <= runs; ++i) {
        figure.add(i, state(i));
        whole.add(i, linesIn);
        bare.add(i, floor(i));
    }
    if (shown != floorReceipts || lines != floorLines)
        qFatal("the window shows %lld receipts and %lld lines, the floor reads %lld and %lld",
               qlonglong(shown), qlonglong(lines), qlonglong(floorReceipts), qlonglong(floorLines));

    std::printf("单据统计 of %lld receipts and %lld guest lines (March 2023) out of %d; first run, "
                "then median of %d; CPU of the whole process\n",
                qlonglong(shown), qlonglong(lines), receipts, runs);
    std::printf("peak RSS added by 统计 with its lines: first %.1f MB, median %.1f MB (target < 50 MB)\n",
                peaks.front(), bench::median(std::vector<double>(peaks.begin() + 1, peaks.end())));
    bench::Table table("stat", QString::number(receipts));
    table.add({&figure, &whole}, &bare);
    table.addFloor(bare);
    table.print();
    return 0;
}
