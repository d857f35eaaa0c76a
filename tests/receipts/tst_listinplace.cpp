// The history list after a save, a void or a restore: only the receipt that
// changed is read again, and the list looks exactly as a full re-read would show it.

#include "support/TestSupport.h"
#include "support/UserInput.h"
#include "support/TypeText.h"

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridPanels.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Drives the real main window with simulated mouse and keyboard input and checks how the history
// list follows a change to one receipt. Desk fills the database and the settings, opens the window
// and offers the clicks and typing a clerk would do. A test notes the footer, the order or the
// identity of the bound rows, makes its change through the window, then checks the list against
// those notes. It ends with compareWithReread, which binds the list afresh and expects the same
// picture. That rebind supplies new rows, so checks that the old rows are still bound have to come
// before it.
const QStringList kRoutes = {"黄山二日游", "千岛湖一日游", "西湖夜游"};

// Receipt i (1-based) of the fixture: R001 ... , today, totals that repeat so that
// sorting by them has ties, every seventh void.
void insertReceipts(int count)
{
    // The values follow from i, and the tests rely on them: R012 is valid (12 % 7 is 5) with a
    // total of 200 (12 % 5 is 2), while R014 is void. With the default 60 receipts each total from
    // 0 to 400 occurs twelve times. The times run a minute apart from 08:01, so a higher number is
    // also a later receipt.
    const QDate today = QDate::currentDate();
    for (int i = 1; i <= count; ++i) {
        const QString number = QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0'));
        if (!ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Total, "
                        "RealTotal, Destination, MainName, HeadCount, AdultCount, ChildCount, "
                        "AdultPrice, ChildPrice) values (?, ?, ?, ?, ?, ?, ?, 1, 1, 0, ?, 0)",
                        {i % 7 ? QStringLiteral("有效") : QStringLiteral("作废"), number,
                         DateTimeToText(QDateTime(today, QTime(8, 0).addSecs(i * 60))),
                         (i % 5) * 100, (i % 5) * 100, kRoutes.at(i % 3),
                         QStringLiteral("客%1").arg(i), (i % 5) * 100}))
            qFatal("cannot insert the fixture");
    }
}

QStringList listed(DataGridView* tv)
{
    // visibleRecords gives record numbers in the order shown, after sorting, grouping and
    // filtering, so the result can be compared as an order and not just as a set.
    QStringList numbers;
    for (const int record : tv->visibleRecords())
        numbers << tv->recordText(record, "ReceiptNO");
    return numbers;
}

// What the list shows: its rows in order with the texts of every column, its
// groups and its footer.
QStringList shown(DataGridView* tv)
{
    // Everything goes into one flat list of texts, so a single comparison covers cell formatting,
    // row order, group captions and the footer. An extra or missing row changes the list's length
    // and fails as well.
    QStringList lines;
    for (const int record : tv->visibleRecords()) {
        QStringList cells;
        for (int c = 0; c < tv->columnCount(); ++c)
            cells << tv->displayText(record, c);
        lines << cells.join('|');
    }
    for (int g = 0; g < int(tv->arrangement().groups().size()); ++g)
        lines << tv->groupText(g);
    lines << tv->footerText(tv->columnIndex("Total"));
    return lines;
}

// One open main window over its own fixture, shared by the steps of a single test. The order of
// the members matters: home is declared before main, so it is destroyed after the window that uses
// it. The raw pointers are borrowed from the window and are not deleted here.
struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmList* list = nullptr;
    TfrmEdit* editor = nullptr;
    DataGridView* tv = nullptr;

    explicit Desk(int status = 0, int receipts = 60)
    {
        // The current user and receipt are globals of the process. They are set before the window
        // is created and reset in the destructor, so one test's receipt does not carry over to the
        // next.
        CurrentUser = TUser{"1", "测试员", {}, PowerSuper, "有效"};
        CurrentReceipt = TReceiptMain{};
        insertReceipts(receipts);
        WriteInteger("Main", "QuickSelect", 0);
        // The status filter is stored before the window is built, so that the first list already
        // obeys it: 0 lists all states, 1 the valid receipts, 2 the void ones.
        WriteInteger("Main", "ListStatus", status);
        main = std::make_unique<TfrmMain>();
        list = main->frmList;
        editor = main->frmEdit;
        tv = list->view();
        main->resize(1024, 700);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qFatal("the main window is not shown");
        // Handles what is still queued after the window appears, so that positions computed for
        // clicks refer to a settled layout.
        QCoreApplication::processEvents();
    }
    ~Desk()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    DataGridTree* rows() const { return list->grid()->tree(); }
    QWidget* viewport() const { return rows()->viewport(); }
    // Goes from the receipt number to the record, then to the model index and its cell. The
    // scrolling must come first, because visualRect answers in viewport coordinates, which change
    // with the scroll position. Calling this can therefore move the list. A receipt that is
    // filtered out ends the run, since there would be no row to click.
    QPoint rowAt(const QString& number) const
    {
        const QModelIndex index = list->grid()->model()->indexOfRecord(tv->recordByKey(number));
        if (!index.isValid())
            qFatal("the receipt is not shown");
        rows()->scrollTo(index);
        return rows()->visualRect(index.siblingAtColumn(tv->columnIndex("ReceiptNO"))).center();
    }
    void click(const QString& number)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowAt(number));
    }
    void doubleClick(const QString& number)
    {
        doubleClickAt(viewport(), rowAt(number));
    }
    // A right click on a receipt's row, answered with the popup item `action`.
    void rightClick(const QString& number, const QString& action)
    {
        rightClickAt(viewport(), rowAt(number), action);
    }
    // A new receipt typed into the editor and saved with "仅保存单据".
    QString saveNew(const QString& name, const QString& price, const QString& count)
    {
        // The editor is on tab 1 and the list on tab 0. The method ends on the list's tab, so
        // callers can look at rows or click them straight away.
        main->PageControl1->setCurrentIndex(1);
        typeText(editor->edtMainName, name);
        for (QLineEdit* edit : {editor->edtAdultPrice, editor->edtAdultCount}) {
            edit->selectAll();
            // The field is emptied first, otherwise the typed digits would join whatever it
            // already holds.
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QTest::keyClicks(editor->edtAdultPrice, price);
        QTest::keyClicks(editor->edtAdultCount, count);
        QTest::mouseClick(editor->btnSave, Qt::LeftButton);
        main->PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        // The highest id is the receipt just inserted. If the save had been refused, this would be
        // the number of an older receipt, so callers check the list for the new values.
        return GetList("select ReceiptNO from tb_ReceiptMain order by id desc limit 1").value(0);
    }
    // The sum as a number, for arithmetic such as before + 750; footerText gives the formatted
    // text instead.
    double footer() const { return tv->summaryValue(tv->columnIndex("Total")).toDouble(); }
    // The list as it is, then as a full re-read shows it.
    void compareWithReread()
    {
        // Both the texts and the focused key are copied before the rebind, which would otherwise
        // overwrite the state to be compared. A failing QCOMPARE leaves only this method: the
        // failure is recorded, but the calling test carries on with its next line.
        const QStringList now = shown(tv);
        const QString focused = tv->focusedKey();
        list->BindReceiptMain();
        QCOMPARE(now, shown(tv));
        QCOMPARE(focused, tv->focusedKey());
    }
};

double totalOf(const QString& number)
{
    // Reads the stored total from the database, independently of what the grid shows. A number
    // that does not exist gives 0, because value(0) of an empty list is an empty string.
    return GetList("select Total from tb_ReceiptMain where ReceiptNO = ?", {number})
        .value(0)
        .toDouble();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table whose
// rows the slot of the same name is run with. Every test builds its own Desk, so changes made by
// one are not seen by another.
class TestListInPlace : public QObject
{
    Q_OBJECT

private slots:
    void newReceiptJoinsOnTopWithoutARereadOfTheList()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.click("R050");
        // A weak pointer watches the bound rows without keeping them alive. A shared pointer held
        // here would prevent the old rows from being released and so hide a re-read from the
        // expired() check below.
        const std::weak_ptr<const DbRows> bound = desk.tv->rows();
        const double before = desk.footer();
        const int count = desk.tv->visibleRecordCount();

        const QString number = desk.saveNew("新客人", "250", "3");
        QCOMPARE(dialogs.lastText(), QStringLiteral("保存成功，可在【历史记录】界面继续打印"));
        QCOMPARE(totalOf(number), 750.0);
        QCOMPARE(listed(desk.tv).first(), number);
        QCOMPARE(desk.tv->visibleRecordCount(), count + 1);
        // This is a record number, not a row position: the new receipt is first on screen, but its
        // record may have another number.
        const int top = desk.tv->visibleRecords().first();
        QCOMPARE(desk.tv->recordText(top, "MainName"), QStringLiteral("新客人"));
        QCOMPARE(desk.tv->displayText(top, desk.tv->columnIndex("Total")),
                 QStringLiteral("750.00"));
        QCOMPARE(desk.footer(), before + 750);
        // The receipt that was current stays current, as after a re-read.
        QCOMPARE(desk.tv->focusedKey(), QStringLiteral("R050"));
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("R050"));
        // The rows read at the start are still the ones shown: nothing was re-read.
        QVERIFY(!bound.expired());
        // Compares identity, not content. The check before it matters, since lock() on released
        // rows gives null.
        QVERIFY(bound.lock() == desk.tv->rows());

        // The row shows on screen, on top.
        desk.rows()->scrollToTop();
        const QModelIndex first = desk.list->grid()->model()->index(0, 0);
        QCOMPARE(desk.list->grid()->model()->record(first), top);
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    void editUpdatesItsRowInPlace()
    {
        Desk desk;
        DialogRecorder dialogs;
        dialogs.answers = {true};
        desk.doubleClick("R030");
        QVERIFY(desk.editor->isEditing());
        QCOMPARE(desk.editor->edtReceiptNo->text(), QStringLiteral("R030"));
        // Meanwhile another receipt becomes current, and the list is scrolled.
        desk.main->PageControl1->setCurrentIndex(0);
        desk.click("R035");
        QScrollBar* bar = desk.rows()->verticalScrollBar();
        // The list must be long enough to scroll, or the check that the scroll position is kept
        // would prove nothing.
        QVERIFY(bar->maximum() > 10);
        QTest::mouseClick(desk.viewport(), Qt::LeftButton, {},
                          desk.rowAt("R035")); // scrolled into view by rowAt
        bar->setValue(bar->value() + 20); // the current row out of sight
        // Read back instead of computed, because setValue limits the value to the bar's maximum.
        const int scroll = bar->value();
        const QStringList order = listed(desk.tv);
        const std::weak_ptr<const DbRows> bound = desk.tv->rows();
        const double before = desk.footer();

        desk.main->PageControl1->setCurrentIndex(1);
        desk.editor->edtMainName->selectAll();
        QTest::keyClick(desk.editor->edtMainName, Qt::Key_Delete);
        typeText(desk.editor->edtMainName, "改过的名字");
        for (QLineEdit* edit : {desk.editor->edtAdultPrice, desk.editor->edtAdultCount}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QTest::keyClicks(desk.editor->edtAdultPrice, "1000");
        QTest::keyClicks(desk.editor->edtAdultCount, "2");
        QTest::mouseClick(desk.editor->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.editor->isEditing());
        desk.main->PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();

        QCOMPARE(listed(desk.tv), order);
        const int record = desk.tv->recordByKey("R030");
        QCOMPARE(desk.tv->recordText(record, "MainName"), QStringLiteral("改过的名字"));
        QCOMPARE(desk.tv->displayText(record, desk.tv->columnIndex("Total")),
                 QStringLiteral("2,000.00"));
        QCOMPARE(desk.footer(), before + 2000); // R030 was 0.00 (30 % 5 == 0)
        QCOMPARE(desk.tv->focusedKey(), QStringLiteral("R035"));
        QCOMPARE(bar->value(), scroll);
        QVERIFY(bound.lock() == desk.tv->rows());
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    // An edited receipt in a sorted or grouped list: it stays in its row where
    // its new total keeps it there (the row alone is repainted, the model not
    // reset), and moves where the order or its group changes.
    void editedReceiptTakesItsPlaceInTheOrder_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("inPlace");
        // The receipt starts at 150, below the twelve 400s, 300s and 200s, so at position 36
        // counted from 0. At 120 it still lies between the 200s and the 100s and stays there. At
        // 200 it ties with the 200s, where the newest goes first, and moves up to position 24.
        QTest::newRow("sorted, same place") << false << "120" << true;
        QTest::newRow("sorted, among others") << false << "200" << false;
        // Keeping 150 leaves the receipt in its own group and changes only the name. At 200 it
        // joins an existing group and its old one disappears.
        QTest::newRow("grouped, same group") << true << "150" << true;
        QTest::newRow("grouped, next group") << true << "200" << false;
    }
    void editedReceiptTakesItsPlaceInTheOrder()
    {
        QFETCH(bool, grouped);
        QFETCH(QString, price);
        QFETCH(bool, inPlace);
        Desk desk;
        DialogRecorder dialogs;
        QHeaderView* header = desk.rows()->header();
        // A point in the header viewport's coordinates, ten pixels into the column so that the
        // click does not land on the section's edge, where the header would start a resize.
        const QPoint total(header->sectionViewportPosition(desk.tv->columnIndex("Total")) + 10,
                           header->height() / 2);
        if (grouped) {
            // The answer has to be arranged before the event is sent, because the menu opens while
            // sendEvent is still running. sendEvent does not take ownership, so the event can live
            // on the stack.
            chooseFromNextMenu("actGroupByColumn");
            QContextMenuEvent event(QContextMenuEvent::Mouse, total,
                                    header->viewport()->mapToGlobal(total));
            QApplication::sendEvent(header->viewport(), &event);
            QCOMPARE(desk.tv->groupColumns().size(), 1);
        } else {
            for (int i = 0; i < 2; ++i) // ascending, then descending
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, total);
            QCOMPARE(desk.tv->sortOrder(desk.tv->columnIndex("Total")),
                     std::optional(Qt::DescendingOrder));
        }
        // 150.00: between the 200s and the 100s, a group of its own.
        const QString number = desk.saveNew("挪动", "150", "1");
        // Six groups at this point: 0, 100, 200, 300 and 400 from the fixture, and 150 for the new
        // receipt.
        const int groups = int(desk.tv->arrangement().groups().size());

        dialogs.answers = {true};
        desk.doubleClick(number);
        QVERIFY(desk.editor->isEditing());
        QCOMPARE(desk.editor->edtReceiptNo->text(), number);
        desk.editor->edtMainName->selectAll();
        QTest::keyClick(desk.editor->edtMainName, Qt::Key_Delete);
        typeText(desk.editor->edtMainName, "挪动过");
        desk.editor->edtAdultPrice->selectAll();
        QTest::keyClick(desk.editor->edtAdultPrice, Qt::Key_Delete);
        QTest::keyClicks(desk.editor->edtAdultPrice, price);
        const int position = desk.tv->arrangement().positionOf(desk.tv->recordByKey(number));
        // Created only now, so that resets caused by sorting, grouping or the first save are not
        // counted.
        QSignalSpy resets(desk.list->grid()->model(), &QAbstractItemModel::modelAboutToBeReset);
        QTest::mouseClick(desk.editor->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.editor->isEditing());
        desk.main->PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();

        const int record = desk.tv->recordByKey(number);
        QCOMPARE(desk.tv->recordText(record, "MainName"), QStringLiteral("挪动过"));
        // Checked in both directions: no reset when the receipt keeps its place, at least one when
        // it moves.
        QCOMPARE(resets.isEmpty(), inPlace);
        QCOMPARE(desk.tv->focusedKey(), number);
        // In a grouped list the row may keep its number while its group changes.
        if (grouped)
            QCOMPARE(int(desk.tv->arrangement().groups().size()), inPlace ? groups : groups - 1);
        else
            QCOMPARE(desk.tv->arrangement().positionOf(record) == position, inPlace);
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    void voidAndRestoreFollowTheStatusFilter_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stays");
        QTest::newRow("all states") << 0 << true;
        QTest::newRow("valid only") << 1 << false;
    }
    void voidAndRestoreFollowTheStatusFilter()
    {
        QFETCH(int, status);
        QFETCH(bool, stays);
        Desk desk(status);
        DialogRecorder dialogs;
        const std::weak_ptr<const DbRows> bound = desk.tv->rows();
        const double before = desk.footer();
        const int count = desk.tv->visibleRecordCount();
        desk.click("R012");
        // Taken after the click, which has already scrolled the row into view, so that the right
        // click below has no reason to scroll again.
        const int scroll = desk.rows()->verticalScrollBar()->value();

        dialogs.answers = {true};
        desk.rightClick("R012", "miSetVoid");
        QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功，作废单据不允许打印"));
        QVERIFY(bound.lock() == desk.tv->rows());
        QCOMPARE(desk.rows()->verticalScrollBar()->value(), scroll);
        if (stays) {
            QCOMPARE(desk.tv->visibleRecordCount(), count);
            QCOMPARE(desk.tv->focusedKey(), QStringLiteral("R012"));
            QCOMPARE(desk.tv->focusedText("Status"), QStringLiteral("作废"));
            QVERIFY(!desk.tv->focusedText("VoidDate").isEmpty());
            // The footer sums void receipts too when all states are listed, so a change of state
            // alone leaves it as it was.
            QCOMPARE(desk.footer(), before);
        } else {
            QCOMPARE(desk.tv->visibleRecordCount(), count - 1);
            QVERIFY(!listed(desk.tv).contains("R012"));
            // The receipt that left was the current one, and no neighbour takes over: -1 means
            // that no record has the focus.
            QCOMPARE(desk.tv->focusedRecord(), -1);
            // Voiding keeps the stored total, so totalOf still gives the 200 that has to leave the
            // footer.
            QCOMPARE(desk.footer(), before - totalOf("R012"));
        }
        desk.compareWithReread();

        if (stays) {
            // compareWithReread has bound new rows, so the restore needs a fresh pointer to watch.
            // This part runs only when all states are listed, since otherwise R012 has no row to
            // right-click.
            const std::weak_ptr<const DbRows> reread = desk.tv->rows();
            dialogs.answers = {true};
            desk.rightClick("R012", "miSetValid");
            QCOMPARE(dialogs.lastText(), QStringLiteral("设置成功"));
            QCOMPARE(desk.tv->focusedText("Status"), QStringLiteral("有效"));
            QCOMPARE(desk.tv->focusedText("VoidDate"), QString());
            QVERIFY(reread.lock() == desk.tv->rows());
            desk.compareWithReread();
        }
        QCOMPARE(dialogs.errors(), 0);
    }

    // Restoring from the list of void receipts: the receipt leaves that list.
    void restoreLeavesTheVoidList()
    {
        Desk desk(2);
        DialogRecorder dialogs;
        // Confirms that the receipt is listed at first, without which its absence at the end would
        // mean nothing.
        QVERIFY(listed(desk.tv).contains("R014"));
        desk.click("R014");
        dialogs.answers = {true};
        desk.rightClick("R014", "miSetValid");
        QVERIFY(!listed(desk.tv).contains("R014"));
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    void sortedListPutsANewReceiptInItsPlace()
    {
        Desk desk;
        DialogRecorder dialogs;
        QHeaderView* header = desk.rows()->header();
        const int column = desk.tv->columnIndex("Total");
        for (int i = 0; i < 2; ++i) // ascending, then descending
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
        QCOMPARE(desk.tv->sortOrder(column), std::optional(Qt::DescendingOrder));
        desk.click("R003");
        const std::weak_ptr<const DbRows> bound = desk.tv->rows();

        // 300.00 ties with R003, R008, ...: the newest goes first among them.
        const QString number = desk.saveNew("排序", "300", "1");
        QStringList order = listed(desk.tv);
        const int at = order.indexOf(number);
        // Twelve receipts of 400 come first, so the new one is expected at index 12. It must not
        // be 0, because the row before it is read next.
        QVERIFY(at > 0);
        QCOMPARE(desk.tv->recordText(desk.tv->visibleRecords().at(at - 1), "Total").toDouble(),
                 400.0);
        // R058 is the newest fixture receipt with a total of 300 (58 % 5 is 3), so it led the ties
        // until now.
        QCOMPARE(order.at(at + 1), QStringLiteral("R058"));
        // A total of its own, between the others.
        const QString second = desk.saveNew("排序二", "150", "1");
        order = listed(desk.tv);
        const int between = order.indexOf(second);
        QCOMPARE(desk.tv->recordText(desk.tv->visibleRecords().at(between - 1), "Total").toDouble(),
                 200.0);
        QCOMPARE(desk.tv->recordText(desk.tv->visibleRecords().at(between + 1), "Total").toDouble(),
                 100.0);
        QCOMPARE(desk.tv->focusedKey(), QStringLiteral("R003"));
        QVERIFY(bound.lock() == desk.tv->rows());
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    void groupedListPutsANewReceiptInItsGroup()
    {
        Desk desk;
        DialogRecorder dialogs;
        QHeaderView* header = desk.rows()->header();
        const QPoint at(header->sectionViewportPosition(desk.tv->columnIndex("Total")) + 10,
                        header->height() / 2);
        chooseFromNextMenu("actGroupByColumn");
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
        QApplication::sendEvent(header->viewport(), &event);
        QCOMPARE(desk.tv->groupColumns().size(), 1);
        // Finds a group by the displayed text of its grouping value, so the amount must be written
        // as the grid formats it, "200.00" and not "200". It answers -1 when no group matches, and
        // the calls below that pass the result on to group() need one that exists.
        auto groupOf = [&desk](const QString& total) {
            const GridArrangement& a = desk.tv->arrangement();
            for (int g = 0; g < int(a.groups().size()); ++g)
                if (desk.tv->displayText(a.group(g).record, a.group(g).column) == total)
                    return g;
            return -1;
        };
        const int groups = int(desk.tv->arrangement().groups().size());
        const int members = desk.tv->arrangement().group(groupOf("200.00")).count;
        const std::weak_ptr<const DbRows> bound = desk.tv->rows();

        const QString number = desk.saveNew("分组", "200", "1");
        QCOMPARE(int(desk.tv->arrangement().groups().size()), groups);
        // Looked up again after the save instead of reusing the earlier number, since a new
        // receipt can shift the groups. The count goes from 12 to 13.
        const GridGroup& g = desk.tv->arrangement().group(groupOf("200.00"));
        QCOMPARE(g.count, members + 1);
        const int position = desk.tv->arrangement().positionOf(desk.tv->recordByKey(number));
        // A group covers the positions from first up to, but not including, first + count.
        QVERIFY(position >= g.first && position < g.first + g.count);
        // A total nobody had yet makes a group of its own.
        desk.saveNew("新组", "123", "1");
        QCOMPARE(int(desk.tv->arrangement().groups().size()), groups + 1);
        QVERIFY(groupOf("123.00") >= 0);
        QVERIFY(bound.lock() == desk.tv->rows());
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }

    // The find panel's text keeps filtering: a new receipt that does not show it
    // is not listed, one that does is.
    void findTextFiltersNewReceipts()
    {
        Desk desk;
        DialogRecorder dialogs;
        QLineEdit* find = desk.list->grid()->findPanel()->edit();
        find->setFocus();
        typeText(find, "西湖");
        // The find text reaches the view some time after the typing, so this waits for it.
        // Counting earlier could give the number of rows in the unfiltered list.
        QTRY_COMPARE(desk.tv->findNeedle(), QStringLiteral("西湖"));
        const int count = desk.tv->visibleRecordCount();
        // saveNew types only a name, a price and a count, so the name decides whether the find
        // text matches.
        desk.saveNew("找不到", "10", "1");
        QCOMPARE(desk.tv->visibleRecordCount(), count);
        desk.saveNew("住西湖边", "10", "1");
        QCOMPARE(desk.tv->visibleRecordCount(), count + 1);
        desk.compareWithReread();
        QCOMPARE(dialogs.errors(), 0);
    }
};

// Supplies main() with an application object for the widgets. The moc output is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestListInPlace)
#include "tst_listinplace.moc"
