/*
 * Drives the receipt history list through its real widgets and checks each step in the widgets,
 * the database and the recorded dialogs. A Desk fixes the clock, fills a database with eight
 * receipts placed around day and month boundaries, stores the filter choices and only then builds
 * the main window, so the list starts from known data. Tests act by mouse, keys or menu actions,
 * while handlers and recorders take the place of printers, previews, file dialogs and message
 * boxes. CurrentUser and CurrentReceipt are globals shared with the forms: Desk sets them and
 * clears them again, and the injected handlers are reset separately.
 */
#include "support/TestSupport.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "app/MainFrm.h"
#include "ui/ShellHelper.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridPanels.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/Report.h"
#include "printing/designer/DesignerFrm.h"
#include "receipts/EditFrm.h"
#include "grids/GridLoader.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QMenu>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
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
    // The dates follow the test clock, so a ScopedClock must be in place before this is called,
    // and calling it again under the same clock gives the same rows.
    const QDate today = AppClock().today();
    const QDate first = QDate(today.year(), today.month(), 1);
    const QDate previousFirst = first.addMonths(-1);
    const QTime midnight(0, 0, 0);
    const QTime last(23, 59, 59);
    // At the default time of 15 June 2026, R01 and R02 are the first and last second of the 15th,
    // R03 is the 16th at midnight, R04 the last second of the 14th, R05 the 1st of June, R06 the
    // last second of May, R07 the 1st of May and R08 the last second of April. An off-by-one
    // second in a date filter therefore moves a receipt in or out.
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

// Rows go in from R01 to R08, so ids rise in that order and the list, newest id first, shows R08
// at the top even though R03 has the latest date. Each receipt gets one detail row, which the
// delete tests count. Only void receipts carry a VoidDate; the others store null.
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

// The export's progress window while it is shown.
QProgressDialog* exportProgress()
{
    // The tests hold no pointer to the export's window, so it is looked up by object name. Hidden
    // windows are passed over, which lets a null result also mean that the progress window has
    // closed.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("dlgExportProgress") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    }
    return nullptr;
}

// Gives the receipt numbers in display order, after filtering and sorting, so a comparison with it
// checks both which rows are shown and how they are arranged.
QStringList listed(TfrmList* list)
{
    QStringList numbers;
    for (int record : list->view()->visibleRecords())
        numbers << list->view()->recordText(record, "ReceiptNO");
    return numbers;
}

// The time every Desk starts at unless a test asks for another.
const QDateTime kDeskNow(QDate(2026, 6, 15), QTime(10, 20, 30));

// The order of the members matters. The clock comes first, so everything built later sees the
// fixed time, and members are destroyed in reverse, so the main window goes before the home
// directory and the clock it works with.
struct Desk
{
    ScopedClock clock;
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmList* list = nullptr;

    // `many` more receipts of today (B000001, ...) where the size of the list is
    // the point.
    explicit Desk(const QString& power = PowerSuper, int quick = 0, int status = 0, int many = 0,
                  const QDateTime& now = kDeskNow)
        : clock(now)
    {
        // The user, the receipts and the stored filter choices must all be in place before
        // TfrmMain is built further down, because the list takes them up as it starts.
        CurrentUser = TUser{"1", "测试员", {}, power, "有效"};
        CurrentReceipt = TReceiptMain{};
        insertFixtures();
        // One recursive statement makes all the rows, which keeps 150000 of them quick to insert.
        // arg() replaces only the lowest-numbered marker, here %1, so %06d and %08d reach SQLite's
        // printf untouched. Row 3, for example, becomes B000003 with a total of 1741.5. These rows
        // are inserted after the fixtures and so are listed above them.
        if (many > 0 &&
            !ExecSQL(QStringLiteral(
                         "with recursive n(i) as (select 1 union all select i + 1 from n "
                         "where i < %1)\n"
                         "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, "
                         "Destination, MainName, MainPhone, HeadCount, Total, Remark)\n"
                         "select '有效', printf('B%06d', i), ?, '黄山三日游', '游客' || i, "
                         "printf('138%08d', i), 2, 580.5 * i, '靠窗座位' from n")
                         .arg(many),
                     {DateTimeToText(QDateTime(AppClock().today(), QTime(9, 0)))}))
            qFatal("cannot insert the receipts");
        // The quick index is 0 for all dates, 1 for today, 2 for this month and 3 for last month.
        // The status index is 0 for all, 1 for 有效 and 2 for 作废.
        WriteInteger("Main", "QuickSelect", quick);
        WriteInteger("Main", "ListStatus", status);
        main = std::make_unique<TfrmMain>();
        list = main->frmList;
        // A fixed size keeps the page step the same from run to run; the PageDown case relies on
        // all eight rows fitting into one page.
        main->resize(1024, 700);
        main->show();
        // Rows have dependable screen positions only once the window is exposed and its pending
        // events are handled, and the mouse helpers below work from those positions.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QCoreApplication::processEvents();
    }
    // This body runs before the members are destroyed, so the globals are cleared while the main
    // window may still exist.
    ~Desk()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    DataGridTree* rows() const { return list->grid()->tree(); }
    QWidget* viewport() const { return rows()->viewport(); }
    // Where the row of a receipt is on screen.
    QPoint rowAt(const QString& number) const
    {
        // The number is turned into a record, the record into a model index and the index into a
        // rectangle, afresh on each call, so the result stays right after sorting, grouping or a
        // re-read. A receipt that is filtered out has no valid index and ends the run instead of
        // clicking somewhere else.
        DataGridView* tv = list->view();
        const QModelIndex index = list->grid()->model()->indexOfRecord(tv->recordByKey(number));
        if (!index.isValid())
            qFatal("the receipt is not shown");
        return rows()->visualRect(index.siblingAtColumn(tv->columnIndex("ReceiptNO"))).center();
    }
    void click(const QString& number)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowAt(number));
    }
    // As the window system delivers it: a click, then a press that is also a
    // double click, then the release.
    void doubleClick(const QString& number)
    {
        doubleClickAt(viewport(), rowAt(number));
    }
    // The find panel, a button or the editor may hold the focus after an earlier step, so it is
    // brought back to the rows first.
    void key(Qt::Key key)
    {
        rows()->setFocus();
        QTest::keyClick(rows(), key);
    }
    // A right click on a receipt's row; the popup that opens is answered with
    // the item named `action` (clicked in the menu), or closed when it is empty.
    void rightClick(const QString& number, const QString& action = {})
    {
        rightClickAt(viewport(), rowAt(number), action);
    }
    // The result is an empty string when the receipt does not exist, which the delete checks use
    // as proof that the row is gone.
    QString status(const QString& number) const
    {
        return GetList("select Status from tb_ReceiptMain where ReceiptNO = ?", {number}).value(0);
    }
};

// Gives text such as "R04:1 R06:2". Receipts with a count of 0 are left out, so comparing with
// "R04:1" also proves that no other receipt was counted as printed.
QString printTimes()
{
    return GetList("select group_concat(ReceiptNO || ':' || PrintTimes, ' ') from "
                   "(select * from tb_ReceiptMain where PrintTimes > 0 order by ReceiptNO)")
        .value(0);
}

} // namespace

class TestListFrm : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        // CurrentUser and CurrentReceipt need no reset here. A failed check returns from the test
        // function, which still destroys its Desk, and the destructor clears them.
        SetPrinterProvider({});
        SetPreviewHandler({});
        SetDesignerHandler({});
    }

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
        // Last month seen from January lies in the previous year.
        QTest::newRow("last month in january")
            << QDate(2024, 1, 31) << 3 << QDate(2023, 12, 1) << QDate(2023, 12, 31);
        // There is no 31 February, so the range has to be built from the first of the month and
        // not by moving today's date back. In 2024 it must end on the 29th.
        QTest::newRow("last month in march")
            << QDate(2024, 3, 31) << 3 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    }
    // Checks the date arithmetic on its own, with no window or database.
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
        // Index 0 means no date limit and 7 is no entry at all; both must return false so that a
        // caller does not take the dates for a range.
        QVERIFY(!QuickSelectRange(0, today, &b, &e));
        QVERIFY(!QuickSelectRange(7, today, &b, &e));
    }

    // The quick ranges picked with the keys on the days where months and years
    // turn, and "today" chosen again after midnight.
    void quickRangesFollowTheClock_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("monthBegin");
        QTest::addColumn<QDate>("monthEnd");
        QTest::addColumn<QDate>("lastBegin");
        QTest::addColumn<QDate>("lastEnd");
        QTest::addColumn<QStringList>("today");
        QTest::addColumn<QStringList>("month");
        QTest::addColumn<QStringList>("lastMonth");
        // On the 31st, yesterday (R04) is in this month and tomorrow (R03) is not.
        const QStringList on31st[] = {{"R02", "R01"}, {"R05", "R04", "R02", "R01"}, {"R07", "R06"}};
        // One second before midnight, so that advancing the clock by a single second below moves
        // every case into the next day.
        const QTime late(23, 59, 59);
        // Worked through for 31 January: R05 is 1 January, R04 the 30th and R01 and R02 the 31st,
        // while R03 is 1 February and stays out. R06 and R07 are 31 and 1 December of the year
        // before, and R08, on 30 November, is too old for last month.
        QTest::newRow("31 January") << QDateTime(QDate(2026, 1, 31), late) << QDate(2026, 1, 1)
                                    << QDate(2026, 1, 31) << QDate(2025, 12, 1)
                                    << QDate(2025, 12, 31) << on31st[0] << on31st[1] << on31st[2];
        QTest::newRow("31 March") << QDateTime(QDate(2026, 3, 31), late) << QDate(2026, 3, 1)
                                  << QDate(2026, 3, 31) << QDate(2026, 2, 1) << QDate(2026, 2, 28)
                                  << on31st[0] << on31st[1] << on31st[2];
        QTest::newRow("31 December")
            << QDateTime(QDate(2026, 12, 31), late) << QDate(2026, 12, 1) << QDate(2026, 12, 31)
            << QDate(2026, 11, 1) << QDate(2026, 11, 30) << on31st[0] << on31st[1] << on31st[2];
        // On the 1st, the month's first receipt (R05) is today's, tomorrow's is
        // in the month, and yesterday's is last month's.
        QTest::newRow("1 January") << QDateTime(QDate(2027, 1, 1), late) << QDate(2027, 1, 1)
                                   << QDate(2027, 1, 31) << QDate(2026, 12, 1)
                                   << QDate(2026, 12, 31) << QStringList{"R05", "R02", "R01"}
                                   << QStringList{"R05", "R03", "R02", "R01"}
                                   << QStringList{"R07", "R06", "R04"};
    }
    void quickRangesFollowTheClock()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, monthBegin);
        QFETCH(QDate, monthEnd);
        QFETCH(QDate, lastBegin);
        QFETCH(QDate, lastEnd);
        QFETCH(QStringList, today);
        QFETCH(QStringList, month);
        QFETCH(QStringList, lastMonth);
        // The Desk starts at index 0, so each Down key moves on by one: today, this month, last
        // month. Dates and rows are checked after every step, as both have to change together.
        Desk desk(PowerSuper, 0, 0, 0, now);
        QComboBox* quick = desk.list->cbbQuickSelect;
        QDateEdit* begin = desk.list->dtpBeginDate;
        QDateEdit* end = desk.list->dtpEndDate;
        quick->setFocus();
        QTest::keyClick(quick, Qt::Key_Down);
        QCOMPARE(begin->date(), now.date());
        QCOMPARE(end->date(), now.date());
        QCOMPARE(listed(desk.list), today);
        QTest::keyClick(quick, Qt::Key_Down);
        QCOMPARE(begin->date(), monthBegin);
        QCOMPARE(end->date(), monthEnd);
        QCOMPARE(listed(desk.list), month);
        QTest::keyClick(quick, Qt::Key_Down);
        QCOMPARE(begin->date(), lastBegin);
        QCOMPARE(end->date(), lastEnd);
        QCOMPARE(listed(desk.list), lastMonth);

        // A second later it is tomorrow, and "today" means tomorrow's receipt.
        desk.clock.advance(1);
        QTest::keyClick(quick, Qt::Key_Up);
        QTest::keyClick(quick, Qt::Key_Up);
        QCOMPARE(quick->currentIndex(), 1);
        QCOMPARE(begin->date(), now.date().addDays(1));
        QCOMPARE(end->date(), now.date().addDays(1));
        QCOMPARE(listed(desk.list), QStringList{"R03"});
    }

    // Covers all 12 pairs of the four quick ranges and the three status choices.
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
        // The expected rows are worked out here from the fixtures, independently of the form's own
        // query. For this month and 作废, for example, R02 and R05 qualify, and prepending them
        // gives R05, R02.
        const QDate today = AppClock().today();
        // Going back from the first of the month keeps the day valid, and comparing the year as
        // well as the month keeps the test right in January.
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
        // The date fields can be edited only while a range applies; with all dates they are
        // disabled.
        QCOMPARE(desk.list->dtpBeginDate->isEnabled(), quick != 0);
    }

    void userChangesAreRememberedAcrossStarts()
    {
        Desk desk;
        // Chosen with the keys, as a clerk steps through a drop-down list.
        desk.list->cbbStatus->setFocus();
        // Two steps down go from all through 有效 to 作废, and the one step in the quick list below
        // goes to today. Of the two receipts of today only R02 is void.
        QTest::keyClick(desk.list->cbbStatus, Qt::Key_Down);
        QTest::keyClick(desk.list->cbbStatus, Qt::Key_Down);
        desk.list->cbbQuickSelect->setFocus();
        QTest::keyClick(desk.list->cbbQuickSelect, Qt::Key_Down);
        // The default of -1 is no real choice, so a value that was not stored shows up as a
        // failure.
        QCOMPARE(ReadInteger("Main", "ListStatus", -1), 2);
        QCOMPARE(ReadInteger("Main", "QuickSelect", -1), 1);
        QCOMPARE(listed(desk.list), QStringList{"R02"});
        // The end date is stretched to the last second of the day; otherwise R02, issued at
        // 23:59:59, would drop out of today's list.
        QCOMPARE(CurrentReceipt.BeginDate, DateToText(AppClock().today()) + " 00:00:00");
        QCOMPARE(CurrentReceipt.EndDate, DateToText(AppClock().today()) + " 23:59:59");

        // The first window is destroyed before the second is built, so the choices can reach the
        // new one only through the stored settings. desk.list points into the destroyed window
        // from here on and must not be used.
        desk.main.reset();
        TfrmMain again;
        again.show();
        QCoreApplication::processEvents();
        QCOMPARE(again.frmList->cbbStatus->currentIndex(), 2);
        QCOMPARE(again.frmList->cbbQuickSelect->currentIndex(), 1);
        QCOMPARE(again.frmList->dtpBeginDate->date(), AppClock().today());
        QCOMPARE(listed(again.frmList), QStringList{"R02"});
    }

    void storedStatusOutOfRangeListsNothing()
    {
        // Only 0 to 2 are valid. With 7 the box shows no entry, and the list stays empty instead
        // of falling back to showing everything.
        Desk desk(PowerSuper, 0, 7);
        QCOMPARE(desk.list->cbbStatus->currentIndex(), -1);
        QCOMPARE(listed(desk.list), QStringList());
    }

    void footerSumsTotal()
    {
        Desk desk(PowerSuper, 1, 0); // today: R01 and R02
        DataGridView* tv = desk.list->view();
        // 1,000,000 and 234,567.50 add up to this, so the void receipt R02 counts in the sum too.
        // The value also checks the thousands separators and the two decimals.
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
        // The draw handler is called directly with a cell filled in by hand, so no pixels have to
        // be compared. The colour starts as black, and black afterwards means that the handler
        // left it alone.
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
            // An unknown number gives an invalid colour, which equals neither red nor black and so
            // fails either comparison.
            return QColor();
        };
        QCOMPARE(colourOf("R02"), QColor(Qt::red));
        QCOMPARE(colourOf("R01"), QColor(Qt::black));
        // The handler recognises the status column by its caption: with another caption the same
        // void receipt is no longer drawn red.
        tv->setCaption(statusColumn, "单据状态");
        QCOMPARE(colourOf("R02"), QColor(Qt::black));
    }

    void voidAndRestore()
    {
        Desk desk;
        DialogRecorder dialogs;
        // Passing false asks for 作废. Nothing has been selected yet, so the call must stop at the
        // message.
        desk.list->SetStatus(false);
        QCOMPARE(dialogs.lastText(), QStringLiteral("请先选择单据"));

        desk.click("R03");
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("R03"));
        // A refusal comes first, to show that the status changes only after the question is
        // answered with yes.
        dialogs.answers = {false};
        desk.list->findChild<QAction*>("miSetVoid")->trigger();
        QCOMPARE(dialogs.lastText(), QStringLiteral("确定要把单据【R03】设为作废吗？"));
        QCOMPARE(desk.status("R03"), QStringLiteral("有效"));
        dialogs.answers = {true};
        desk.list->findChild<QAction*>("miSetVoid")->trigger();
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功，作废单据不允许打印"));
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Done);
        DbQuery q;
        QVERIFY(GetQuery(q, "select Status, VoidDate from tb_ReceiptMain where ReceiptNO = 'R03'"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("作废"));
        // The void time comes from the application's clock, which stands still here, so it can be
        // compared to the second.
        QCOMPARE(q.text(0, "VoidDate"), DateTimeToText(kDeskNow));
        // The list was re-read, and R03 is still the current receipt.
        DataGridView* tv = desk.list->view();
        QCOMPARE(tv->focusedKey(), QStringLiteral("R03"));
        QCOMPARE(tv->focusedText("Status"), QStringLiteral("作废"));

        dialogs.answers = {true};
        desk.list->findChild<QAction*>("miSetValid")->trigger();
        // The question is the last dialog but one, because the success message follows it.
        QCOMPARE(dialogs.shown.at(dialogs.shown.size() - 2).text,
                 QStringLiteral("确定要把单据【R03】恢复为有效吗？"));
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功"));
        QVERIFY(GetQuery(q, "select Status, VoidDate from tb_ReceiptMain where ReceiptNO = 'R03'"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("有效"));
        // Restoring has to clear the void time to null; an empty text would not pass.
        QVERIFY(q.value(0, "VoidDate").isNull());

        // A receipt deleted meanwhile changes nothing and says nothing more.
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where ReceiptNO = 'R03'"));
        const int shown = dialogs.shown.size();
        dialogs.answers = {true};
        desk.list->SetStatus(false);
        QCOMPARE(dialogs.shown.size(), shown + 1); // the question only
    }

    void deleteSelected_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("administrator, yes") << "管理员" << true << true;
        QTest::newRow("administrator, no") << "管理员" << false << false;
        // The answer is yes here on purpose: a lack of rights must stop the deletion even when a
        // question would be accepted.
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
        desk.rightClick("R04", "miDeleteSelected");
        if (power == PowerNormal) {
            QCOMPARE(dialogs.lastText(), QStringLiteral("只有管理员权限才能删除单据"));
        } else {
            QCOMPARE(dialogs.shown.first().text,
                     QStringLiteral("确定要删除单据【R04】吗？\r\r选【是】继续删除，选【否】取消操作"));
        }
        // The row has to leave the screen, the main table and the detail table together. The
        // totals of 7 or 8 show that no other receipt went with it.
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
        // Counted before the deletion, since the question must name the number of receipts then
        // stored. The check for more than one keeps the case from passing on a nearly empty table.
        const QString stored = GetList("select count(*) from tb_ReceiptMain").value(0);
        QVERIFY(stored.toInt() > 1);
        desk.list->findChild<QAction*>("miDeleteAll")->trigger();
        // The question says how many receipts go.
        QCOMPARE(dialogs.shown.first().text,
                 QStringLiteral("将删除全部单据（共 %1 张），删除后不能恢复\r\r选【是】继续删除，"
                                "选【否】取消操作")
                     .arg(stored));
        QCOMPARE(desk.list->view()->recordCount(), 0);
        QCOMPARE(GetList("select (select count(*) from tb_ReceiptMain) + "
                         "(select count(*) from tb_ReceiptDetail)"),
                 QStringList{"0"});
    }

    void failedDeleteKeepsTheRows()
    {
        // The trigger aborts any delete from the detail table. Every receipt has a detail row, so
        // both deleting one and deleting all run into it. Creating the trigger affects no rows,
        // hence the 0.
        Desk desk(PowerAdmin);
        // The file cannot be written: the rows stay on screen as they stay on disk.
        QCOMPARE(ExecAffected("create trigger no_delete before delete on tb_ReceiptDetail "
                              "begin select raise(abort, 'locked'); end"),
                 0);
        DialogRecorder dialogs;
        dialogs.answers = {true, true};
        desk.click("R01");
        desk.list->findChild<QAction*>("miDeleteSelected")->trigger();
        desk.list->findChild<QAction*>("miDeleteAll")->trigger();
        // One error message for each of the two attempts. The eight rows left in the main table
        // show that neither attempt was carried out in part.
        QCOMPARE(dialogs.errors(), 2);
        QCOMPARE(listed(desk.list).size(), 8);
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain"), QStringList{"8"});
    }

    void doubleClickOrEnterOpensTheEditor()
    {
        {
            // The inner block takes this Desk down before the next one is built, because both use
            // the same globals.
            Desk desk(PowerNormal);
            DialogRecorder dialogs;
            desk.doubleClick("R01");
            QCOMPARE(dialogs.lastText(), QStringLiteral("只有管理员权限才能修改单据"));
            QVERIFY(!desk.main->frmEdit->isEditing());
            QCOMPARE(desk.main->PageControl1->currentIndex(), 0);
            desk.key(Qt::Key_Return);
            // One refusal from the double click and one from Enter: both ways into the editor
            // check the user's rights.
            QCOMPARE(dialogs.shown.size(), 2);
            QVERIFY(!desk.main->frmEdit->isEditing());
        }
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.doubleClick("R06");
        QVERIFY(desk.main->frmEdit->isEditing());
        QCOMPARE(desk.main->PageControl1->currentIndex(), 1);
        QCOMPARE(desk.main->frmEdit->edtReceiptNo->text(), QStringLiteral("R06"));
        desk.main->frmEdit->btnCancel->click();
        QCOMPARE(desk.main->PageControl1->currentIndex(), 0);
        // Cancelling leaves R06 current, so one step down in the newest-first order lands on R05.
        desk.key(Qt::Key_Down);
        desk.key(Qt::Key_Return);
        QVERIFY(desk.main->frmEdit->isEditing());
        QCOMPARE(desk.main->frmEdit->edtReceiptNo->text(), QStringLiteral("R05"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Whatever made a row current, the highlighted row is the receipt every
    // action acts on.
    void actionsActOnTheHighlightedReceipt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("action");
        // Rows, newest first: R08 R07 R06 R05 R04 R03 R02 R01.
        const char* ways[] = {"left click", "right click", "arrow keys", "End",  "Home",
                              "PageDown",   "find panel",  "sorting",    "grouping", "re-read"};
        const char* actions[] = {"preview", "print",  "void",
                                 "restore", "delete", "edit", "designer preview"};
        // Every way is crossed with every action, 10 times 7, which gives 70 cases.
        for (const char* way : ways)
            for (const char* action : actions)
                QTest::newRow(qPrintable(QString("%1, %2").arg(way, action))) << way << action;
    }
    void actionsActOnTheHighlightedReceipt()
    {
        QFETCH(QString, way);
        QFETCH(QString, action);
        Desk desk(PowerAdmin);
        InstallTemplates(desk.home);
        desk.main->findChild<QAction*>("N4")->trigger(); // refresh the template list
        const QString pdf = desk.home.path() + "/printed.pdf";
        SetPrinterProvider([pdf] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        QString previewed;
        // The handler takes the place of the preview window and reads the receipt number from the
        // report's own data, so the check covers what would be printed and not only what the list
        // has selected.
        SetPreviewHandler([&previewed](TfrmPreview& preview) {
            for (const ReportDataset& d : preview.report().datasets())
                if (d.name() == "d")
                    previewed = d.value(0, d.fieldIndex("mReceiptNo")).toString();
        });
        DialogRecorder dialogs;
        dialogs.answers = {true, true};

        // The target depends on the way. With two Down keys from R08 it is R06, while sorting,
        // grouping and a re-read must keep R04, the row clicked before them. The other ways first
        // select a different row, so an action still working on the old selection fails.
        const QMap<QString, QString> targets{
            {"left click", "R04"}, {"right click", "R04"}, {"arrow keys", "R06"},
            {"End", "R01"},        {"Home", "R08"},        {"PageDown", "R01"},
            {"find panel", "R03"}, {"sorting", "R04"},     {"grouping", "R04"},
            {"re-read", "R04"}};
        const QString target = targets.value(way);
        // The target first gets the opposite status, so that the action has something to change
        // whatever its fixture status was. The list is then read again to show the new value.
        if (action == "void" || action == "restore") {
            QVERIFY(ExecUpdate("update tb_ReceiptMain set Status = ? where ReceiptNO = ?",
                               {action == "void" ? "有效" : "作废", target}));
            desk.list->BindReceiptMain();
        }
        // Counted after that preparation, so the action itself must change the number by exactly
        // one.
        const int voids = GetList("select count(*) from tb_ReceiptMain where Status = '作废'")
                              .value(0)
                              .toInt();
        DataGridView* tv = desk.list->view();
        const QMap<QString, QString> popupItems{
            {"void", "miSetVoid"}, {"restore", "miSetValid"}, {"delete", "miDeleteSelected"}};
        bool chosen = false; // the action was already chosen from the popup

        if (way == "left click") {
            desk.click("R07");
            desk.click(target);
        } else if (way == "right click") {
            desk.click("R07");
            // Actions that are not in the popup pass an empty name, so the menu is only opened and
            // closed; even that must make the row current.
            desk.rightClick(target, popupItems.value(action));
            chosen = popupItems.contains(action);
        } else if (way == "arrow keys") {
            desk.click("R08");
            desk.key(Qt::Key_Down);
            desk.key(Qt::Key_Down);
        } else if (way == "End") {
            desk.click("R06");
            desk.key(Qt::Key_End);
        } else if (way == "Home") {
            desk.click("R06");
            desk.key(Qt::Key_Home);
        } else if (way == "PageDown") {
            desk.click("R06");
            desk.key(Qt::Key_PageDown);
        } else if (way == "find panel") {
            desk.click("R07");
            QLineEdit* find = desk.list->grid()->findPanel()->edit();
            find->setFocus();
            QTest::keyClicks(find, target);
            // Filtering may follow the typing with a delay, so the check waits for it. Afterwards
            // no row is current until the Down key picks the only one left.
            QTRY_COMPARE(tv->visibleRecordCount(), 1);
            QCOMPARE(tv->focusedRecord(), -1); // R07 is no longer shown
            desk.key(Qt::Key_Down);
        } else if (way == "sorting") {
            desk.click(target);
            QHeaderView* header = desk.rows()->header();
            const int column = tv->columnIndex("MainPhone");
            // The click lands 10 pixels inside the column's header, clear of its left edge. The
            // fixtures set no phone number, so the sort compares equal values; what counts is that
            // the target stays current.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10,
                                     header->height() / 2));
            QTRY_VERIFY(!tv->sortKeys().isEmpty());
        } else if (way == "grouping") {
            desk.click(target);
            QHeaderView* header = desk.rows()->header();
            const QPoint at(header->sectionViewportPosition(tv->columnIndex("Status")) + 10,
                            header->height() / 2);
            // Arranged before the event is sent, because the popup opens and is answered while
            // sendEvent() runs.
            chooseFromNextMenu("actGroupByColumn");
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    header->viewport()->mapToGlobal(at));
            QApplication::sendEvent(header->viewport(), &event);
            QCOMPARE(tv->groupColumns().size(), 1);
        } else if (way == "re-read") {
            desk.click(target);
            // A receipt saved in the editor re-reads the list.
            TfrmEdit* editor = desk.main->frmEdit;
            // Saving a new receipt makes 9 records and shifts the rows down, so the current
            // receipt has to be found again by its number and not by its position.
            desk.main->PageControl1->setCurrentIndex(1);
            editor->edtMainName->setText("新客人");
            QTest::mouseClick(editor->btnSave, Qt::LeftButton);
            desk.main->PageControl1->setCurrentIndex(0);
            QCOMPARE(tv->recordCount(), 9);
        }
        if (!(chosen && action == "delete")) { // else it is gone already
            QCOMPARE(tv->focusedKey(), target);
            QCOMPARE(CurrentReceipt.ReceiptNO, target);
        }

        if (action == "preview") {
            QTest::mouseClick(desk.list->btnPreview, Qt::LeftButton);
            QCOMPARE(previewed, target);
        } else if (action == "print") {
            QTest::mouseClick(desk.list->btnPrint, Qt::LeftButton);
            // Exactly one receipt may have been counted as printed, and only once.
            QCOMPARE(printTimes(), target + ":1");
        } else if (action == "designer preview") {
            // 模板管理 → 修改当前模板, then its preview.
            SetDesignerHandler([](TfrmDesigner& designer) {
                designer.findChild<QAction*>("actPreview")->trigger();
            });
            desk.main->findChild<QAction*>("N3")->trigger();
            SetDesignerHandler({});
            QCOMPARE(previewed, target);
        } else if (action == "edit") {
            if (way == "right click")
                desk.rightClick(target); // and closed again
            desk.key(Qt::Key_Return);
            QVERIFY(desk.main->frmEdit->isEditing());
            QCOMPARE(desk.main->frmEdit->edtReceiptNo->text(), target);
        } else {
            if (!chosen)
                desk.list->findChild<QAction*>(popupItems.value(action))->trigger();
            // Other messages may follow the question, so the first confirmation is looked for by
            // its kind. It must name the target in brackets, which shows which receipt the user
            // was asked about.
            QString question;
            for (const DialogRequest& d : dialogs.shown)
                if (d.kind == DialogKind::Confirmation && question.isEmpty())
                    question = d.text;
            QVERIFY2(question.contains("【" + target + "】"), qPrintable(question));
            const int nowVoid = GetList("select count(*) from tb_ReceiptMain where Status = '作废'")
                                    .value(0)
                                    .toInt();
            if (action == "void") {
                QCOMPARE(desk.status(target), QStringLiteral("作废"));
                QCOMPARE(nowVoid, voids + 1);
            } else if (action == "restore") {
                QCOMPARE(desk.status(target), QStringLiteral("有效"));
                QCOMPARE(nowVoid, voids - 1);
            } else {
                QCOMPARE(desk.status(target), QString());
                // The view may either drop the record or keep it without a place in the
                // arrangement; in both cases it is no longer shown.
                QVERIFY(tv->recordByKey(target) < 0 ||
                        tv->arrangement().positionOf(tv->recordByKey(target)) < 0);
                // The re-read case has added a ninth receipt before the deletion, so 8 remain
                // there and 7 in the other cases.
                QCOMPARE(GetList("select count(*) from tb_ReceiptMain").value(0).toInt(),
                         way == "re-read" ? 8 : 7);
                QCOMPARE(tv->focusedRecord(), -1); // nothing is current any more
            }
        }
        QCOMPARE(dialogs.errors(), 0);
    }

    // With no current receipt every action says so and changes nothing.
    void actionsWithoutACurrentReceipt()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        // The yes answers are prepared although no question is expected. A question asked by
        // mistake would be accepted, and the counts at the end would show the change.
        dialogs.answers = {true, true, true, true};
        // R05 is made current and then filtered out by the search for R03, which leaves one
        // visible row and no selection.
        desk.click("R05");
        QLineEdit* find = desk.list->grid()->findPanel()->edit();
        find->setFocus();
        QTest::keyClicks(find, "R03");
        QTRY_COMPARE(desk.list->view()->visibleRecordCount(), 1);
        QCOMPARE(desk.list->SelectedReceiptNO(), QString());
        for (const char* item : {"miSetVoid", "miSetValid", "miDeleteSelected"}) {
            desk.list->findChild<QAction*>(item)->trigger();
            QCOMPARE(dialogs.lastText(), QStringLiteral("请先选择单据"));
        }
        QTest::mouseClick(desk.list->btnPrint, Qt::LeftButton);
        QCOMPARE(dialogs.lastText(), QStringLiteral("请先选择要打印的单据"));
        QCOMPARE(dialogs.count(DialogKind::Confirmation), 0);
        // The two void receipts are R02 and R05, as inserted.
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain where Status = '作废'"),
                 QStringList{"2"});
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain"), QStringList{"8"});
    }

    // A date picked from the calendar or stepped with the keys re-runs the
    // query, as typing does.
    void datePickerChangesRerunTheQuery()
    {
        Desk desk(PowerSuper, 1, 0); // today: R01 and R02
        QCOMPARE(listed(desk.list), QStringList({"R02", "R01"}));
        QDateEdit* begin = desk.list->dtpBeginDate;
        begin->setFocus();
        // The arrow key changes the section that is selected, so choosing the day makes Down go
        // back exactly one day.
        begin->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(begin, Qt::Key_Down); // yesterday
        QTRY_COMPARE(listed(desk.list), QStringList({"R04", "R02", "R01"}));
        DataGridView* tv = desk.list->view();
        // R04 adds its 20 to the sum of today's two receipts.
        QCOMPARE(tv->footerText(tv->columnIndex("Total")), QStringLiteral("1,234,587.50"));

        // The end date from the calendar: one day later.
        QDateEdit* end = desk.list->dtpEndDate;
        // Six pixels from the right edge is the drop-down button, which opens the calendar.
        QTest::mouseClick(end, Qt::LeftButton, {}, QPoint(end->width() - 6, end->height() / 2));
        QCalendarWidget* calendar = end->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        // The keys must reach the widget inside the calendar that holds the focus; the calendar
        // itself is used when there is none. Right moves one day on and Return accepts it, which
        // brings in R03 at midnight of the next day.
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar,
                        Qt::Key_Right);
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar,
                        Qt::Key_Return);
        QTRY_COMPARE(listed(desk.list), QStringList({"R04", "R03", "R02", "R01"}));
        QCOMPARE(end->date(), AppClock().today().addDays(1));
    }

    // An export long enough to notice shows a modal progress window that fits
    // the smallest screen; the export still completes.
    void exportShowsProgress()
    {
        Desk desk(PowerSuper, 0, 0, 150000);
        desk.list->loader()->waitForLoaded(); // a list this long is read in the background
        // The 150000 generated receipts plus the eight fixtures.
        QCOMPARE(desk.list->view()->visibleRecordCount(), 150008);
        const QString path = desk.home.path() + "/big.xls";
        DialogRecorder dialogs;
        // An answer of -1 picks neither of the choices offered after the export, so nothing is
        // opened.
        dialogs.choices = {-1};
        bool seen = false;
        QString label;
        QString cancel;
        bool modal = false;
        bool fits = false;
        QTimer poll;
        poll.setInterval(20);
        // The click on the export button returns only when the export is over, so the progress
        // window has to be observed from a timer that fires while it is open. The first sighting
        // is recorded and later ticks do nothing.
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = exportProgress();
            if (!dialog || seen)
                return;
            seen = true;
            label = dialog->labelText();
            if (auto* button = dialog->findChild<QPushButton*>())
                cancel = button->text();
            modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
            // The whole frame, title bar included, must lie inside a screen of 1024 by 768.
            fits = QRect(0, 0, 1024, 768).contains(dialog->frameGeometry());
        });
        poll.start();
        SetNextFileName(path);
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(desk.list->btnExport, Qt::LeftButton);
        poll.stop();
        QVERIFY2(seen, qPrintable(QString("no progress in %1 ms").arg(took.elapsed())));
        QCOMPARE(label, QStringLiteral("正在导出…"));
        QCOMPARE(cancel, QStringLiteral("取消"));
        QVERIFY(modal);
        QVERIFY(fits);
        QVERIFY(!exportProgress());
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Choice); // "导出完成"
        // At least 20 bytes for each receipt, about 3 MB, which rules out a file that was cut
        // short.
        QVERIFY(QFileInfo(path).size() > 150000 * 20);
    }

    // Cancel in the progress window: no file, neither the new one nor a
    // temporary, and an older file under the chosen name stays as it was.
    void cancelledExportLeavesNoFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << QStringLiteral("xls");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void cancelledExportLeavesNoFile()
    {
        QFETCH(QString, suffix);
        Desk desk(PowerSuper, 0, 0, 150000);
        desk.list->loader()->waitForLoaded(); // a list this long is read in the background
        // A directory of its own, so that the listing further down contains nothing but what the
        // export left there.
        QTemporaryDir out;
        const QString path = out.filePath("list." + suffix);
        {
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older export");
        }
        DialogRecorder dialogs;
        bool clicked = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = exportProgress();
            if (!dialog || clicked)
                return;
            auto* button = dialog->findChild<QPushButton*>();
            QVERIFY(button);
            // Set before the click, because the click may handle events and let the timer fire
            // again while the window is still closing.
            clicked = true;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll.start();
        SetNextFileName(path);
        QTest::mouseClick(desk.list->btnExport, Qt::LeftButton);
        poll.stop();
        QVERIFY(clicked);
        QVERIFY(!exportProgress());
        QCOMPARE(dialogs.shown.size(), 0); // a cancel is the clerk's own choice: no message
        // Hidden files are listed too, so a leftover temporary file would be noticed whatever its
        // name.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"list." + suffix});
        QCOMPARE(fileBytes(path), QByteArray("older export"));

        // The list is still usable and exports again.
        dialogs.choices = {-1};
        SetNextFileName(out.filePath("again." + suffix));
        auto* find = desk.list->grid()->findChild<QLineEdit*>("findEdit");
        QVERIFY(find);
        // The filter leaves one receipt, and the export covers what the list shows, so this second
        // run is short. It also proves that the cancelled one did not leave the list locked.
        QTest::keyClicks(find, "B000123"); // a small export this time
        QTRY_COMPARE(desk.list->view()->visibleRecordCount(), 1);
        QTest::mouseClick(desk.list->btnExport, Qt::LeftButton);
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        QVERIFY(QFileInfo(out.filePath("again." + suffix)).size() > 0);
    }

    void exportProposesTheCaption()
    {
        Desk desk;
        QStringList opened;
        SetShellHandler([&opened](const QString& target) { opened << target; });
        const QString path = desk.home.path() + "/list.xlsx";
        DialogRecorder dialogs;
        // The first export is answered with choice 0, open the file, and the second with choice 1,
        // open its folder.
        dialogs.choices = {0, 1};
        SetNextFileName(path);
        QTest::mouseClick(desk.list->btnExport, Qt::LeftButton);
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Choice);
        QVERIFY(dialogs.lastText().contains(QDir::toNativeSeparators(path)));
        QCOMPARE(dialogs.shown.last().choices,
                 QStringList({"打开文件", "打开所在文件夹"}));
        // Exported again, the folder this time.
        SetNextFileName(path);
        QTest::mouseClick(desk.list->btnExport, Qt::LeftButton);
        // Removed before the remaining checks, so that a failure in them cannot leave a handler
        // that refers to this function's local list.
        SetShellHandler({});
        // With the clock at 15 June 2026 the proposed name begins 历史记录（导出日期2026-06-15）.xls. Only
        // the beginning is compared, so an .xlsx ending is accepted as well.
        QVERIFY(LastFileDialogRequest().proposedPath.startsWith(
            "历史记录（导出日期" + AppClock().today().toString("yyyy-MM-dd") + "）.xls"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(opened, QStringList({path, desk.home.path()}));
    }
};

QTEST_MAIN(TestListFrm)
#include "tst_listfrm.moc"
