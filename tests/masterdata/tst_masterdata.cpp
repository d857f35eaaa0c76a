/*
 * Drives the tours, name-list and guest windows through a real main window and compares the
 * outcome with the database. Desk builds a new test home, signs in a user and opens the main
 * window; the tests then fill controls by object name, click, and read back the message label, the
 * table rows and often the receipt editor. DialogRecorder answers the questions a window asks and
 * keeps their texts. Data must be inserted before the window that lists it is opened. The globals
 * CurrentUser and CurrentReceipt are shared by all tests, so both are reset after use.
 */
#include "support/TestSupport.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "ui/ImageButton.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "masterdata/BaseDataFrm.h"
#include "masterdata/GuestFrm.h"
#include "masterdata/PaytypeFrm.h"
#include "masterdata/RemarkFrm.h"
#include "masterdata/ToursFrm.h"
#include "receipts/EditFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The signed-in application that the window tests run against. Being a local of the test, it is
// torn down even when a failing check returns early.
struct Desk
{
    // Declared before main on purpose: members are destroyed in reverse order, so the windows go
    // away while the test home still exists.
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    // `fixture` fills the new database before the windows read it.
    explicit Desk(const std::function<void()>& fixture = {})
    {
        // Runs after home is constructed and before the main window is, so the fixture has a
        // database to write to and the editor finds the rows on its first load.
        if (fixture)
            fixture();
        // A global, set before the main window is constructed so that the window never runs
        // without a user.
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        main = std::make_unique<TfrmMain>();
        main->show();
        main->PageControl1->setCurrentIndex(1); // the editor runs its show step
        QCoreApplication::processEvents();
    }
    // The body runs before the members are destroyed, so main is still alive when the user is
    // cleared.
    ~Desk() { CurrentUser = TUser{}; }
};

// The windows report their results in a label of the same object name, so one helper reads the
// outcome for tours, name lists and guests.
QString message(QWidget* window)
{
    return child<QLabel>(window, "lblMsg")->text();
}

// Presses the button by calling click() rather than at a mouse position, so the result does not
// depend on the window's layout or on what covers it.
void click(QWidget* window, const char* button)
{
    child<ImageButton>(window, button)->click();
}

// Selects with a real mouse click on the cell in column 2, since column 1 is hidden in the tours
// grid and a hidden cell has no area to hit. The row counts from 0 and must be scrolled into view,
// because the click lands on the viewport.
void selectRow(QTableWidget* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// The row of a guest in the guests window's grid, as shown.
QPoint guestRow(TfrmGuest* w, const QString& name)
{
    // The record number is turned into a model index, then moved to the Name column, whose visible
    // rectangle gives the point. The first record with the name wins, so tests use distinct names.
    // The point is valid only until the list is reloaded or scrolled.
    DataGridView* tv = w->view();
    for (int r = 0; r < tv->recordCount(); ++r) {
        if (tv->recordText(r, "Name") == name)
            return w->grid()
                ->tree()
                ->visualRect(w->grid()->model()->indexOfRecord(r).siblingAtColumn(
                    tv->columnIndex("Name")))
                .center();
    }
    // Ends the run, as there is no point that could be returned for a guest that is not listed.
    qFatal("no such guest shown");
}

// Callers join several fields with '|' in the SQL, so that one list comparison covers a whole row.
QStringList column(const QString& sql)
{
    return GetList(sql);
}

} // namespace

// Each slot is a separate test with its own Desk or TestHome, so none relies on rows left by
// another. The tests run on the GUI thread and reach the controls directly.
class TestMasterData : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        // Qt Test calls cleanup() after every test function, also after one that failed.
        // CurrentUser needs no line here, as Desk's destructor resets it.
        CurrentReceipt = TReceiptMain{};
    }

    // Adds a route through the form, then tries the same name again with other spacing and with an
    // apostrophe in it.
    void toursAddAndRefuseDuplicates()
    {
        Desk desk;
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmTours>();
        QCOMPARE(w->windowTitle(), QStringLiteral("旅游路线"));
        // Nothing is selected yet, so there is no row that these two buttons could act on.
        QVERIFY(!child<ImageButton>(w, "btnEdit")->isEnabled());
        QVERIFY(!child<ImageButton>(w, "btnDelete")->isEnabled());
        QVERIFY(child<ImageButton>(w, "btnAdd")->isDefault());

        // The surrounding blanks are deliberate: the stored row below shows that the destination
        // and the remark are trimmed while the bus stop keeps its blanks.
        child<QLineEdit>(w, "edtDestination")->setText("  黄山二日游 ");
        child<QDateEdit>(w, "dtpStartDate_Date")->setDate(QDate(2018, 5, 20));
        child<QTimeEdit>(w, "dtpStartDate_Time")->setTime(QTime(9, 5, 0));
        child<QLineEdit>(w, "edtBus")->setText(" 东站 ");
        auto* adult = child<QLineEdit>(w, "edtAdultPrice");
        adult->clear();
        adult->setFocus();
        // Typed key by key, because setText() would bypass what the field does with input. The
        // point is not accepted, so 12.5 arrives as 125.
        QTest::keyClicks(adult, "12.5");
        QCOMPARE(adult->text(), QStringLiteral("125"));
        child<QComboBox>(w, "cbbRemark")->setEditText(" 含门票 ");
        click(w, "btnAdd");
        QCOMPARE(message(w), QStringLiteral("提示: 增加成功"));
        // The child price was never filled in and is stored as 0. Date and time come from two
        // controls and are joined into one text.
        QCOMPARE(column("select Destination || '|' || StartDate || '|' || Bus || '|' || "
                        "AdultPrice || '|' || ChildPrice || '|' || Remark from tb_Tours"),
                 QStringList{"黄山二日游|2018-05-20 09:05:00| 东站 |125|0|含门票"});
        QCOMPARE(child<QGroupBox>(w, "grpList")->title(), QStringLiteral("记录: 1"));
        // A successful add empties the text fields but leaves the date, so the next route can
        // start from the same day.
        QCOMPARE(child<QLineEdit>(w, "edtDestination")->text(), QString());
        QCOMPARE(adult->text(), QString());
        QCOMPARE(child<QDateEdit>(w, "dtpStartDate_Date")->date(), QDate(2018, 5, 20));
        // The editor lists the new route and shows its defaults.
        QCOMPARE(desk.main->frmEdit->cbbDestination->currentText(), QStringLiteral("黄山二日游"));
        QCOMPARE(desk.main->frmEdit->edtAdultPrice->text(), QStringLiteral("125"));

        // Trailing blanks must not make a second route: the name is compared after trimming, and
        // the message shows the trimmed form.
        child<QLineEdit>(w, "edtDestination")->setText("黄山二日游  ");
        click(w, "btnAdd");
        QCOMPARE(message(w), QStringLiteral("提示: 已存在 黄山二日游"));
        // The first round inserts the route and the second must find it, so the apostrophe has to
        // survive both the insert and the duplicate check.
        for (int i = 0; i < 2; ++i) {
            child<QLineEdit>(w, "edtDestination")->setText("O'Hare 一日游");
            click(w, "btnAdd");
        }
        QCOMPARE(message(w), QStringLiteral("提示: 已存在 O'Hare 一日游"));
        // Four attempts leave two rows: one for each distinct name.
        QCOMPARE(column("select count(*) from tb_Tours"), QStringList{"2"});
        // The route without prices makes the editor ask for whole numbers.
        QCOMPARE(dialogs.errors(), 0);
        for (const DialogRequest& r : dialogs.shown)
            QCOMPARE(r.text, QStringLiteral("单价和人数只允许填写整数"));
    }

    void toursRequireDestinationWithCurrentCaption()
    {
        Desk desk;
        // Changed before the tours window is opened. The message is put together from this
        // caption, so 请填写 is followed by 线路 instead of a fixed word.
        QVERIFY(ExecUpdate("update tb_Translate set Destination = '线路' where id = 2"));
        auto* w = desk.main->ShowWindow<TfrmTours>();
        click(w, "btnAdd");
        QCOMPARE(message(w), QStringLiteral("提示: 请填写线路"));
        // The empty destination is refused before anything is written.
        QCOMPARE(column("select count(*) from tb_Tours"), QStringList{"0"});
        // Image buttons keep their captions.
        QCOMPARE(child<ImageButton>(w, "btnAdd")->text(), QStringLiteral("增加"));
    }

    // Walks one window through select, edit, delete and delete all, with a refused question in
    // between.
    void toursSelectEditDelete()
    {
        Desk desk;
        QVERIFY(
            ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
                       "Remark) values ('A线', '2018-05-20 09:05:00', 'x', 1, 2, 'r'), "
                       "('B线', '2019-01-02 03:04:05', 'y', 3, 4, '')"));
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmTours>();
        auto* grid = child<QTableWidget>(w, "sg");
        QCOMPARE(grid->rowCount(), 2);
        // The hidden column is the reason selectRow() aims at column 2.
        QVERIFY(grid->isColumnHidden(1));
        // Column 0 shows a running number that starts at 1, so grid row 1 reads 2.
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("2"));
        selectRow(grid, 0);
        QCOMPARE(child<QLineEdit>(w, "edtDestination")->text(), QStringLiteral("A线"));
        // The single StartDate text is split again into the date control and the time control.
        QCOMPARE(child<QDateEdit>(w, "dtpStartDate_Date")->date(), QDate(2018, 5, 20));
        QCOMPARE(child<QTimeEdit>(w, "dtpStartDate_Time")->time(), QTime(9, 5, 0));
        QVERIFY(child<ImageButton>(w, "btnEdit")->isEnabled());

        // Renaming to an existing route is allowed.
        child<QLineEdit>(w, "edtDestination")->setText("B线");
        click(w, "btnEdit");
        QCOMPARE(message(w), QStringLiteral("提示: 修改成功"));
        // Both rows now carry the same name: the duplicate check applies to adding, not to
        // editing.
        QCOMPARE(column("select Destination from tb_Tours order by ID"),
                 QStringList({"B线", "B线"}));
        // An edit drops the selection, so the next action has to select a row again.
        QVERIFY(!child<ImageButton>(w, "btnEdit")->isEnabled());

        selectRow(grid, 1);
        // Queues the reply to the coming question; false stands for declining.
        dialogs.answers = {false};
        click(w, "btnDelete");
        QCOMPARE(dialogs.lastText(), QStringLiteral("删除后不能恢复，确定删除吗？"));
        QCOMPARE(column("select count(*) from tb_Tours"), QStringList{"2"});
        dialogs.answers = {true};
        // The row is not selected again here: declining the question left the selection in place.
        click(w, "btnDelete");
        QCOMPARE(message(w), QStringLiteral("提示: 删除成功"));
        QCOMPARE(column("select count(*) from tb_Tours"), QStringList{"1"});

        dialogs.answers = {true};
        click(w, "btnDeleteAll");
        // The question names the number of rows at stake, which is 1 after two inserts and one
        // deletion.
        QCOMPARE(dialogs.lastText(),
                 QStringLiteral("共 1 条数据将被删除。\r\r删除后不能恢复，确定全部删除吗？"));
        QCOMPARE(message(w), QStringLiteral("提示: 全部删除成功"));
        // The editor's route list is refreshed by the tours window, so it empties together with
        // the table.
        QCOMPARE(desk.main->frmEdit->cbbDestination->count(), 0);
        dialogs.answers = {true};
        // With the table already empty nothing can be deleted, and that is reported as a failure
        // in the label, not as an error dialog.
        click(w, "btnDeleteAll");
        QCOMPARE(message(w), QStringLiteral("提示: 全部删除失败"));
        QCOMPARE(dialogs.errors(), 0);
    }

    // Changing the tours keeps the route the editor shows: a new receipt takes
    // that tour's values again, a receipt being edited keeps its own, even when
    // its route is renamed away.
    void tourChangesKeepTheEditorsRoute()
    {
        Desk desk([] {
            // The lambda cannot use QVERIFY to stop the test, since that macro would only return
            // from the lambda. A failed insert therefore aborts the run.
            if (!ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                            "ChildPrice) values ('A线', '2018-05-20 09:05:00', 'a站', 10, 5), "
                            "('B线', '2019-01-02 03:04:05', 'b站', 20, 8)"))
                qFatal("cannot insert the tours");
        });
        TfrmEdit* e = desk.main->frmEdit;
        e->cbbDestination->setFocus();
        // A real key press, so the editor reacts as it does to a user's choice. It moves from the
        // first route to the second and takes over that tour's bus stop.
        QTest::keyClick(e->cbbDestination, Qt::Key_Down); // B线
        QCOMPARE(e->edtBus->text(), QStringLiteral("b站"));
        DialogRecorder dialogs;
        auto* tours = desk.main->ShowWindow<TfrmTours>();
        auto* grid = child<QTableWidget>(tours, "sg");
        selectRow(grid, 1); // B线
        child<QLineEdit>(tours, "edtBus")->setText("新站");
        // The editor is in new mode here, so after the reload it must still show B线 but with the
        // tour's new bus stop.
        click(tours, "btnEdit");
        QCOMPARE(e->cbbDestination->currentText(), QStringLiteral("B线"));
        QCOMPARE(e->edtBus->text(), QStringLiteral("新站"));

        // A stored receipt of route A线, being edited while A线 is renamed.
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, Destination, Bus, "
                           "AdultPrice) values ('有效', 'E1', 'A线', '原站', 12)"));
        // Has to be set before the two calls below, which take no receipt number as an argument.
        CurrentReceipt.ReceiptNO = "E1";
        e->BeginEdit();
        e->ShowReceipt();
        selectRow(grid, 0); // A线
        child<QLineEdit>(tours, "edtDestination")->setText("A线新");
        click(tours, "btnEdit");
        // No tour is called A线 any more, yet the receipt being edited keeps that text along with
        // its own bus stop and price.
        QCOMPARE(e->cbbDestination->currentText(), QStringLiteral("A线"));
        QCOMPARE(e->edtBus->text(), QStringLiteral("原站"));
        QCOMPARE(e->edtAdultPrice->text(), QStringLiteral("12"));
        // Saving must write the kept values back, neither the new route name nor the tour's bus
        // stop.
        QTest::mouseClick(e->btnEdit, Qt::LeftButton);
        QCOMPARE(GetList("select Destination || ':' || Bus from tb_ReceiptMain"),
                 QStringList{"A线:原站"});
        // Back in new mode the receipt's own route is gone from the list.
        QCOMPARE(e->cbbDestination->findText("A线"), -1);
    }

    // Covers both name-list windows: what they accept, what they refuse, and that the editor's two
    // combo boxes follow.
    void nameListsAddRefuseAndRefreshEditor()
    {
        Desk desk;
        DialogRecorder dialogs;
        auto* pay = desk.main->ShowWindow<TfrmPaytype>();
        QCOMPARE(pay->windowTitle(), QStringLiteral("收款方式"));
        // The header of column 2 repeats the window's caption, although the same kind of form
        // serves different lists.
        QCOMPARE(child<QTableWidget>(pay, "sg")->horizontalHeaderItem(2)->text(),
                 QStringLiteral("收款方式"));
        for (const char* name : {"现金", "微信", "O'Brien卡"}) {
            child<QLineEdit>(pay, "edtName")->setText(QString::fromUtf8(name));
            click(pay, "btnAdd");
            QCOMPARE(message(pay), QStringLiteral("提示: 增加成功"));
        }
        QCOMPARE(desk.main->frmEdit->cbbPaytype->count(), 3);
        // One name differs from its stored form only by blanks, the other holds an apostrophe;
        // both must be found as duplicates.
        for (const char* again : {" 现金 ", "O'Brien卡"}) {
            child<QLineEdit>(pay, "edtName")->setText(QString::fromUtf8(again));
            click(pay, "btnAdd");
            QCOMPARE(message(pay), "提示: 名称已存在 " + QString::fromUtf8(again).trimmed());
        }
        QCOMPARE(column("select count(*) from tb_Paytype"), QStringList{"3"});
        child<QLineEdit>(pay, "edtName")->clear();
        click(pay, "btnAdd");
        QCOMPARE(message(pay), QStringLiteral("提示: 请填写名称"));

        // This window uses the same object names as the other one. The helpers search inside the
        // window they are given, so the two do not mix.
        auto* remark = desk.main->ShowWindow<TfrmRemark>();
        child<QLineEdit>(remark, "edtName")->setText("已付定金");
        click(remark, "btnAdd");
        QCOMPARE(desk.main->frmEdit->cbbRemark->count(), 1);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Two windows of the same kind are open at once, each with a row selected, and an action in
    // one must not use the selection of the other.
    void nameListsKeepTheirOwnSelection()
    {
        Desk desk;
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信')"));
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values ('甲'), ('乙')"));
        DialogRecorder dialogs;
        auto* pay = desk.main->ShowWindow<TfrmPaytype>();
        auto* remark = desk.main->ShowWindow<TfrmRemark>();
        selectRow(child<QTableWidget>(pay, "sg"), 1);    // 现金 (ordered by name)
        selectRow(child<QTableWidget>(remark, "sg"), 0); // 乙
        dialogs.answers = {true, true};
        click(pay, "btnDelete");
        QCOMPARE(dialogs.shown.first().text,
                 QStringLiteral("确定要删除吗？\r\r选【是(Y)】继续删除，选【否(N)】取消操作"));
        child<QLineEdit>(remark, "edtName")->setText("丙");
        click(remark, "btnEdit");
        // 现金 was selected in one window and 乙 in the other. The deletion took only the first and
        // the edit renamed only the second, with both selections made before either action.
        QCOMPARE(column("select Name from tb_Paytype"), QStringList{"微信"});
        QCOMPARE(column("select Name from tb_Remark order by ID"), QStringList({"甲", "丙"}));
        QCOMPARE(desk.main->frmEdit->cbbPaytype->count(), 1);

        dialogs.answers = {true, true};
        click(pay, "btnDeleteAll");
        QCOMPARE(
            dialogs.lastText(),
            QStringLiteral("共 1 条数据将被删除。\r\r"
                           "将删除全部数据，删除后不能恢复！\r\r选【是(Y)】继续删除，选【否(N)】取消操作"));
        QCOMPARE(desk.main->frmEdit->cbbPaytype->count(), 0);
        click(pay, "btnDeleteAll");
        QCOMPARE(message(pay), QStringLiteral("提示: 全部删除失败"));

        // Every showing starts without a selection.
        selectRow(child<QTableWidget>(remark, "sg"), 0);
        // The pointer is used again after close(), so the test relies on the window being hidden
        // and shown again, not destroyed.
        remark->close();
        desk.main->ShowWindow<TfrmRemark>();
        QVERIFY(!child<ImageButton>(remark, "btnEdit")->isEnabled());
    }

    void nameColumnFillsTheGrid()
    {
        Desk desk;
        auto* remark = desk.main->ShowWindow<TfrmRemark>();
        auto* grid = child<QTableWidget>(remark, "sg");
        // Two widths, so that the column has to follow a resize and cannot pass with the width it
        // got at first.
        for (int width : {500, 800}) {
            remark->resize(width, 500);
            // Lets the resize reach the grid and its column before the widths are read.
            QCoreApplication::processEvents();
            // The name column takes what the number column and a margin of 50 leave over. With a
            // viewport of 700 and a number column of 40 it would be 610 wide.
            QCOMPARE(grid->columnWidth(2), grid->viewport()->width() - grid->columnWidth(0) - 50);
        }
    }

    void guestsAddAndRefuseSameIdentity()
    {
        Desk desk;
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmGuest>();
        QCOMPARE(w->windowTitle(), QStringLiteral("游客信息"));
        click(w, "btnAdd");
        QCOMPARE(message(w), QStringLiteral("提示: 请填写游客姓名"));
        // The steps run in order, and each depends on the guests stored by the earlier ones. A
        // guest counts as the same when name and card both match after trimming, and an empty card
        // matches an empty card.
        struct
        {
            const char* name;
            const char* card;
            const char* expected;
        } steps[] = {
            {"张三", "110101199001011234", "提示: 增加成功"},
            {" 张三 ", "110101199001011235", "提示: 增加成功"}, // another card: another guest
            {"张三", " 110101199001011234", "提示: 已存在 张三"},
            {"O'Neil", "", "提示: 增加成功"},
            {"O'Neil", "", "提示: 已存在 O'Neil"},
        };
        for (const auto& step : steps) {
            child<QLineEdit>(w, "edtName")->setText(QString::fromUtf8(step.name));
            child<QLineEdit>(w, "edtIDCard")->setText(QString::fromUtf8(step.card));
            // Index 1 is 儿童, as the query for the distinct values confirms.
            child<QComboBox>(w, "cbbYears")->setCurrentIndex(1);
            click(w, "btnAdd");
            QCOMPARE(message(w), QString::fromUtf8(step.expected));
        }
        // Five steps, two of them refused, leave three guests.
        QCOMPARE(column("select count(*) from tb_Guest"), QStringList{"3"});
        QCOMPARE(column("select distinct Years from tb_Guest"), QStringList{"儿童"});
        QCOMPARE(w->view()->recordCount(), 3);
        QVERIFY(GuestExists("O'Neil", ""));
        QVERIFY(!GuestExists("O'Neil", "x"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void guestsSelectEditDeleteAndPick()
    {
        Desk desk;
        // Written after the main window is up but before the guest window is opened, which loads
        // its list then.
        QVERIFY(InsertGuest("成人", "李四", "13900000000", "220", "老客户"));
        QVERIFY(InsertGuest("儿童", "小明", "", "330", ""));
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmGuest>();
        // The clicks below use positions taken from the grid, so the window must be on screen and
        // laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        DataGridView* tv = w->view();
        QWidget* rows = w->grid()->tree()->viewport();
        QCOMPARE(tv->objectName(), QStringLiteral("tvGuest"));
        QTest::mouseClick(rows, Qt::LeftButton, {}, guestRow(w, "李四"));
        QCOMPARE(child<QLineEdit>(w, "edtPhone")->text(), QStringLiteral("13900000000"));
        QCOMPARE(child<QComboBox>(w, "cbbYears")->currentText(), QStringLiteral("成人"));
        QVERIFY(child<ImageButton>(w, "btnEdit")->isEnabled());

        child<QLineEdit>(w, "edtRemark")->setText("VIP");
        click(w, "btnEdit");
        QCOMPARE(message(w), QStringLiteral("提示: 修改成功"));
        QCOMPARE(column("select Remark from tb_Guest where Name = '李四'"), QStringList{"VIP"});
        QVERIFY(!child<ImageButton>(w, "btnDelete")->isEnabled());
        QCOMPARE(tv->focusedRecord(), -1); // the reloaded list has no current row

        // A double click fills the editor's lead guest and hides the window.
        const QPoint lisi = guestRow(w, "李四");
        // The double click is spelled out as click, press, double-click event and release at one
        // point, the order in which a user's mouse would deliver them.
        QTest::mouseClick(rows, Qt::LeftButton, {}, lisi);
        QTest::mousePress(rows, Qt::LeftButton, {}, lisi);
        QTest::mouseDClick(rows, Qt::LeftButton, {}, lisi);
        QTest::mouseRelease(rows, Qt::LeftButton, {}, lisi);
        QCOMPARE(desk.main->frmEdit->edtMainName->text(), QStringLiteral("李四"));
        QCOMPARE(desk.main->frmEdit->edtMainPhone->text(), QStringLiteral("13900000000"));
        QCOMPARE(desk.main->frmEdit->edtMainIDCard->text(), QStringLiteral("220"));
        QCOMPARE(desk.main->PageControl1->currentIndex(), 1);
        QVERIFY(w->isHidden());
        // Picking a guest copies the values into the editor and leaves the guest table alone.
        QCOMPARE(column("select count(*) from tb_Guest"), QStringList{"2"});

        // The editor's button opens the same window.
        desk.main->findChild<QAction*>("actPickGuest")->trigger();
        // The same object comes back, so picking had only hidden the window.
        QCOMPARE(desk.main->FindWindow<TfrmGuest>(), w);
        QVERIFY(w->isVisible());

        QTest::mouseClick(rows, Qt::LeftButton, {}, guestRow(w, "小明"));
        dialogs.answers = {true};
        click(w, "btnDelete");
        QCOMPARE(message(w), QStringLiteral("提示: 删除成功"));
        QCOMPARE(column("select Name from tb_Guest"), QStringList{"李四"});
        // Declining must leave the remaining guest, which the accepted question after it then
        // removes.
        dialogs.answers = {false};
        click(w, "btnDeleteAll");
        QCOMPARE(column("select count(*) from tb_Guest"), QStringList{"1"});
        dialogs.answers = {true};
        click(w, "btnDeleteAll");
        QCOMPARE(message(w), QStringLiteral("提示: 全部删除成功"));
        QCOMPARE(tv->recordCount(), 0);
    }

    // The fields and 修改/删除 follow the current row when it is moved with the
    // keys, in the guest grid and in the string grids alike; Enter picks a guest.
    void keyboardSelectsTheRowActedOn()
    {
        Desk desk;
        QVERIFY(InsertGuest("成人", "甲", "1", "A", ""));
        QVERIFY(InsertGuest("儿童", "乙", "2", "B", ""));
        QVERIFY(InsertGuest("成人", "丙", "3", "C", ""));
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmGuest>();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTreeView* rows = w->grid()->tree();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, guestRow(w, "甲"));
        QTest::keyClick(rows, Qt::Key_Down);
        // The name is read from the grid instead of being written down, so the test does not
        // depend on the order in which the grid lists the guests.
        const QString second = w->view()->focusedText("Name");
        QCOMPARE(child<QLineEdit>(w, "edtName")->text(), second);
        child<QLineEdit>(w, "edtRemark")->setText("改了");
        click(w, "btnEdit");
        // Only the row reached with the key has changed, not the one clicked before it.
        QCOMPARE(column("select Name from tb_Guest where Remark = '改了'"), QStringList{second});
        // The edit reloaded the list and left no current row, so Enter needs a row to be chosen
        // first.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, guestRow(w, "丙"));
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(desk.main->frmEdit->edtMainName->text(), QStringLiteral("丙"));
        QVERIFY(w->isHidden());

        QVERIFY(ExecInsert("insert into tb_Tours (Destination, StartDate) values "
                           "('A线', '2018-05-20 09:05:00'), ('B线', '2019-01-02 03:04:05')"));
        auto* tours = desk.main->ShowWindow<TfrmTours>();
        auto* grid = child<QTableWidget>(tours, "sg");
        selectRow(grid, 0);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(child<QLineEdit>(tours, "edtDestination")->text(), QStringLiteral("B线"));
        dialogs.answers = {true};
        click(tours, "btnDelete");
        // A线 was clicked but B线 was reached with the key, and B线 is the one deleted.
        QCOMPARE(column("select Destination from tb_Tours"), QStringList{"A线"});
        // After the change no row is current and nothing is left to act on.
        QCOMPARE(grid->currentRow(), -1);
        QVERIFY(grid->selectedItems().isEmpty());
        QVERIFY(!child<ImageButton>(tours, "btnDelete")->isEnabled());
    }

    void guestLayoutsThroughThePopup()
    {
        Desk desk;
        DialogRecorder dialogs;
        auto* w = desk.main->ShowWindow<TfrmGuest>();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QWidget* rows = w->grid()->tree()->viewport();
        const QPoint inside = rows->rect().center();
        // A width that is easy to recognise once it has been stored and read back.
        w->view()->setColumnWidth(2, 333);
        rightClickAt(rows, inside, "miStoreLayout");
        // The menu command may finish after rightClickAt() returns, so the checks after each
        // command wait for its effect.
        QTRY_VERIFY(QFile::exists(GridLayoutPath("tvGuest")));
        // Moves the column away from the stored width; otherwise the restore would pass without
        // doing anything.
        w->view()->setColumnWidth(2, 50);
        rightClickAt(rows, inside, "miRestoreLayout");
        QTRY_COMPARE(w->view()->column(2).width, 333);
        rightClickAt(rows, inside, "miDeleteLayouts");
        QTRY_COMPARE(dialogs.lastText(), QStringLiteral("删除成功"));
        // Deleting the layouts removes the whole folder, not just the one grid's file.
        QVERIFY(!QDir(GridLayoutFolder()).exists());
    }

    void nameExistsMatchesLiterally()
    {
        // Only the database is needed here, so no Desk and no window are created.
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values (?)", {"it's"}));
        QVERIFY(NameExists("tb_Remark", "it's"));
        QVERIFY(!NameExists("tb_Remark", "its"));
    }
};

// Provides a main() with a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestMasterData)
#include "tst_masterdata.moc"
