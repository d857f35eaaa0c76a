/*
 * Drives the receipt editor through the main window with real clicks and key presses, then
 * compares the widgets, the database and the settings with what a clerk should see. Desk builds
 * the usual starting point: a signed-in user, seeded tours, payment types and remarks, and the
 * window on its editor tab. Rows and a fixed clock have to be in place before the window is built,
 * because the form fills itself from them. Small helpers turn text and cell positions into events.
 * Signed-in user and clock are global, so they are put back after use.
 */
#include "support/TestSupport.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "receipts/EditFrm.h"
#include "receipts/ReceiptNoFrm.h"
#include "receipts/ReceiptNumber.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

namespace {

// Adds one route through bound values. Prices are handed over as whole-number text, and an empty
// remark is stored as empty text, which choosingARouteCopiesItsDefaults relies on.
void addTour(const QString& route, const QString& start, const QString& bus, const QString& adult,
             const QString& child, const QString& remark)
{
    // A failed insert ends the whole program, because without its tours a test would only report
    // confusing differences in the form's fields.
    if (!ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
                    "Remark) values (?, ?, ?, ?, ?, ?)",
                    {route, start, bus, adult, child, remark}))
        qFatal("cannot add a tour");
}

// A main window with the editor on its tab, shown the way the user sees it.
struct Desk
{
    // Declared before main on purpose: members are built in this order and destroyed in reverse,
    // so the home exists before the constructor body inserts rows and is still there while the
    // window closes.
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    // Borrowed from main, which provides the editor, so it is valid just as long as main lives and
    // is not deleted here.
    TfrmEdit* edit = nullptr;

    // With seed false the tours, payment types and remarks are left as TestHome provides them, and
    // the form then has no rows from here to show.
    explicit Desk(bool seed = true)
    {
        // The signed-in user is a global, so it is set before the window that works under it is
        // built.
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        if (seed) {
            addTour("黄山二日游", "2024-05-01 07:30:00", "火车站东广场", "580", "290", "含门票");
            addTour("千岛湖一日游", "2024-05-02 06:45:00", "市民中心", "260", "130", "");
            ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信'), ('支付宝')");
            ExecInsert("insert into tb_Remark (Name) values ('已付定金'), ('全款')");
        }
        // Built after the inserts, so that the lists of the form can already find the seeded rows.
        main = std::make_unique<TfrmMain>();
        edit = main->frmEdit;
        main->show();
        // Tab 1 holds the editor. Switching to it and then handling the pending events lets the
        // form finish its first show before a test looks at it.
        main->PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    // This body runs before the members are destroyed, so the window closes with the user already
    // reset.
    ~Desk() { CurrentUser = TUser{}; }
};

// Replaces the content the way a user does: with everything selected, the first key overwrites the
// old text. It suits digits and other plain keys; Chinese text needs typeText, since keyClicks
// works from key codes.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Writes straight into the item, without opening a cell editor. The cell must already hold an
// item, because item() gives null for one that was not filled.
void setCell(QTableWidget* grid, int row, int column, const QString& text)
{
    grid->item(row, column)->setText(text);
}

// Types text as the keyboard (or an input method) delivers it, one character a
// key event, so that Chinese text reaches the widget too.
void typeText(QWidget* widget, const QString& text)
{
    // A QChar is one UTF-16 unit, so a character that needs two units would arrive as two separate
    // events. The key code is left unknown and the widget works from the text in the event.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The rectangle is in viewport coordinates, so clicks that use it go to grid->viewport() and not
// to the grid itself, whose headers would shift the position.
QRect cellRect(QTableWidget* grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column));
}

// Clicks a guest cell and fills it with the keyboard: the age group by opening
// its list (F2) and stepping to the group, other cells by typing into them.
void typeCell(QTableWidget* grid, int row, int column, const QString& text)
{
    // The click makes the cell current, and F2 then edits the current cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, row, column).center());
    // Column 1 is the age group, which is edited with a list instead of a text field.
    if (column == 1) {
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        // A failed check in this helper returns from the helper and not from the test that called
        // it, so later checks in that test may fail as a consequence.
        QVERIFY(qobject_cast<QComboBox*>(editor));
        // Home goes to the first group, 成人, whatever was preselected, and one Down reaches 儿童.
        // Text other than 儿童 therefore chooses 成人.
        QTest::keyClick(editor, Qt::Key_Home);
        if (text == QStringLiteral("儿童"))
            QTest::keyClick(editor, Qt::Key_Down);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits and closes the editor once the key is handled.
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        return;
    }
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    // If F2 opened nothing, the focus would still be on the grid and the text would be typed into
    // the wrong widget.
    QVERIFY(editor && editor != grid);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), grid);
}

} // namespace

// Each private slot is run as a test of its own, apart from cleanup and the slots ending in _data,
// which supply rows to the test of the same name. Tests share no window: each builds its own, so
// their order does not matter.
class TestEditFrm : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        // Desk resets the user too, but renamedCaptionsAppearAtFirstShow sets it without a Desk
        // and depends on this.
        CurrentUser = TUser{};
    }

    // Checks the state a clerk finds on opening the tab: the first route copied in, a fresh
    // number, the fixed time, and the buttons for a new receipt.
    void showStepFillsTheForm()
    {
        // The clock has to be fixed before Desk builds the form, which takes its receipt date and
        // time from it.
        ScopedClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 5, 9)));
        Desk desk;
        TfrmEdit* e = desk.edit;
        QCOMPARE(e->cbbDestination->count(), 2);
        // 千岛湖一日游 was inserted second but is listed first, so index 0 is this route and index 1 is
        // 黄山二日游. Other tests choose routes by these indexes.
        QCOMPARE(e->cbbDestination->currentText(), QStringLiteral("千岛湖一日游")); // ordered
        QCOMPARE(e->edtBus->text(), QStringLiteral("市民中心"));
        QCOMPARE(e->edtAdultPrice->text(), QStringLiteral("260"));
        // One stored start, 2024-05-02 06:45:00, is split over a date field and a time field.
        QCOMPARE(e->dtpStartDate_Date->date(), QDate(2024, 5, 2));
        QCOMPARE(e->dtpStartDate_Time->time(), QTime(6, 45));
        // Asking for a number does not use it up: a second call still gives the one the form
        // already shows.
        QCOMPARE(e->edtReceiptNo->text(), NewReceiptNO());
        QCOMPARE(e->dtpReceiptDate_Date->date(), QDate(2026, 7, 1));
        QCOMPARE(e->dtpReceiptDate_Time->time(), QTime(8, 5, 9));
        QCOMPARE(e->cbbRemark->count(), 2);
        QCOMPARE(e->cbbPaytype->count(), 3);
        // Three payment types are listed but none is ticked, so the field shows its prompt.
        QCOMPARE(e->cbbPaytype->text(), QStringLiteral("请选择"));
        QVERIFY(e->chkCanEditDate->isChecked());
        // With the switch on, the date is the clerk's to edit and the form's timer has to stand
        // still.
        QVERIFY(!e->tmrTime->isActive());
        QVERIFY(e->chkGrouptype1->isChecked());
        QVERIFY(!e->chkGrouptype2->isChecked());
        QVERIFY(e->edtReceiptNo->isReadOnly());
        QVERIFY(e->edtTotal->isReadOnly());
        QVERIFY(!e->btnEdit->isEnabled());
        QVERIFY(!e->btnCancel->isEnabled());
        QVERIFY(e->btnSave->isEnabled());
        // Column 0 is the row number, 1 the age group, 2 the name and 5 the remark; the other
        // tests address guest cells by these positions.
        QCOMPARE(e->sgGuest->rowCount(), 8);
        QCOMPARE(e->sgGuest->columnCount(), 6);
        QCOMPARE(e->sgGuest->item(7, 0)->text(), QStringLiteral("8"));
        QCOMPARE(e->sgGuest->horizontalHeaderItem(5)->text(), QStringLiteral("游客备注"));
        QCOMPARE(e->cbbDestination->isEditable(), false);
    }

    void choosingARouteCopiesItsDefaults()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        // A remark written by hand comes first, to show that choosing a route replaces it.
        e->cbbRemark->setEditText("手写的备注");
        e->cbbDestination->setCurrentIndex(1);
        // ShowTours is called after each change of index made in code. A choice made with the
        // keyboard needs no such call, as aReceiptWithoutTheMouse shows.
        e->ShowTours();
        QCOMPARE(e->edtBus->text(), QStringLiteral("火车站东广场"));
        QCOMPARE(e->edtChildPrice->text(), QStringLiteral("290"));
        QCOMPARE(e->cbbRemark->currentText(), QStringLiteral("含门票"));
        QCOMPARE(e->dtpStartDate_Time->time(), QTime(7, 30));
        e->cbbDestination->setCurrentIndex(0);
        e->ShowTours();
        QCOMPARE(e->cbbRemark->currentText(), QString()); // an empty route remark empties it
    }

    // Each row gives price and count for adults and children and the expected sum, for example 120
    // x 2 + 50 x 3 = 390. The values are text, because they are typed and read back as text.
    void totals_data()
    {
        QTest::addColumn<QString>("adultPrice");
        QTest::addColumn<QString>("adults");
        QTest::addColumn<QString>("childPrice");
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("total");
        QTest::newRow("adults only") << "120"
                                     << "2"
                                     << "50"
                                     << "0"
                                     << "240";
        QTest::newRow("with children") << "120"
                                       << "2"
                                       << "50"
                                       << "3"
                                       << "390";
        // 999999 x 9999 = 9998990001 does not fit in 32 bits, so this row fails if the total is
        // calculated in a plain int.
        QTest::newRow("large") << "999999"
                               << "9999"
                               << "0"
                               << "0"
                               << "9998990001";
        QTest::newRow("zero") << "0"
                              << "0"
                              << "0"
                              << "0"
                              << "0";
    }
    void totals()
    {
        QFETCH(QString, adultPrice);
        QFETCH(QString, adults);
        QFETCH(QString, childPrice);
        QFETCH(QString, children);
        QFETCH(QString, total);
        Desk desk;
        DialogRecorder dialogs;
        TfrmEdit* e = desk.edit;
        typeInto(e->edtAdultPrice, adultPrice);
        typeInto(e->edtAdultCount, adults);
        typeInto(e->edtChildPrice, childPrice);
        typeInto(e->edtChildCount, children);
        QCOMPARE(e->edtTotal->text(), total);
        // The amount received follows the total until someone enters another amount.
        QCOMPARE(e->edtRealTotal->text(), total);
        // While typing over a selected field it is empty for a moment: one message
        // per such change, none in the end state.
        QVERIFY(dialogs.shown.size() <= 4);
    }

    void onlyDigitsReachPricesAndCounts()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        for (QLineEdit* edit :
             {e->edtAdultPrice, e->edtChildPrice, e->edtAdultCount, e->edtChildCount}) {
            edit->setText("12");
            edit->setFocus();
            // Puts the cursor behind 12 without selecting, so that the keys are appended. The
            // point, the minus sign and the letter are dropped and the 3 is kept, giving 123.
            edit->end(false);
            QTest::keyClicks(edit, ".-a3");
            QCOMPARE(edit->text(), QStringLiteral("123"));
            edit->end(false);
            edit->insert("4x"); // pasted text with a letter is refused whole
            QCOMPARE(edit->text(), QStringLiteral("123"));
        }
        // The amount received has no such limit: a decimal point and even a letter stay in the
        // field.
        e->edtRealTotal->setText("12.5元");
        QCOMPARE(e->edtRealTotal->text(), QStringLiteral("12.5元"));
    }

    void emptiedPriceWarnsOnceAndKeepsTotals()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        e->edtAdultPrice->setText("120");
        e->edtAdultCount->setText("2");
        QCOMPARE(e->edtTotal->text(), QStringLiteral("240"));
        // 200 differs from the total of 240, so a recalculation after the price is emptied would
        // be noticed.
        e->edtRealTotal->setText("200");
        DialogRecorder dialogs;
        e->edtAdultPrice->setFocus();
        e->edtAdultPrice->selectAll();
        // One Backspace on the selected text empties the field in a single change, which is why
        // exactly one message is expected.
        QTest::keyClick(e->edtAdultPrice, Qt::Key_Backspace);
        QCOMPARE(e->edtAdultPrice->text(), QString());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("单价和人数只允许填写整数"));
        QCOMPARE(e->edtTotal->text(), QStringLiteral("240"));
        QCOMPARE(e->edtRealTotal->text(), QStringLiteral("200"));
    }

    // An amount entered by hand holds while unrelated fields change, and gives way to the new
    // total once a price or count changes.
    void amountReceivedSurvivesUntilNextChange()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        e->edtAdultPrice->setText("100");
        e->edtAdultCount->setText("3");
        e->edtRealTotal->setText("250");
        // The name has no part in the total, so the 250 entered instead of 300 has to stay.
        e->edtMainName->setText("张三");
        QCOMPARE(e->edtRealTotal->text(), QStringLiteral("250"));
        e->edtChildCount->setText("1");
        // The child price was not set here, so it is the 130 of the first route: 3 x 100 + 1 x 130
        // = 430.
        QCOMPARE(e->edtRealTotal->text(), QStringLiteral("430"));
    }

    void groupTypeAlwaysHasExactlyOne()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        // Each box is clicked twice in a row. The second click hits a box that is already ticked
        // and must not leave both empty.
        for (QCheckBox* box :
             {e->chkGrouptype2, e->chkGrouptype2, e->chkGrouptype1, e->chkGrouptype1}) {
            box->click();
            QVERIFY(e->chkGrouptype1->isChecked() != e->chkGrouptype2->isChecked());
        }
        // The rule holds for a change made in code as well, not just for a click.
        e->chkGrouptype2->setChecked(true);
        QVERIFY(!e->chkGrouptype1->isChecked());
    }

    void guestLinesDriveTheCounts()
    {
        Desk desk;
        DialogRecorder dialogs;
        TfrmEdit* e = desk.edit;
        typeInto(e->edtAdultPrice, "100");
        typeInto(e->edtChildPrice, "40");
        // Rows 0, 3 and 5 are used, so the count has to cope with empty rows in between. One adult
        // and two children give 100 + 2 x 40 = 180.
        typeCell(e->sgGuest, 0, 1, "儿童");
        typeCell(e->sgGuest, 3, 1, "成人");
        typeCell(e->sgGuest, 5, 1, "儿童");
        QCOMPARE(e->sgGuest->item(3, 1)->text(), QStringLiteral("成人"));
        QCOMPARE(e->edtAdultCount->text(), QStringLiteral("1"));
        QCOMPARE(e->edtChildCount->text(), QStringLiteral("2"));
        QCOMPARE(e->edtTotal->text(), QStringLiteral("180"));
        // A name in a row without age group counts as the preselected adult.
        typeCell(e->sgGuest, 6, 2, "李四");
        QCOMPARE(e->sgGuest->item(6, 2)->text(), QStringLiteral("李四"));
        QCOMPARE(e->sgGuest->item(6, 1)->text(), QStringLiteral("成人"));
        QCOMPARE(e->edtAdultCount->text(), QStringLiteral("2"));
        // Opening an age cell and leaving it with Escape chooses nothing.
        QTest::mouseClick(e->sgGuest->viewport(), Qt::LeftButton, {},
                          cellRect(e->sgGuest, 7, 1).center());
        QTest::keyClick(e->sgGuest, Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), e->sgGuest);
        QCOMPARE(e->sgGuest->item(7, 1)->text(), QString());

        QTest::mouseClick(e->sgGuest->viewport(), Qt::LeftButton, {},
                          cellRect(e->sgGuest, 0, 2).center());
        // Clears the whole row of the current cell, not just the name clicked: row 0 loses its 儿童,
        // and the one in row 5 is left.
        desk.main->findChild<QAction*>("mnCleanSGInput")->trigger();
        QCOMPARE(e->edtChildCount->text(), QStringLiteral("1"));
        desk.main->findChild<QAction*>("mnCleanSGAllInput")->trigger();
        QCOMPARE(e->edtAdultCount->text(), QStringLiteral("0"));
        QCOMPARE(e->edtChildCount->text(), QStringLiteral("0"));
        QCOMPARE(e->sgGuest->currentRow(), 0);
        QCOMPARE(e->sgGuest->currentColumn(), 1);
        // The row numbers are ordinary items in column 0, so clearing the grid has to spare them.
        for (int r = 0; r < 8; ++r)
            QCOMPARE(e->sgGuest->item(r, 0)->text(), QString::number(r + 1));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Tab on the last cell and Shift+Tab on the first leave the guest grid, with
    // or without an open cell editor, instead of wrapping round inside it.
    void tabLeavesTheGuestGrid()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        QTableWidget* grid = e->sgGuest;
        // Starts one cell before the end, to show that the first Tab still moves inside the grid
        // and that the second one leaves it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 7, 4).center());
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentColumn(), 5);
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), e->btnSave);

        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 0, 2).center());
        QTest::keyClick(grid, Qt::Key_Backtab);
        // Column 1 is the first cell for the keyboard, as column 0 holds the row number. From here
        // Shift+Tab goes to the field before the grid.
        QCOMPARE(grid->currentColumn(), 1);
        QCOMPARE(grid->currentRow(), 0);
        QTest::keyClick(grid, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), e->edtRealTotal);

        // The end of a row goes on to the next row's age group, not its number.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 2, 5).center());
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentRow(), 3);
        QCOMPARE(grid->currentColumn(), 1);

        // Typing into the last cell, then Tab: the text is kept and the focus moves on.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 7, 5).center());
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        typeText(editor, "VIP");
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(grid->item(7, 5)->text(), QStringLiteral("VIP"));
        QTRY_COMPARE(QApplication::focusWidget(), e->btnSave);
    }

    // Tab walks the form top to bottom, one column after the other, and leaves
    // a date or time field at once rather than stepping through its parts;
    // Shift+Tab walks back the same way.
    void tabWalksTheFormInOrder()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        // The intended order of the form. A new field has to be added at its place here, or the
        // walk will not match.
        const QList<QWidget*> order = {
            e->cbbDestination, e->dtpStartDate_Date,  e->dtpStartDate_Time, e->edtBus,
            e->edtAdultPrice,  e->edtChildPrice,      e->edtMainName,       e->edtMainPhone,
            e->edtMainIDCard,  e->edtAdultCount,      e->edtChildCount,     e->chkGrouptype1,
            e->chkGrouptype2,  e->edtReceiptNo,       e->dtpReceiptDate_Date,
            e->dtpReceiptDate_Time, e->chkCanEditDate, e->cbbPaytype,       e->cbbRemark,
            e->edtRealTotal,   e->sgGuest};
        e->cbbDestination->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), e->cbbDestination);
        QList<QWidget*> walked{QApplication::focusWidget()};
        // Fields that are disabled or do not take Tab are left out, as the walk passes over them.
        QList<QWidget*> expected;
        for (QWidget* w : order)
            if (w->isEnabled() && w->focusPolicy() & Qt::TabFocus)
                expected << w;
        // Adds one widget per Tab, so the loop ends even if the focus goes astray; the comparison
        // below then shows where. It stops on arrival at the guest grid, before Tab starts moving
        // between cells.
        while (walked.size() < expected.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        }
        // Focus may rest on a field's inner line edit; the field is what counts.
        for (QWidget*& w : walked)
            while (w && !expected.contains(w) && w->parentWidget())
                w = w->parentWidget();
        QCOMPARE(walked, expected);
        // The focus already rests on the last field, so the way back starts at the one before it.
        // With all 21 fields in the list that is index 19, edtRealTotal.
        for (int i = expected.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QWidget* w = QApplication::focusWidget();
            // Climbs from an inner widget to the field that contains it. If no listed field does,
            // it ends at the window and the comparison fails.
            while (w && !expected.contains(w) && w->parentWidget())
                w = w->parentWidget();
            QCOMPARE(w, expected.at(i));
        }
    }

    // The whole receipt with the keyboard alone: Tab from field to field, the
    // guest lines, then Space on the save button.
    void aReceiptWithoutTheMouse()
    {
        Desk desk;
        DialogRecorder dialogs;
        TfrmEdit* e = desk.edit;
        e->cbbDestination->setFocus();
        QTest::keyClick(e->cbbDestination, Qt::Key_Down); // 黄山二日游
        QCOMPARE(e->edtBus->text(), QStringLiteral("火车站东广场"));
        QWidget* focus = e->cbbDestination;
        // Presses Tab until the target has the focus and tells whether it got there. The limit of
        // 40 is more than one walk through the form needs, so a field outside the Tab order fails
        // the test instead of hanging it.
        auto tabTo = [&focus](QWidget* target) {
            for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focus = QApplication::focusWidget();
            return focus == target;
        };
        QVERIFY(tabTo(e->edtMainName));
        typeText(e->edtMainName, "赵六");
        QVERIFY(tabTo(e->edtAdultCount));
        // The 2 typed here does not last: the guest line entered below sets the count to its
        // single adult, and so 1 is what gets stored.
        QTest::keyClicks(e->edtAdultCount, "2");
        QVERIFY(tabTo(e->sgGuest));
        QCOMPARE(e->sgGuest->currentRow(), 0);
        QTest::keyClick(e->sgGuest, Qt::Key_Right); // to the name column
        QTest::keyClick(e->sgGuest, Qt::Key_F2);
        typeText(QApplication::focusWidget(), "孙七");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), e->sgGuest);
        // Giving a name without choosing an age group fills in 成人 as well.
        QCOMPARE(e->sgGuest->item(0, 1)->text(), QStringLiteral("成人"));
        QVERIFY(tabTo(e->btnSave));
        QTest::keyClick(e->btnSave, Qt::Key_Space);
        QCOMPARE(dialogs.lastText(), QStringLiteral("保存成功，可在【历史记录】界面继续打印"));
        // Joining the columns with colons lets one string check the whole row, and a list of one
        // string also proves that exactly one receipt was stored.
        QCOMPARE(GetList("select MainName || ':' || AdultCount || ':' || Destination "
                         "from tb_ReceiptMain"),
                 QStringList{"赵六:1:黄山二日游"});
        QCOMPARE(GetList("select Years || ':' || Name from tb_ReceiptDetail"),
                 QStringList{"成人:孙七"});
    }

    // The amount received is rounded to the fen as it is entered.
    void amountReceivedIsRoundedOnEntry_data()
    {
        // What is typed and what the field shows after it is left. Exact halves go up, as 0.125
        // becomes 0.13, and needless zeros and thousands separators go. Text that is no valid
        // amount stays unchanged, so the clerk can see and correct it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three decimals, up") << "100.456" << "100.46";
        QTest::newRow("three decimals, down") << "100.454" << "100.45";
        QTest::newRow("half a fen") << "0.125" << "0.13";
        QTest::newRow("trailing zeros") << "88.50" << "88.5";
        QTest::newRow("thousands separators") << "1,234.5" << "1234.5";
        QTest::newRow("not a number stays for the save to refuse") << "12元" << "12元";
        QTest::newRow("negative stays for the save to refuse") << "-5" << "-5";
    }
    void amountReceivedIsRoundedOnEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Desk desk;
        TfrmEdit* e = desk.edit;
        e->edtRealTotal->setFocus();
        e->edtRealTotal->selectAll();
        typeText(e->edtRealTotal, typed);
        // Leaving the field completes the entry, and that is when the rounding takes place. While
        // typing, the text stays as typed.
        QTest::keyClick(e->edtRealTotal, Qt::Key_Tab);
        QCOMPARE(e->edtRealTotal->text(), shown);
    }

    void ageGroupEditorOffersTheTwoGroups()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        QTest::mouseClick(e->sgGuest->viewport(), Qt::LeftButton, {},
                          cellRect(e->sgGuest, 2, 1).center());
        QTest::keyClick(e->sgGuest, Qt::Key_F2);
        auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(box);
        // The cell is still empty; 成人 is just what the editor offers first, which is why one Down
        // reaches 儿童.
        QCOMPARE(box->currentText(), QStringLiteral("成人"));
        QCOMPARE(box->count(), 2);
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Tab);
        QTRY_COMPARE(e->sgGuest->item(2, 1)->text(), QStringLiteral("儿童"));
        QCOMPARE(e->edtChildCount->text(), QStringLiteral("1"));

        // The remark editor lists the stock remarks as they are now.
        ExecInsert("insert into tb_Remark (Name) values ('后加的')");
        QTest::mouseClick(e->sgGuest->viewport(), Qt::LeftButton, {},
                          cellRect(e->sgGuest, 2, 5).center());
        QTest::keyClick(e->sgGuest, Qt::Key_F2);
        QComboBox* remark = nullptr;
        // The search is repeated at each try because the editor may appear a little later. It
        // looks for an editable, visible list, which tells the remark editor from the age group
        // list. The cast gives both returns of the lambda the same type.
        QTRY_VERIFY((remark = [e] {
            for (auto* b : e->sgGuest->findChildren<QComboBox*>())
                if (b->isEditable() && b->isVisible())
                    return b;
            return static_cast<QComboBox*>(nullptr);
        }()));
        // Two seeded remarks and the one added while the window was open, so the list is read when
        // the editor opens and not when the form is built.
        QCOMPARE(remark->count(), 3);
        QCOMPARE(remark->itemText(2), QStringLiteral("后加的"));
    }

    void cleanContentKeepsTourAndIssue()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        // Route and group type are both set to something other than their defaults, so keeping
        // them can be told from resetting them.
        e->cbbDestination->setCurrentIndex(1);
        e->ShowTours();
        e->chkGrouptype2->setChecked(true);
        e->edtMainName->setText("张三");
        e->edtMainPhone->setText("13800000000");
        e->edtMainIDCard->setText("110101199001011234");
        e->edtAdultCount->setText("2");
        e->cbbPaytype->setChecked(1, true);
        setCell(e->sgGuest, 0, 2, "王五");
        const QString number = e->edtReceiptNo->text();
        e->btnClean->click();
        QCOMPARE(e->edtMainName->text(), QString());
        QCOMPARE(e->edtMainIDCard->text(), QString());
        QCOMPARE(e->edtAdultCount->text(), QStringLiteral("0"));
        // Clearing writes 0.00, whereas a calculated zero shows as 0, as the last row of
        // totals_data expects.
        QCOMPARE(e->edtTotal->text(), QStringLiteral("0.00"));
        QCOMPARE(e->edtRealTotal->text(), QStringLiteral("0.00"));
        QCOMPARE(e->cbbPaytype->text(), QStringLiteral("请选择"));
        QCOMPARE(e->sgGuest->item(0, 2)->text(), QString());
        QCOMPARE(e->cbbDestination->currentText(), QStringLiteral("黄山二日游"));
        QCOMPARE(e->edtAdultPrice->text(), QStringLiteral("580"));
        QVERIFY(e->chkGrouptype2->isChecked());
        QCOMPARE(e->cbbRemark->currentText(), QStringLiteral("含门票"));
        // The receipt was not saved, so its number stays with the form.
        QCOMPARE(e->edtReceiptNo->text(), number);
    }

    void editModeAndBack()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        auto* numbering = desk.main->findChild<QAction*>("mniReceiptNO");
        // Starts from another tab, so that BeginEdit has to bring up the editor and Cancel has to
        // lead back.
        desk.main->PageControl1->setCurrentIndex(0);
        e->BeginEdit();
        QCOMPARE(desk.main->PageControl1->currentIndex(), 1);
        QCOMPARE(desk.main->PageControl1->tabText(1), QStringLiteral("修改单据"));
        // While a receipt is being edited, neither the numbering settings nor the number field can
        // be used. Both come back with Cancel.
        QVERIFY(!numbering->isEnabled());
        QVERIFY(!e->edtReceiptNo->isEnabled());
        QVERIFY(e->btnEdit->isEnabled() && e->btnCancel->isEnabled());
        QVERIFY(!e->btnSave->isEnabled() && !e->btnSave_Preview->isEnabled() &&
                !e->btnSave_Print->isEnabled());
        e->btnCancel->click();
        QCOMPARE(desk.main->PageControl1->currentIndex(), 0);
        QCOMPARE(desk.main->PageControl1->tabText(1), QStringLiteral("新增单据"));
        QVERIFY(numbering->isEnabled());
        QVERIFY(e->edtReceiptNo->isEnabled());
        QVERIFY(!e->btnEdit->isEnabled());
        QVERIFY(e->btnSave->isEnabled());
    }

    void numberFieldClickAndDoubleClick()
    {
        Desk desk;
        TfrmEdit* e = desk.edit;
        // The field is read-only for the user but can be set in code; a false number makes it
        // visible that the click fetches the current one.
        e->edtReceiptNo->setText("stale");
        QTest::mouseClick(e->edtReceiptNo, Qt::LeftButton);
        QCOMPARE(e->edtReceiptNo->text(), NewReceiptNO());
        QTest::mouseDClick(e->edtReceiptNo, Qt::LeftButton);
        // Asks for a numbering window that is already open. The menu action below has to bring up
        // this same window, not a second one.
        auto* window = desk.main->FindWindow<TfrmReceiptNo>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(triggerAction(desk.main.get(), "mniReceiptNO"));
        QCOMPARE(desk.main->FindWindow<TfrmReceiptNo>(), window);
    }

    void clockFollowsTimeOnlyWithSwitchOff()
    {
        ScopedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
        Desk desk;
        TfrmEdit* e = desk.edit;
        e->dtpReceiptDate_Date->setDate(QDate(2001, 1, 1));
        // Nothing is supposed to change here, so there is no event to wait for and the test has to
        // let real time pass.
        QTest::qWait(1200); // a tick of the form's clock
        QCOMPARE(e->dtpReceiptDate_Date->date(), QDate(2001, 1, 1));

        e->chkCanEditDate->click(); // off: the clock takes over
        QVERIFY(!e->chkCanEditDate->isChecked());
        QVERIFY(e->tmrTime->isActive());
        // The default passed is the opposite of the expected value, so a setting that was not
        // written fails the check. The read at the end of the test does the same the other way
        // round.
        QCOMPARE(ReadBool("Main", "CanEditDate", true), false);
        // Checked without waiting: the click itself sets the current time, ahead of the first
        // tick.
        QCOMPARE(e->dtpReceiptDate_Date->date(), QDate(2026, 12, 31));
        QCOMPARE(e->dtpReceiptDate_Time->time(), QTime(23, 59, 58));
        // Into the new year on the next tick, date and time together.
        clock.set(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(e->dtpReceiptDate_Date->date(), QDate(2027, 1, 1), 2500);
        // Compared at once after the date has changed, so the time must have been set in the same
        // tick.
        QCOMPARE(e->dtpReceiptDate_Time->time(), QTime(0, 0, 1));

        e->chkCanEditDate->click();
        QVERIFY(!e->tmrTime->isActive());
        QCOMPARE(ReadBool("Main", "CanEditDate", false), true);
    }

    void switchStateComesBackAtNextStart()
    {
        Desk desk;
        // The first window has already read its switch, so it takes a second window to show that
        // the stored state is picked up at start.
        QVERIFY(WriteBool("Main", "CanEditDate", false));
        // Declared after desk and so destroyed before it, while the home it reads from still
        // exists.
        TfrmMain second;
        second.show();
        second.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QVERIFY(!second.frmEdit->chkCanEditDate->isChecked());
        QVERIFY(second.frmEdit->tmrTime->isActive());
    }

    void renamedCaptionsAppearAtFirstShow()
    {
        // Does without Desk, which builds the window in its constructor. The captions have to be
        // renamed before that, since the form takes them over when it is first shown.
        TestHome home;
        QVERIFY(ExecUpdate(
            "update tb_Translate set Destination = '线路', MainName = '客人' where Id = 2"));
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        TfrmMain main;
        main.show();
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QStringList labels;
        for (QLabel* label : main.frmEdit->findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains("线路"));
        QVERIFY(labels.contains("客人"));
        // The old caption must be gone, which shows that the label was renamed and not just that
        // another one was added.
        QVERIFY(!labels.contains("旅游路线"));
    }
};

// Supplies the main function with the QApplication that widgets need and runs the slots. The moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(TestEditFrm)
#include "tst_editfrm.moc"
