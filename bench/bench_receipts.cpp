// The front desk's waits with the history list over many receipts: saving a
// receipt with eight guest lines, voiding, restoring, counting a print and
// deleting, each until the list shows it. On an encrypted database, through the
// real windows (offscreen).
//
//   QT_QPA_PLATFORM=offscreen bench_receipts [receipts] [runs]
//                                  (default 100000 receipts, 5 runs; or
//                                   TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// The database is generated once into bench-cache/ under the current folder (run
// it from the build folder), shared with the other benchmarks. Each action runs
// once (first), then `runs` more times (median), wall and CPU time, beside a
// floor measured in the same run: the same receipt with its eight lines inserted
// and committed with bare sqlite3 calls on the program's connection.

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/DataGridView.h"
#include "grids/GridLoader.h"
#include "printing/ReceiptPrinter.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include "BenchCache.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>

namespace {

using bench::Sample;
using bench::Series;
using bench::timed;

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

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QApplication app(argc, argv);

    SetDialogHandler([](const DialogRequest& r) {
        if (r.kind == DialogKind::Error)
            std::fprintf(stderr, "error: %s\n", qPrintable(r.text));
        return r.kind == DialogKind::Confirmation;
    });
    CurrentUser =
        TUser{QStringLiteral("1"), QStringLiteral("超级管理员"), {}, PowerSuper, StatusActive};

    const DataHome home(receipts);
    check(TestConnection(), "opening the database");
    ExecInsert(QStringLiteral("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                              "ChildPrice, Remark) values ('黄山二日游', '2024-05-01 07:30:00', "
                              "'火车站', 580, 290, '含门票')"));

    TfrmMain main;
    const Sample show = timed([&] {
        main.show();
        QCoreApplication::processEvents();
        main.repaint();
    });
    TfrmList* list = main.frmList;
    DataGridView* tv = list->view();
    // A long list is read in the background; the clerk works once it is all there.
    while (list->loader()->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int listed = tv->visibleRecordCount();
    check(listed == receipts, "the list holds every receipt");

    main.PageControl1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const Series save =
        bench::repeat(QStringLiteral("save, 8 guest lines (target < 30)"), runs, [&](int i) {
            fillReceipt(main.frmEdit, 900000 + i);
            return timed([&] { main.frmEdit->SaveNew(TfrmEdit::SaveKind::Save); });
        });
    check(tv->visibleRecordCount() == listed + runs + 1, "the saved receipts added to the list");
    // The list behind the editor's tab lays its rows out when it is shown again.
    const Sample back = timed([&] {
        main.PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        main.repaint();
    });

    // Receipts far down the list, as a clerk voids an older one, then restores it.
    const auto farDown = [&](int i) {
        return tv->visibleRecords().at(tv->visibleRecordCount() / 2 + i * 7);
    };
    const auto status = [&](bool effective) {
        return [&, effective](int i) {
            const QString number = tv->recordText(farDown(i), QStringLiteral("ReceiptNO"));
            tv->setFocusedRecord(tv->recordByKey(number));
            const Sample s = timed([&] { list->SetStatus(effective); });
            check(tv->recordText(tv->recordByKey(number), QStringLiteral("Status")) ==
                      (effective ? QStringLiteral("有效") : QStringLiteral("作废")),
                  "the list shows the new status");
            return s;
        };
    };
    const Series voiding = bench::repeat(QStringLiteral("void (SetStatus)"), runs, status(false));
    const Series restoring =
        bench::repeat(QStringLiteral("restore (SetStatus)"), runs, status(true));
    const Series printed =
        bench::repeat(QStringLiteral("print count (RecordPrint + row)"), runs, [&](int i) {
            const int record = tv->visibleRecords().at(i * 3 + 10);
            const QString number = tv->recordText(record, QStringLiteral("ReceiptNO"));
            return timed([&] {
                RecordPrint(number);
                list->RefreshReceipt(number);
            });
        });
    // Others far down the list, deleted one by one.
    const Series deleting =
        bench::repeat(QStringLiteral("delete (DeleteReceiptBySelect)"), runs, [&](int i) {
            const int shown = tv->visibleRecordCount();
            tv->setFocusedRecord(tv->visibleRecords().at(shown / 3 + i * 5));
            const Sample s = timed([&] { list->DeleteReceiptBySelect(); });
            check(tv->visibleRecordCount() == shown - 1, "the list drops the receipt");
            return s;
        });

    QString error;
    sqlite3* db = SharedConnection(&error);
    check(db, qPrintable(error));
    const Series floor = bench::repeat(QStringLiteral("floor: sqlite3 insert + commit"), runs,
                                       [&](int i) { return floorInsert(db, i); });

    std::printf("history list of %d receipts, encrypted database; first run, then median of %d; "
                "first show of the main window %.0f ms\n",
                listed, runs, show.wall);
    bench::Table table("receipts", QString::number(receipts));
    table.add({&save, &voiding, &restoring, &printed, &deleting}, &floor);
    table.addFloor(floor);
    table.print();
    std::printf("back to the list after the saves (its rows laid out): %.1f ms wall, %.1f ms "
                "CPU\n",
                back.wall, back.cpu);
    CloseSharedConnection();
    return 0;
}
