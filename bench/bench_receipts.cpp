// The front desk's waits: saving a receipt with eight guest lines, the main
// window's first show with the history list over many receipts, and saving,
// voiding and counting a print while the list holds 100,000 and 1,000,000
// receipts. All on an encrypted database, through the real windows (offscreen).
//
//   QT_QPA_PLATFORM=offscreen bench_receipts [saves] [receipts] [list sizes]
//
// List sizes are comma-separated (default 100000,1000000); their databases are
// generated once into bench-cache/ under the current folder (run it from the
// build folder). Each action there runs once (first), then five more times
// (median), wall and CPU time, beside a floor measured in the same run: the same
// receipt with its eight lines inserted and committed with bare sqlite3 calls on
// the program's connection.

#include "app/AppGlobals.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/DataGridView.h"
#include "printing/ReceiptPrinter.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/DialogHelper.h"

#include "BenchCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void fillReceipt(TfrmEdit* e, int n)
{
    e->edtMainName->setText(QStringLiteral("游客%1").arg(n));
    e->edtMainIDCard->setText(QStringLiteral("11010119900101%1").arg(n, 4, 10, QLatin1Char('0')));
    e->edtAdultPrice->setText(QStringLiteral("580"));
    e->edtChildPrice->setText(QStringLiteral("290"));
    for (int row = 0; row < TfrmEdit::GuestRows; ++row) {
        e->sgGuest->item(row, 1)->setText(row % 3 ? QStringLiteral("成人")
                                                  : QStringLiteral("儿童"));
        e->sgGuest->item(row, 2)->setText(QStringLiteral("同行%1-%2").arg(n).arg(row));
        e->sgGuest->item(row, 3)->setText(
            QStringLiteral("1380000%1").arg(row, 4, 10, QLatin1Char('0')));
        e->sgGuest->item(row, 4)->setText(QStringLiteral("ID%1-%2").arg(n).arg(row));
    }
}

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
    double wall = 0; // ms
    double cpu = 0;  // ms
};

Sample timed(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    work();
    return {wall.nsecsElapsed() / 1e6, (cpuSeconds() - cpu) * 1e3};
}

// First run, then the median of five more.
struct Figures
{
    Sample first;
    std::vector<Sample> runs;
    double medianOf(double Sample::*part) const
    {
        std::vector<double> v;
        for (const Sample& r : runs)
            v.push_back(r.*part);
        return median(v);
    }
};

Figures sixTimes(const std::function<Sample(int)>& run)
{
    Figures f;
    f.first = run(0);
    for (int i = 1; i <= 5; ++i)
        f.runs.push_back(run(i));
    return f;
}

// One receipt with eight guest lines, as a save writes it, with bare sqlite3
// calls in one transaction on the program's own connection.
Sample floorInsert(sqlite3* db, int n)
{
    return timed([&] {
        exec(db, "begin");
        sqlite3_stmt* main = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                  "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
                  "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, "
                  "RealTotalBig, Paytype, Remark, Creator, PrintTimes) values ('有效', ?, "
                  "'2024-05-01 08:00:00', '黄山二日游', '2024-05-02 07:30:00', '火车站', "
                  "'散客随团', ?, '13800000000', '110101199001010000', 8, 5, 3, 580, 290, 3770, "
                  "3770, '叁仟柒佰柒拾元整', '现金', '', '超级管理员', 0)",
                  -1, &main, nullptr) == SQLITE_OK,
              "prepare", db);
        const QByteArray number = QStringLiteral("F%1").arg(n, 8, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name = QStringLiteral("游客%1").arg(n).toUtf8();
        sqlite3_bind_text(main, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(main, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(main) == SQLITE_DONE, "insert", db);
        sqlite3_finalize(main);
        sqlite3_stmt* line = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, "
                                 "Phone, IDCard, Remark) values (?, ?, '成人', ?, "
                                 "'13800000000', ?, '')",
                                 -1, &line, nullptr) == SQLITE_OK,
              "prepare", db);
        for (int row = 1; row <= 8; ++row) {
            const QByteArray guest = QStringLiteral("同行%1-%2").arg(n).arg(row).toUtf8();
            const QByteArray card = QStringLiteral("ID%1-%2").arg(n).arg(row).toUtf8();
            sqlite3_bind_int(line, 1, row);
            sqlite3_bind_text(line, 2, number.constData(), int(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 3, guest.constData(), int(guest.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, card.constData(), int(card.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(line) == SQLITE_DONE, "insert line", db);
            sqlite3_reset(line);
        }
        sqlite3_finalize(line);
        exec(db, "commit");
    });
}

void printRow(const char* what, const Figures& f, double floor)
{
    std::printf("  %-34s %9.1f %9.1f %10.1f %10.1f %9.1fx\n", what, f.first.wall, f.first.cpu,
                f.medianOf(&Sample::wall), f.medianOf(&Sample::cpu),
                f.medianOf(&Sample::wall) / floor);
}

// Saving, voiding and counting a print with the history list over `receipts`
// receipts from the cache.
void listSizeRun(const QString& cache, int receipts)
{
    const QString source = database(cache, receipts, kCipherPageSize);
    QTemporaryDir home(cache + QStringLiteral("/home-XXXXXX"));
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir(QStringLiteral("Data"));
    check(QFile::copy(source, home.path() + QStringLiteral("/Data/Data.dll")),
          "copying the database");
    CloseSharedConnection();
    DBPwdEmpty = false;
    check(TestConnection(), "opening the database");

    Sample show;
    TfrmMain main;
    show = timed([&] {
        main.show();
        QCoreApplication::processEvents();
        main.repaint();
    });
    TfrmList* list = main.frmList;
    DataGridView* tv = list->view();
    const int listed = tv->visibleRecordCount();

    main.PageControl1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const Figures save = sixTimes([&](int i) {
        fillReceipt(main.frmEdit, 900000 + i);
        return timed([&] { main.frmEdit->SaveNew(TfrmEdit::SaveKind::Save); });
    });
    check(tv->visibleRecordCount() == listed + 6, "six receipts added to the list");
    // The list behind the editor's tab lays its rows out when it is shown again.
    const Sample back = timed([&] {
        main.PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        main.repaint();
    });

    // Receipts far down the list, as a clerk voids an older one.
    const Figures voiding = sixTimes([&](int i) {
        const int record = tv->visibleRecords().at(tv->visibleRecordCount() / 2 + i * 7);
        tv->setFocusedRecord(record);
        return timed([&] { list->SetStatus(false); });
    });
    const Figures printed = sixTimes([&](int i) {
        const int record = tv->visibleRecords().at(i * 3 + 10);
        const QString number = tv->recordText(record, QStringLiteral("ReceiptNO"));
        return timed([&] {
            RecordPrint(number);
            list->RefreshReceipt(number);
        });
    });

    QString error;
    sqlite3* db = SharedConnection(&error);
    check(db, qPrintable(error));
    const Figures floor = sixTimes([&](int i) { return floorInsert(db, i); });
    const double floorMs = floor.medianOf(&Sample::wall);

    std::printf("\nhistory list of %d receipts (first show %.0f ms):\n", listed, show.wall);
    std::printf("  %-34s %9s %9s %10s %10s %10s\n", "ms", "first", "first CPU", "median",
                "median CPU", "/ floor");
    printRow("save, 8 guest lines (target < 30)", save, floorMs);
    printRow("void (SetStatus)", voiding, floorMs);
    printRow("print count (RecordPrint + row)", printed, floorMs);
    printRow("floor: sqlite3 insert + commit", floor, floorMs);
    std::printf("  back to the list after the saves (its rows laid out): %.1f ms wall, %.1f ms "
                "CPU\n",
                back.wall, back.cpu);
    CloseSharedConnection();
    qunsetenv("TABIRO_HOME");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int saves = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int receipts = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;

    QTemporaryDir home;
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir(QStringLiteral("Data"));
    QString error;
    if (!CreateDatabase(home.path() + QStringLiteral("/Data/Data.dll"), kDefaultDbKey, &error))
        qFatal("%s", qPrintable(error));
    DBPwdEmpty = false;
    SetDialogHandler([](const DialogRequest& r) {
        if (r.kind == DialogKind::Error)
            std::fprintf(stderr, "error: %s\n", qPrintable(r.text));
        return r.kind == DialogKind::Confirmation;
    });
    CurrentUser =
        TUser{QStringLiteral("1"), QStringLiteral("超级管理员"), {}, PowerSuper, StatusActive};
    ExecInsert(QStringLiteral("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                              "ChildPrice, Remark) values ('黄山二日游', '2024-05-01 07:30:00', "
                              "'火车站', 580, 290, '含门票')"));

    std::vector<double> saveMs;
    {
        TfrmMain main;
        main.show();
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        for (int i = 0; i < saves; ++i) {
            fillReceipt(main.frmEdit, i);
            QElapsedTimer timer;
            timer.start();
            main.frmEdit->SaveNew(TfrmEdit::SaveKind::Save);
            saveMs.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const int saved =
        GetList(QStringLiteral("select count(*) from tb_ReceiptMain")).value(0).toInt();

    // Many receipts of realistic content, written in one transaction.
    {
        DbTransaction tx;
        const QStringList routes = {QStringLiteral("黄山二日游"), QStringLiteral("千岛湖一日游"),
                                    QStringLiteral("西湖夜游"), QStringLiteral("乌镇古镇一日游")};
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
        for (int i = 0; i < receipts; ++i) {
            const int adults = 1 + i % 4;
            const int children = i % 3;
            ExecInsert(
                QStringLiteral("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, "
                               "Destination, StartDate, Bus, Grouptype, MainName, MainPhone, "
                               "MainIDCard, HeadCount, AdultCount, ChildCount, AdultPrice, "
                               "ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, "
                               "Creator, PrintTimes) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {i % 17 ? QStringLiteral("有效") : QStringLiteral("作废"),
                 QStringLiteral("B%1").arg(i, 8, 10, QLatin1Char('0')),
                 DateTimeToText(start.addSecs(qint64(i) * 900)),
                 routes.at(i % 4),
                 DateTimeToText(start.addSecs(qint64(i) * 900 + 86400)),
                 QStringLiteral("市民中心"),
                 QStringLiteral("散客随团"),
                 QStringLiteral("游客%1").arg(i),
                 QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
                 QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')),
                 adults + children,
                 adults,
                 children,
                 580,
                 290,
                 adults * 580 + children * 290,
                 adults * 580 + children * 290,
                 QStringLiteral("伍佰捌拾元整"),
                 QStringLiteral("现金、微信"),
                 QStringLiteral("含门票"),
                 QStringLiteral("超级管理员"),
                 i % 3});
        }
        tx.commit();
    }

    CloseSharedConnection(); // a fresh start pays for opening the file, too
    {
        QElapsedTimer timer;
        timer.start();
        TfrmMain main;
        main.show();
        QCoreApplication::processEvents();
        main.frmList->view()->recordCount();
        main.repaint();
        const double firstShow = timer.nsecsElapsed() / 1e6;

        // The same save once the history list it refreshes holds all those receipts.
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        std::vector<double> bigSaveMs;
        for (int i = 0; i < 5; ++i) {
            fillReceipt(main.frmEdit, saves + i);
            QElapsedTimer t;
            t.start();
            main.frmEdit->SaveNew(TfrmEdit::SaveKind::Save);
            bigSaveMs.push_back(t.nsecsElapsed() / 1e6);
        }

        std::printf("saving a receipt with 8 guest lines (encrypted): %d saves, median %.1f ms, "
                    "max %.1f ms (target under 30 ms); %d receipts stored\n",
                    saves, median(saveMs), *std::max_element(saveMs.begin(), saveMs.end()), saved);
        std::printf("main window first show with %d receipts in the history list: %.0f ms "
                    "(target under 1000 ms), rows listed %d\n",
                    receipts + saved, firstShow, main.frmList->view()->recordCount());
        std::printf("the same save with the history list holding %d receipts: median %.1f ms\n",
                    main.frmList->view()->visibleRecordCount(), median(bigSaveMs));
    }
    CloseSharedConnection();

    const QString cache = QDir::current().absoluteFilePath(QStringLiteral("bench-cache"));
    QDir().mkpath(cache);
    const QStringList sizes = QString::fromLocal8Bit(argc > 3 ? argv[3] : "100000,1000000")
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& size : sizes)
        listSizeRun(cache, std::max(1, size.toInt()));
    return 0;
}
