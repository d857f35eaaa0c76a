#include "support/TestSupport.h"

#include "app/AppGlobals.h"
#include "app/FileDialogHelper.h"
#include "app/MainFrm.h"
#include "app/ShellHelper.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

struct Fixture
{
    QString number;
    QDateTime issued;
    QString status;
    double total;
};

// Receipts on both sides of the day and month boundaries around today.
QList<Fixture> fixtures()
{
    const QDate today = QDate::currentDate();
    const QDate first = QDate(today.year(), today.month(), 1);
    const QDate previousFirst = first.addMonths(-1);
    const QTime midnight(0, 0, 0);
    const QTime last(23, 59, 59);
    return {
        {"R01", QDateTime(today, midnight), "有效", 1000000},
        {"R02", QDateTime(today, last), "作废", 234567.5},
        {"R03", QDateTime(today.addDays(1), midnight), "有效", 10},
        {"R04", QDateTime(today.addDays(-1), last), "有效", 20},
        {"R05", QDateTime(first, midnight), "作废", 30},
        {"R06", QDateTime(first.addDays(-1), last), "有效", 40},
        {"R07", QDateTime(previousFirst, midnight), "有效", 50},
        {"R08", QDateTime(previousFirst.addDays(-1), last), "有效", 60},
    };
}

void insertFixtures()
{
    for (const Fixture& f : fixtures()) {
        if (!ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Total, "
                        "VoidDate) values (?, ?, ?, ?, ?)",
                        {f.status, f.number, DateTimeToText(f.issued), f.total,
                         f.status == "作废" ? QVariant("2020-01-01 00:00:00") : QVariant()}))
            qFatal("cannot insert the fixture");
        ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name) values (1, ?, "
                   "'成人', 'x')",
                   {f.number});
    }
}

QStringList listed(TfrmList* list)
{
    QStringList numbers;
    for (int record : list->view()->visibleRecords())
        numbers << list->view()->recordText(record, "ReceiptNO");
    return numbers;
}

struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmList* list = nullptr;

    explicit Desk(const QString& power = PowerSuper, int quick = 0, int status = 0)
    {
        CurrentUser = TUser{"1", "测试员", {}, power, "有效"};
        CurrentReceipt = TReceiptMain{};
        insertFixtures();
        WriteInteger("Main", "QuickSelect", quick);
        WriteInteger("Main", "ListStatus", status);
        main = std::make_unique<TfrmMain>();
        list = main->frmList;
        main->show();
        QCoreApplication::processEvents();
    }
    ~Desk()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }
    void select(const QString& number)
    {
        DataGridView* tv = list->view();
        for (int r = 0; r < tv->recordCount(); ++r) {
            if (tv->recordText(r, "ReceiptNO") == number) {
                tv->setFocusedRecord(r);
                emit tv->cellClicked(r, 1);
                return;
            }
        }
        qFatal("no such receipt in the list");
    }
};

} // namespace

class TestListFrm : public QObject
{
    Q_OBJECT

private slots:
    void quickSelectRanges_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("index");
        QTest::addColumn<QDate>("begin");
        QTest::addColumn<QDate>("end");
        QTest::newRow("today") << QDate(2024, 3, 15) << 1 << QDate(2024, 3, 15)
                               << QDate(2024, 3, 15);
        QTest::newRow("leap february")
            << QDate(2024, 2, 10) << 2 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        QTest::newRow("plain february")
            << QDate(2023, 2, 28) << 2 << QDate(2023, 2, 1) << QDate(2023, 2, 28);
        QTest::newRow("last month in january")
            << QDate(2024, 1, 31) << 3 << QDate(2023, 12, 1) << QDate(2023, 12, 31);
        QTest::newRow("last month in march")
            << QDate(2024, 3, 31) << 3 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    }
    void quickSelectRanges()
    {
        QFETCH(QDate, today);
        QFETCH(int, index);
        QFETCH(QDate, begin);
        QFETCH(QDate, end);
        QDate b, e;
        QVERIFY(QuickSelectRange(index, today, &b, &e));
        QCOMPARE(b, begin);
        QCOMPARE(e, end);
        QVERIFY(!QuickSelectRange(0, today, &b, &e));
        QVERIFY(!QuickSelectRange(7, today, &b, &e));
    }

    void filtersListExactlyTheirReceipts_data()
    {
        QTest::addColumn<int>("quick");
        QTest::addColumn<int>("status");
        for (int quick = 0; quick < 4; ++quick)
            for (int status = 0; status < 3; ++status)
                QTest::newRow(qPrintable(QString("quick %1 status %2").arg(quick).arg(status)))
                    << quick << status;
    }
    void filtersListExactlyTheirReceipts()
    {
        QFETCH(int, quick);
        QFETCH(int, status);
        Desk desk(PowerSuper, quick, status);
        const QDate today = QDate::currentDate();
        const QDate lastMonth = QDate(today.year(), today.month(), 1).addMonths(-1);
        QStringList expected;
        for (const Fixture& f : fixtures()) {
            const QDate d = f.issued.date();
            const bool inDates =
                quick == 0 || (quick == 1 && d == today) ||
                (quick == 2 && d.year() == today.year() && d.month() == today.month()) ||
                (quick == 3 && d.year() == lastMonth.year() && d.month() == lastMonth.month());
            const bool inStatus = status == 0 || (status == 1 && f.status == "有效") ||
                                  (status == 2 && f.status == "作废");
            if (inDates && inStatus)
                expected.prepend(f.number); // newest id first
        }
        QCOMPARE(desk.list->cbbQuickSelect->currentIndex(), quick);
        QCOMPARE(desk.list->cbbStatus->currentIndex(), status);
        QCOMPARE(listed(desk.list), expected);
        QCOMPARE(desk.list->dtpBeginDate->isEnabled(), quick != 0);
    }

    void userChangesAreRememberedAcrossStarts()
    {
        Desk desk;
        desk.list->cbbStatus->setCurrentIndex(2);
        emit desk.list->cbbStatus->activated(2);
        desk.list->cbbQuickSelect->setCurrentIndex(1);
        emit desk.list->cbbQuickSelect->activated(1);
        QCOMPARE(ReadInteger("Main", "ListStatus", -1), 2);
        QCOMPARE(ReadInteger("Main", "QuickSelect", -1), 1);
        QCOMPARE(listed(desk.list), QStringList{"R02"});
        QCOMPARE(CurrentReceipt.BeginDate, DateToText(QDate::currentDate()) + " 00:00:00");
        QCOMPARE(CurrentReceipt.EndDate, DateToText(QDate::currentDate()) + " 23:59:59");

        desk.main.reset();
        TfrmMain again;
        again.show();
        QCoreApplication::processEvents();
        QCOMPARE(again.frmList->cbbStatus->currentIndex(), 2);
        QCOMPARE(again.frmList->cbbQuickSelect->currentIndex(), 1);
        QCOMPARE(again.frmList->dtpBeginDate->date(), QDate::currentDate());
        QCOMPARE(listed(again.frmList), QStringList{"R02"});
    }

    void storedStatusOutOfRangeListsNothing()
    {
        Desk desk(PowerSuper, 0, 7);
        QCOMPARE(desk.list->cbbStatus->currentIndex(), -1);
        QCOMPARE(listed(desk.list), QStringList());
    }

    void footerSumsTotal()
    {
        Desk desk(PowerSuper, 1, 0); // today: R01 and R02
        DataGridView* tv = desk.list->view();
        QCOMPARE(tv->footerText(tv->columnIndex("Total")), QStringLiteral("1,234,567.50"));
        QCOMPARE(tv->columnCount(), 25);
        QCOMPARE(tv->column(24).caption, QStringLiteral("作废时间"));
        QCOMPARE(tv->rowHeight(), 35);
        QCOMPARE(tv->keyField(), QStringLiteral("ReceiptNO"));
    }

    void voidStatusDrawnRed()
    {
        Desk desk;
        DataGridView* tv = desk.list->view();
        const int statusColumn = tv->columnIndex("Status");
        auto colourOf = [tv, statusColumn](const QString& number) {
            for (int r = 0; r < tv->recordCount(); ++r) {
                if (tv->recordText(r, "ReceiptNO") != number)
                    continue;
                CustomDrawCell cell;
                cell.view = tv;
                cell.record = r;
                cell.column = statusColumn;
                cell.text = tv->displayText(r, statusColumn);
                cell.textColor = Qt::black;
                tv->customDrawCell()(cell);
                return cell.textColor;
            }
            return QColor();
        };
        QCOMPARE(colourOf("R02"), QColor(Qt::red));
        QCOMPARE(colourOf("R01"), QColor(Qt::black));
        tv->setCaption(statusColumn, "单据状态");
        QCOMPARE(colourOf("R02"), QColor(Qt::black));
    }

    void voidAndRestore()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.list->SetStatus(false);
        QCOMPARE(dialogs.lastText(), QStringLiteral("请先选择单据"));

        desk.select("R03");
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("R03"));
        desk.list->PopupClick(1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功，作废单据不允许打印"));
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Done);
        DbQuery q;
        QVERIFY(GetQuery(q, "select Status, VoidDate from tb_ReceiptMain where ReceiptNO = 'R03'"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("作废"));
        QVERIFY(TextToDateTime(q.text(0, "VoidDate")).secsTo(QDateTime::currentDateTime()) < 5);
        // The list was re-read.
        DataGridView* tv = desk.list->view();
        for (int r = 0; r < tv->recordCount(); ++r)
            if (tv->recordText(r, "ReceiptNO") == "R03")
                QCOMPARE(tv->recordText(r, "Status"), QStringLiteral("作废"));

        desk.list->PopupClick(2);
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功"));
        QVERIFY(GetQuery(q, "select Status, VoidDate from tb_ReceiptMain where ReceiptNO = 'R03'"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("有效"));
        QVERIFY(q.value(0, "VoidDate").isNull());

        // A receipt that is gone changes nothing and says nothing.
        const int shown = dialogs.shown.size();
        CurrentReceipt.ReceiptNO = "nope";
        desk.list->SetStatus(false);
        QCOMPARE(dialogs.shown.size(), shown);
    }

    void deleteSelected_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("administrator, yes") << "管理员" << true << true;
        QTest::newRow("administrator, no") << "管理员" << false << false;
        QTest::newRow("ordinary user") << "普通用户" << true << false;
    }
    void deleteSelected()
    {
        QFETCH(QString, power);
        QFETCH(bool, answer);
        QFETCH(bool, deleted);
        Desk desk(power);
        DialogRecorder dialogs;
        dialogs.answers = {answer};
        desk.select("R04");
        desk.list->PopupClick(6);
        if (power == PowerNormal) {
            QCOMPARE(dialogs.lastText(), QStringLiteral("只有管理员权限才能删除单据"));
        } else {
            QCOMPARE(dialogs.shown.first().text,
                     QStringLiteral("确定要删除吗？\r\r选【是】继续删除，选【否】取消操作"));
        }
        QCOMPARE(listed(desk.list).contains("R04"), !deleted);
        QCOMPARE(listed(desk.list).size(), deleted ? 7 : 8);
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain where ReceiptNO = 'R04'"),
                 QStringList{deleted ? "0" : "1"});
        QCOMPARE(GetList("select count(*) from tb_ReceiptDetail where ReceiptNO = 'R04'"),
                 QStringList{deleted ? "0" : "1"});
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain"), QStringList{deleted ? "7" : "8"});
    }

    void deleteAll()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        dialogs.answers = {true};
        desk.list->PopupClick(7);
        QCOMPARE(
            dialogs.shown.first().text,
            QStringLiteral("将删除全部单据，删除后不能恢复\r\r选【是】继续删除，选【否】取消操作"));
        QCOMPARE(desk.list->view()->recordCount(), 0);
        QCOMPARE(GetList("select (select count(*) from tb_ReceiptMain) + "
                         "(select count(*) from tb_ReceiptDetail)"),
                 QStringList{"0"});
    }

    void failedDeleteKeepsTheRows()
    {
        Desk desk(PowerAdmin);
        // The file cannot be written: the rows stay on screen as they stay on disk.
        QCOMPARE(ExecAffected("create trigger no_delete before delete on tb_ReceiptDetail "
                              "begin select raise(abort, 'locked'); end"),
                 0);
        DialogRecorder dialogs;
        dialogs.answers = {true, true};
        desk.select("R01");
        desk.list->PopupClick(6);
        desk.list->PopupClick(7);
        QCOMPARE(dialogs.errors(), 2);
        QCOMPARE(listed(desk.list).size(), 8);
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain"), QStringList{"8"});
    }

    void doubleClickOpensTheEditor()
    {
        {
            Desk desk(PowerNormal);
            DialogRecorder dialogs;
            desk.select("R01");
            emit desk.list->view()->cellDoubleClicked(0, 1);
            QCOMPARE(dialogs.lastText(), QStringLiteral("只有管理员权限才能修改单据"));
            QVERIFY(!desk.main->frmEdit->isEditing());
            QCOMPARE(desk.main->PageControl1->currentIndex(), 0);
        }
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.select("R06");
        emit desk.list->view()->cellDoubleClicked(0, 1);
        QVERIFY(desk.main->frmEdit->isEditing());
        QCOMPARE(desk.main->PageControl1->currentIndex(), 1);
        QCOMPARE(desk.main->frmEdit->edtReceiptNo->text(), QStringLiteral("R06"));
    }

    void exportProposesTheCaption()
    {
        Desk desk;
        QStringList opened;
        SetShellHandler([&opened](const QString& target) { opened << target; });
        const QString path = desk.home.path() + "/list.xlsx";
        SetNextFileName(path);
        desk.list->btnExport->click();
        SetShellHandler({});
        QVERIFY(LastFileDialogRequest().proposedPath.startsWith(
            "历史记录（导出日期" + QDate::currentDate().toString("yyyy-MM-dd") + "）.xls"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(opened, QStringList{path});
    }
};

QTEST_MAIN(TestListFrm)
#include "tst_listfrm.moc"
