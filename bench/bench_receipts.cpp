// The front desk's two waits: saving a receipt with eight guest lines, and the
// main window's first show with the history list over many receipts. Both on an
// encrypted database, through the real windows (offscreen).
//
//   QT_QPA_PLATFORM=offscreen bench_receipts [saves] [receipts]

#include "app/AppGlobals.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/DataGridView.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/DialogHelper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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
        return false;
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
    std::printf("the same save with the history list re-reading %d receipts: median %.1f ms\n",
                main.frmList->view()->recordCount(), median(bigSaveMs));
    return 0;
}
