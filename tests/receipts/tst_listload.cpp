// The history list read in the background: the main window shows at once, the
// rows arrive in pages, the footer is right from the first page, and a new
// filter, closing the window or logging out while rows arrive is safe.
//
// TABIRO_LIST_SYNC_MS=0 sends every list to the reader thread, so that a few
// tens of thousands of receipts cover several pages.

#include "support/TestSupport.h"
#include "support/TypeText.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/SessionHelper.h"
#include "app/SystemHelper.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "grids/GridLoader.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Three pages and a half of receipts; every eighth is void, amounts vary.
constexpr int kReceipts = 35000;

void insertReceipts()
{
    QVERIFY(ExecSQL(QStringLiteral(
        "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Total, MainName)\n"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)\n"
        "select case when i % 8 = 0 then '作废' else '有效' end, printf('L%06d', i), "
        "datetime('2024-01-01 08:00:00', '+' || i || ' minutes'), 100 + (i % 97) * 10.25, "
        "'游客' || i from n")
                        .arg(kReceipts)));
}

// The list's receipts as a full read on the shared connection gives them.
QStringList expectedNumbers(const QString& status)
{
    return status.isEmpty()
               ? GetList("select ReceiptNO from tb_ReceiptMain order by id desc")
               : GetList("select ReceiptNO from tb_ReceiptMain where Status = ? order by id desc",
                         {status});
}

// The footer of a view bound the old way, all rows read at once.
QString expectedFooter(const QString& status)
{
    DataGridView reference(QStringLiteral("reference"));
    DesignListView(&reference);
    DbQuery query;
    if (status.isEmpty())
        BindcxGrid(&reference, query, "select * from tb_ReceiptMain where 1 = 1");
    else
        BindcxGrid(&reference, query, "select * from tb_ReceiptMain where Status = ?", {status});
    return reference.footerText(reference.columnIndex("Total"));
}

QStringList shownNumbers(TfrmList* list)
{
    QStringList numbers;
    for (const int record : list->view()->visibleRecords())
        numbers << list->view()->recordText(record, "ReceiptNO");
    return numbers;
}

QString footer(TfrmList* list)
{
    return list->view()->footerText(list->view()->columnIndex("Total"));
}

// Another program that takes the whole database: readers wait for it. Opened
// beforehand, so that taking the lock is immediate.
class ExclusiveLock
{
public:
    explicit ExclusiveLock(const QString& path)
    {
        QString error;
        m_db = OpenDatabaseFile(path, DatabaseKey(), &error);
        if (!m_db)
            qFatal("cannot open the database: %s", qPrintable(error));
    }
    ~ExclusiveLock()
    {
        release();
        sqlite3_close_v2(m_db);
    }
    void take()
    {
        if (sqlite3_exec(m_db, "begin exclusive", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("cannot lock the database: %s", sqlite3_errmsg(m_db));
    }
    void release()
    {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
};

// Picks an item of a combo box from its popup with the mouse.
void chooseInCombo(QComboBox* box, int index)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView* popup = box->view();
    QTRY_VERIFY(popup->isVisible());
    const QRect item = popup->visualRect(popup->model()->index(index, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(box->currentIndex(), index);
}

// Reader threads of the process that are still running (they are named).
int readerThreads()
{
    int readers = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "tabiro-reader")
            ++readers;
    }
    return readers;
}

struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmList* list = nullptr;

    explicit Desk(int status = 0)
    {
        CurrentUser = TUser{"1", "测试员", {}, PowerSuper, "有效"};
        CurrentReceipt = TReceiptMain{};
        insertReceipts();
        WriteInteger("Main", "ListStatus", status);
        CloseSharedConnection();
    }
    // Shows the main window; no event is handled yet, so the list is still
    // arriving when this returns.
    void show()
    {
        main = std::make_unique<TfrmMain>();
        list = main->frmList;
        main->resize(1024, 700);
        main->show();
    }
    // The receipt number's cell of `number`'s row.
    QModelIndex cellOf(const char* number) const
    {
        DataGridView* tv = list->view();
        return list->grid()->model()->indexOfRecord(tv->recordByKey(number)).siblingAtColumn(
            tv->columnIndex("ReceiptNO"));
    }
    // Clicks `number`'s row, scrolled into view as the clerk would, and
    // answers where the click went.
    QPoint clickRow(const char* number) const
    {
        DataGridTree* rows = list->grid()->tree();
        const QModelIndex cell = cellOf(number);
        rows->scrollTo(cell);
        const QPoint at = rows->visualRect(cell).center();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
        return at;
    }
    void waitLoaded()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!list->loader()->isLoading(), 30000);
    }
    ~Desk()
    {
        main.reset();
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }
};

} // namespace

class TestListLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TABIRO_LIST_SYNC_MS", "0"); }
    // A test that gives the list another budget has it taken back here, so that a
    // failing check cannot leave it to the next test.
    void cleanup() { qputenv("TABIRO_LIST_SYNC_MS", "0"); }

    // Page by page the grid grows in the list's order; the footer shows the sum
    // over every row from the first page on; at the end rows and footer are
    // those of a full read, and the busy label is gone.
    void pagesAddUpToAFullRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("all states") << 0;
        QTest::newRow("valid") << 1;
        QTest::newRow("void") << 2;
    }
    void pagesAddUpToAFullRead()
    {
        QFETCH(int, status);
        Desk desk(status);
        const QString statusText = QStringList{"", "有效", "作废"}.at(status);
        const QStringList numbers = expectedNumbers(statusText);
        const QString sum = expectedFooter(statusText);

        struct Seen
        {
            int shown;
            int modelRows;
            QString footer;
            bool labelVisible;
        };
        QList<Seen> seen;
        int widest = 0; // the window's least width while the progress shows
        desk.show();
        QVERIFY(desk.list->loader()->isLoading());
        QCOMPARE(desk.list->view()->recordCount(), 0);
        connect(desk.list->loader(), &GridLoader::progress, this, [&](int loaded, int expected) {
            if (loaded > 0 && loaded < expected)
                seen.append({desk.list->view()->visibleRecordCount(),
                             desk.list->grid()->model()->rowCount(), footer(desk.list),
                             desk.list->lblLoading->isVisibleTo(desk.list)});
            widest = std::max(widest, desk.main->minimumSizeHint().width());
        });
        desk.waitLoaded();
        // The progress text does not widen the window beyond a small screen.
        QVERIFY2(widest > 0 && widest <= 1024, qPrintable(QString::number(widest)));

        // Every page but the last one was seen before the read ended.
        QCOMPARE(seen.size(), (int(numbers.size()) - 1) / GridLoader::kPageRows);
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i].shown, (i + 1) * GridLoader::kPageRows);
            QCOMPARE(seen[i].modelRows, seen[i].shown);
            QCOMPARE(seen[i].footer, sum);
            QVERIFY(seen[i].labelVisible);
        }
        QCOMPARE(shownNumbers(desk.list), numbers);
        QCOMPARE(desk.list->grid()->model()->rowCount(), int(numbers.size()));
        QCOMPARE(footer(desk.list), sum);
        QVERIFY(!desk.list->lblLoading->isVisibleTo(desk.list));
        QVERIFY(!desk.list->view()->isLoading());
    }

    // While another program holds the database no row arrives. The clerk
    // picks void receipts through the status box's popup, changes the mind to
    // valid ones while that read still waits, and types in the editor
    // meanwhile. In the end exactly the valid receipts are listed.
    void statusChangeWhileLoadingListsTheNewChoiceOnly()
    {
        Desk desk(0);
        DialogRecorder dialogs;
        const QStringList valid = expectedNumbers("有效");
        const QString sum = expectedFooter("有效");
        ExclusiveLock lock(desk.home.dbPath());
        desk.show();
        QVERIFY(QTest::qWaitForWindowExposed(desk.main.get()));
        desk.waitLoaded();
        // The editor's tab once, so that it has read its lists.
        desk.main->PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        desk.main->PageControl1->setCurrentIndex(0);

        lock.take();
        chooseInCombo(desk.list->cbbStatus, 2);
        QCOMPARE(ReadInteger("Main", "ListStatus", -1), 2);
        QVERIFY(desk.list->loader()->isLoading());
        QCOMPARE(desk.list->view()->recordCount(), 0);
        QVERIFY(desk.list->lblLoading->isVisible());
        QVERIFY(desk.list->lblLoading->text().startsWith(QStringLiteral("正在读取…")));
        QCOMPARE(footer(desk.list), QString()); // not known yet

        chooseInCombo(desk.list->cbbStatus, 1);
        QCOMPARE(ReadInteger("Main", "ListStatus", -1), 1);
        QVERIFY(desk.list->loader()->isLoading());

        // The editor takes typing while the list waits.
        desk.main->PageControl1->setCurrentIndex(1);
        QLineEdit* name = child<QLineEdit>(desk.main->frmEdit, "edtMainName");
        name->setFocus();
        typeText(name, QStringLiteral("王五"));
        QCOMPARE(name->text(), QStringLiteral("王五"));
        desk.main->PageControl1->setCurrentIndex(0);
        QVERIFY(desk.list->loader()->isLoading());

        lock.release();
        desk.waitLoaded();
        QCOMPARE(shownNumbers(desk.list), valid);
        QCOMPARE(footer(desk.list), sum);
        QVERIFY(!desk.list->lblLoading->isVisible());
        QCOMPARE(dialogs.errors(), 0);
    }

    // The receipt that was current is current again after a re-read, once the
    // page that holds it has arrived; until then no receipt is current.
    void currentReceiptComesBackWithItsPage()
    {
        Desk desk(0);
        desk.show();
        desk.waitLoaded();
        // The oldest receipt, at the very end of the list: the last page.
        desk.clickRow("L000001"); // as the scroll bar dragged to the bottom
        QCOMPARE(desk.list->SelectedReceiptNO(), QStringLiteral("L000001"));
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("L000001"));

        QStringList currentWhileLoading;
        connect(desk.list->loader(), &GridLoader::progress, this, [&](int loaded, int expected) {
            if (loaded > 0 && loaded < expected)
                currentWhileLoading << desk.list->SelectedReceiptNO();
        });
        chooseInCombo(desk.list->cbbStatus, 1); // valid ones: L000001 stays listed
        desk.waitLoaded();
        QVERIFY(!currentWhileLoading.isEmpty());
        for (const QString& number : currentWhileLoading)
            QCOMPARE(number, QString());
        QCOMPARE(desk.list->SelectedReceiptNO(), QStringLiteral("L000001"));
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("L000001"));
        const QModelIndex current = desk.list->grid()->tree()->currentIndex();
        QCOMPARE(desk.list->grid()->model()->record(current),
                 desk.list->view()->recordByKey("L000001"));
    }

    // Voiding a receipt while the list is being read again: the read stops so
    // that the write need not wait for it, and the list is then read whole,
    // with the receipt shown void.
    void voidWhileLoadingReadsTheListAgain()
    {
        Desk desk(0);
        desk.show();
        desk.waitLoaded();
        DataGridView* tv = desk.list->view();
        desk.clickRow("L035000");
        QCOMPARE(desk.list->SelectedReceiptNO(), QStringLiteral("L035000"));

        DialogRecorder dialogs;
        dialogs.answers = {true};
        // Once the receipt is back (with the first page), while later pages are
        // still to come.
        bool voided = false;
        connect(desk.list->loader(), &GridLoader::progress, this, [&](int loaded, int expected) {
            if (voided || loaded >= expected ||
                desk.list->SelectedReceiptNO() != QStringLiteral("L035000"))
                return;
            voided = true;
            QVERIFY(desk.list->loader()->isLoading());
            desk.list->findChild<QAction*>("miSetVoid")->trigger();
        });
        desk.main->findChild<QAction*>("actRefresh")->trigger(); // F5
        QVERIFY(desk.list->loader()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(voided, 30000);
        desk.waitLoaded();
        QCOMPARE(dialogs.errors(), 0);
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功，作废单据不允许打印"));
        QCOMPARE(GetList("select Status from tb_ReceiptMain where ReceiptNO = 'L035000'"),
                 QStringList{"作废"});
        QCOMPARE(tv->visibleRecordCount(), kReceipts);
        QCOMPARE(tv->recordText(tv->recordByKey("L035000"), "Status"), QStringLiteral("作废"));
    }

    // An edit refused because another desk deleted the receipt meanwhile: the
    // read stopped for it goes on, and the list ends whole, not cut off.
    void refusedEditWhileLoadingReadsTheListAgain()
    {
        Desk desk(0);
        desk.show();
        desk.waitLoaded();
        DataGridTree* rows = desk.list->grid()->tree();
        DataGridView* tv = desk.list->view();
        const QPoint at = desk.clickRow("L035000");
        QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, at);
        TfrmEdit* editor = desk.main->frmEdit;
        QVERIFY(editor->isEditing());
        editor->edtMainName->setFocus();
        QTest::keyClicks(editor->edtMainName, "X");
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where ReceiptNO = 'L035000';\r\n"
                           "delete from tb_ReceiptDetail where ReceiptNO = 'L035000'"));

        DialogRecorder dialogs;
        bool saved = false;
        connect(desk.list->loader(), &GridLoader::progress, this, [&](int loaded, int expected) {
            if (saved || loaded >= expected)
                return;
            saved = true;
            QTest::mouseClick(editor->btnEdit, Qt::LeftButton);
        });
        desk.main->findChild<QAction*>("actRefresh")->trigger(); // F5
        QVERIFY(desk.list->loader()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(saved, 30000);
        desk.waitLoaded();
        QCOMPARE(dialogs.count(DialogKind::Notice), 1); // the refusal
        QCOMPARE(tv->visibleRecordCount(), kReceipts - 1);
        QCOMPARE(tv->recordByKey("L035000"), -1);
    }

    // With the list sorted by amount (a click on the column's header), rows of
    // a re-read are shown in that order while they arrive, and at the end the
    // list is exactly the full read sorted the same way.
    void sortedListStaysSortedWhileRowsArrive()
    {
        Desk desk(0);
        desk.show();
        QVERIFY(QTest::qWaitForWindowExposed(desk.main.get()));
        desk.waitLoaded();
        DataGridView* tv = desk.list->view();
        const int total = tv->columnIndex("Total");
        QHeaderView* header = desk.list->grid()->tree()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(total) +
                                     header->sectionSize(total) / 2,
                                 header->height() / 2));
        QCOMPARE(tv->sortOrder(total), std::optional(Qt::AscendingOrder));
        // The oldest receipt current: it comes with the last rows of a re-read.
        desk.clickRow("L000001");
        QCOMPARE(desk.list->SelectedReceiptNO(), QStringLiteral("L000001"));

        DataGridView reference(QStringLiteral("reference"));
        DesignListView(&reference);
        DbQuery query;
        BindcxGrid(&reference, query,
                   "select * from tb_ReceiptMain where Status = '有效' order by id desc");
        reference.sortBy(total, Qt::AscendingOrder);
        QStringList expected;
        for (const int record : reference.visibleRecords())
            expected << reference.recordText(record, "ReceiptNO");

        struct Seen
        {
            int loaded;
            int shown;
            bool sorted;
        };
        QList<Seen> seen;
        connect(desk.list->loader(), &GridLoader::progress, this, [&](int loaded, int rowCount) {
            if (loaded == 0 || loaded >= rowCount)
                return;
            double previous = -1;
            bool sorted = true;
            for (const int record : tv->visibleRecords()) {
                const double amount = tv->recordValue(record, "Total").toDouble();
                sorted = sorted && amount >= previous;
                previous = amount;
            }
            seen.append({loaded, tv->visibleRecordCount(), sorted});
        });
        chooseInCombo(desk.list->cbbStatus, 1);
        desk.waitLoaded();
        QCOMPARE(seen.size(), 3); // 10,000, 20,000 and 30,000 of 30,625
        for (const Seen& s : seen) {
            QVERIFY(s.sorted);
            QVERIFY(s.shown > 0 && s.shown <= s.loaded);
        }
        QCOMPARE(shownNumbers(desk.list), expected);
        QCOMPARE(footer(desk.list), reference.footerText(total));
        QCOMPARE(tv->sortOrder(total), std::optional(Qt::AscendingOrder));
        QCOMPARE(desk.list->SelectedReceiptNO(), QStringLiteral("L000001"));
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("L000001"));
    }

    // Logged in through the login window with the keys; while the list is
    // still waiting for the database the main window is closed, or the user is
    // sent back to the login window. The window and its reader go, no thread is
    // left behind, and a second login lists every receipt.
    void closingOrLoggingOutWhileLoading_data()
    {
        QTest::addColumn<bool>("logOut");
        QTest::newRow("close the main window") << false;
        QTest::newRow("return to login") << true;
    }
    void closingOrLoggingOutWhileLoading()
    {
        QFETCH(bool, logOut);
        Desk desk(0);
        DialogRecorder dialogs;
        CurrentUser = TUser{};
        WriteString("Main", "LastLogin", "超级管理员");

        const auto answerLogin = [] {
            auto* login = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
            if (!login)
                return false;
            QLineEdit* password = child<QLineEdit>(login, "edtPassword");
            password->setFocus();
            QTest::keyClick(password, Qt::Key_Return);
            return true;
        };
        ExclusiveLock lock(desk.home.dbPath());
        QTimer::singleShot(0, [&] {
            if (!answerLogin())
                qFatal("no login window");
        });
        QVERIFY(LoginAndOpenMainWindow());
        QPointer<TfrmMain> main = frmMain;
        QVERIFY(main && main->isVisible());
        QPointer<GridLoader> loader = main->frmList->loader();
        lock.take();
        QVERIFY(loader->isLoading());
        QTRY_COMPARE(readerThreads(), 1); // named by the thread itself once it runs
        QCOMPARE(CurrentUser.Power, PowerSuper);

        // The reader waits for the lock; the window goes while it does. The lock
        // is let go from another thread, since going waits for the reader.
        std::thread releaser([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.release();
        });
        if (logOut) {
            bool loggedInAgain = false;
            QTimer poll;
            poll.setInterval(20);
            poll.callOnTimeout([&] {
                if (!loggedInAgain && answerLogin()) {
                    loggedInAgain = true;
                    poll.stop();
                }
            });
            poll.start();
            ReturnToLogin();
            QTRY_VERIFY_WITH_TIMEOUT(loggedInAgain, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(frmMain && frmMain != main.data() && frmMain->isVisible(),
                                     30000);
            QVERIFY(!main);
            QVERIFY(!loader);
            TfrmList* list = frmMain->frmList;
            QTRY_VERIFY_WITH_TIMEOUT(!list->loader()->isLoading(), 30000);
            QCOMPARE(list->view()->recordCount(), kReceipts);
            QCOMPARE(footer(list), expectedFooter(QString()));
            delete frmMain;
        } else {
            main->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!main);
            QVERIFY(!loader);
        }
        releaser.join();
        QVERIFY(!frmMain);
        // Joined; the system thread ends a moment after it has said so.
        QTRY_COMPARE_WITH_TIMEOUT(readerThreads(), 0, 2000);
        QCOMPARE(dialogs.errors(), 0);
    }

    // A list that is read within the budget is bound at once, as before: no
    // reader, no busy label.
    void shortListIsBoundAtOnce()
    {
        qputenv("TABIRO_LIST_SYNC_MS", "60000");
        Desk desk(0);
        desk.show();
        QVERIFY(!desk.list->loader()->isLoading());
        QCOMPARE(desk.list->view()->recordCount(), kReceipts);
        QVERIFY(!desk.list->lblLoading->isVisibleTo(desk.list));
        QCOMPARE(footer(desk.list), expectedFooter(QString()));
    }
};

QTEST_MAIN(TestListLoad)
#include "tst_listload.moc"
