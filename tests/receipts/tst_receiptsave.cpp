/*
 * Drives the receipt form of the real main window, by clicks, keys and direct field changes, and
 * checks what ends up in the database. A Desk sets up one session with its database, signed-in
 * user, price list, number sequence and window; a test fills the form, saves, and reads the tables
 * back with SQL. The edit tests follow a receipt from opening through typing to saving, often with
 * another desk writing in between. Current user and receipt are globals shared with the program,
 * so they are set before the window is built and reset afterwards. Where dates matter, a
 * ScopedClock is set up before the Desk, because the form takes its time on opening.
 */
#include "support/TestSupport.h"
#include "storage/ServerEdition.h"
#include "support/TypeText.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptActions.h"
#include "receipts/ReceiptNumber.h"
#include "receipts/ReceiptStore.h"
#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One clerk's session. Members are destroyed in reverse order, so the window goes before the
// TestHome that holds its database; keep "home" first. The two plain pointers are taken from the
// window and are valid only while "main" lives.
struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmEdit* e = nullptr;
    TfrmList* list = nullptr;

    explicit Desk(const QString& power = PowerSuper)
    {
        // The user, the price list and the sequence are all in place before the window is
        // constructed, so the form starts out with them.
        CurrentUser = TUser{"1", "王会计", {}, power, "有效"};
        CurrentReceipt = TReceiptMain{};
        // These two prices are behind the totals checked later: 2 adults and 1 child make 2 × 580
        // + 290 = 1450.
        ExecInsert(
            "insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
            "Remark) values ('黄山二日游', '2024-05-01 07:30:00', '火车站', 580, 290, '含门票')");
        ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信')");
        // A prefix of T, no date and a start at 0001 make T0001 the first number in each test that
        // leaves these settings alone.
        ExecUpdate("update tb_ReceiptNO set PreCustom = 'T', PreDate = 0, BeginNum = '0001'");
        main = std::make_unique<TfrmMain>();
        e = main->frmEdit;
        list = main->frmList;
        main->show();
        // Page 1 holds the receipt form and page 0 the history list. Pending events are then
        // worked off, so the form is up before a test touches it.
        main->PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    // The body runs before the members are destroyed, so the window still exists while the globals
    // are cleared.
    ~Desk()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    // Leaves the received amount alone, so a test that wants one different from the computed total
    // sets it after this call. The same goes for counts and names that a test wants to spoil.
    void fill(const QString& name, int adults, int children)
    {
        e->edtMainName->setText(name);
        e->edtMainPhone->setText("13800138000");
        e->edtMainIDCard->setText("ID-" + name);
        e->edtAdultCount->setText(QString::number(adults));
        e->edtChildCount->setText(QString::number(children));
        // Pay types are listed in name order, not in the order they were inserted, which makes
        // item 1 现金.
        e->cbbPaytype->setChecked(1, true);
        // The quote, semicolon and dashes mean something in SQL, so the remark comes back
        // unchanged only if it is stored as plain data.
        e->cbbRemark->setEditText("备注'; --");
    }
    // Rows count from 0, while the stored [index] is the row plus one. Column 3, the phone, is not
    // touched, and leaving out the card empties that cell.
    void line(int row, const QString& years, const QString& name, const QString& card = {})
    {
        e->sgGuest->item(row, 1)->setText(years);
        e->sgGuest->item(row, 2)->setText(name);
        e->sgGuest->item(row, 4)->setText(card);
    }
    // Opens a receipt without going through the list. The number has to be in CurrentReceipt
    // first, then edit mode begins, and only then is the receipt shown.
    void openForEdit(const QString& number)
    {
        CurrentReceipt.ReceiptNO = number;
        e->BeginEdit();
        e->ShowReceipt();
    }
    // As the clerk opens it: the row clicked in the history list, then Enter.
    void openFromList(const QString& number)
    {
        // The list has to be the visible page before a row can be clicked, and it is bound again
        // so that receipts written since then have a row. The row is looked up by its number, so
        // the sort order does not matter. A failed check returns from this helper only; the
        // calling test runs on.
        main->PageControl1->setCurrentIndex(0);
        list->BindReceiptMain();
        DataGridView* tv = list->view();
        QTreeView* rows = list->grid()->tree();
        const QModelIndex index = list->grid()->model()->indexOfRecord(tv->recordByKey(number));
        QVERIFY(index.isValid());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(index).center());
        QTest::keyClick(rows, Qt::Key_Return);
        QVERIFY(e->isEditing());
        QCOMPARE(e->edtReceiptNo->text(), number);
    }
    // Every column of a receipt but those that each change writes.
    static QStringList stored(const QString& number)
    {
        // Each value is written with its type, as in "MainPhone=139/" followed by the type id, so
        // a number that comes back as text counts as a change. The editor, edit time and version
        // are skipped because a save moves them even when the clerk changed nothing.
        DbQuery q;
        GetQuery(q, "select * from tb_ReceiptMain where ReceiptNO = ?", {number});
        QStringList values;
        for (int c = 0; c < q.columnCount(); ++c) {
            const QString field = q.fieldNames().at(c);
            if (field != "LastEditor" && field != "LastEditTime" && field != "RowVersion")
                values << field + "=" + q.value(0, c).toString() + "/" +
                              QString::number(q.value(0, c).typeId());
        }
        return values;
    }
};

int count(const QString& sql)
{
    // A query without a row gives 0.
    return GetList(sql).value(0).toInt();
}

// The clerk replaces a field's text by typing, as at the desk.
void retype(QLineEdit* edit, const QString& text)
{
    // The selection makes the typed text replace the old one; without it the characters would be
    // added to what is already there.
    edit->setFocus();
    edit->selectAll();
    typeText(edit, text);
}

// Name, phone, status, last editor and edit time of a stored receipt; empty when
// it is gone.
QString storedState(const QString& number)
{
    // Editor and time are null until the first edit and appear as "-". Without the coalesce one
    // null would empty the whole text, and a receipt never edited would look like a deleted one.
    return GetList("select MainName || '|' || MainPhone || '|' || Status || '|' || "
                   "coalesce(LastEditor, '-') || '|' || coalesce(LastEditTime, '-') "
                   "from tb_ReceiptMain where ReceiptNO = ?",
                   {number})
        .value(0);
}

// Another desk at work on the same receipt, through the same writes its program
// makes: an edit made on the receipt as it reads it, a void, a delete, a print.
using OtherDesk = std::function<void(const QString& number)>;

// Reads the stored row right before writing, so its stamp is current and the update is accepted.
// The form under test keeps the older stamp from when it opened the receipt. Passing nullopt
// leaves the guest lines out of this edit.
void otherDeskEdits(const QString& number, const ReceiptColumns& columns, const QString& editor,
                    const QString& editTime)
{
    DbQuery row;
    QVERIFY(GetQuery(row, "select * from tb_ReceiptMain where ReceiptNO = ?", {number}));
    QCOMPARE(row.rowCount(), 1);
    const ReceiptStamp read{row.value(0, "RowVersion").toLongLong(), row.text(0, "LastEditor"),
                            row.text(0, "LastEditTime"), row.text(0, "Status"),
                            row.text(0, "VoidDate")};
    QVERIFY(UpdateReceipt(number, read, columns, std::nullopt, editor, editTime).ok);
}

} // namespace

// Needed for the test tables to carry these functions through QVariant.
Q_DECLARE_METATYPE(OtherDesk)

class TestReceiptSave : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        // Desk clears these too, but groupTypeIsStoredAsItsWord signs its user in without a Desk
        // and depends on this.
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    void saveOnlyStoresTheReceipt()
    {
        ScopedClock clock(QDateTime(QDate(2026, 5, 20), QTime(14, 30, 0)));
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 2, 1);
        // Set after fill and different from the computed 1450, so the checks below can tell
        // RealTotal from Total.
        desk.e->edtRealTotal->setText("1400.5");
        desk.e->chkGrouptype2->setChecked(true);
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("保存成功，可在【历史记录】界面继续打印"));

        DbQuery q;
        // The storage classes are the file's; the server's columns have types.
        QVERIFY(GetQuery(q, OnServer() ? "select * from tb_ReceiptMain"
                                       : "select *, typeof(HeadCount) as th, typeof(Total) as "
                                         "tt, typeof(AdultPrice) as tp from tb_ReceiptMain"));
        QCOMPARE(q.rowCount(), 1);
        auto v = [&q](const char* f) {
            return q.text(0, QString::fromLatin1(f));
        };
        QCOMPARE(v("ReceiptNO"), QStringLiteral("T0001"));
        QCOMPARE(v("Status"), QStringLiteral("有效"));
        QCOMPARE(v("Destination"), QStringLiteral("黄山二日游"));
        QCOMPARE(v("StartDate"), QStringLiteral("2024-05-01 07:30:00"));
        QCOMPARE(v("Bus"), QStringLiteral("火车站"));
        QCOMPARE(v("Grouptype"), QStringLiteral("独立成团"));
        QCOMPARE(v("MainName"), QStringLiteral("张三"));
        QCOMPARE(v("HeadCount"), QStringLiteral("3"));
        if (!OnServer())
            QCOMPARE(v("th"), QStringLiteral("integer"));
        // 2 × 580 + 1 × 290. The typed 1400.5 changes only the received amount and its capitals.
        QCOMPARE(v("Total"), QStringLiteral("1450"));
        if (!OnServer()) {
            QCOMPARE(v("tt"), QStringLiteral("integer"));
            QCOMPARE(v("tp"), QStringLiteral("integer"));
        }
        QCOMPARE(v("RealTotal"), QStringLiteral("1400.5"));
        QCOMPARE(v("RealTotalBig"), AmountToCapitals(1400.5));
        QCOMPARE(v("Paytype"), QStringLiteral("现金")); // items are in name order
        QCOMPARE(v("Remark"), QStringLiteral("备注'; --"));
        QCOMPARE(v("Creator"), QStringLiteral("王会计"));
        QCOMPARE(v("PrintTimes"), QStringLiteral("0"));
        // Tested for null and not for empty text, because a receipt never edited or printed has no
        // value here at all.
        QVERIFY(q.value(0, "LastEditor").isNull());
        QVERIFY(q.value(0, "LastPrint").isNull());
        QCOMPARE(v("ReceiptDate"), QStringLiteral("2026-05-20 14:30:00"));

        // The sequence moved on, the form is ready for the next guest, the list
        // shows the receipt, and the lead guest is registered as an adult.
        QCOMPARE(ReadBeginNum(), QStringLiteral("0002"));
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0002"));
        QCOMPARE(desk.e->edtMainName->text(), QString());
        // The guest's name is cleared for the next receipt, but the chosen tour stays.
        QCOMPARE(desk.e->cbbDestination->currentText(), QStringLiteral("黄山二日游"));
        QCOMPARE(desk.list->view()->recordText(0, "ReceiptNO"), QStringLiteral("T0001"));
        QCOMPARE(GetList("select Years || '|' || Name || '|' || Remark from tb_Guest"),
                 QStringList{"成人|张三|"});
    }

    void guestLinesKeepTheirRows()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("李四", 0, 0);
        // fill gave both counts as 0; the lines decide them. Row 4 has no age group and becomes an
        // adult, so there are two adults and two children, and the total checked after loading is
        // 2 × 580 + 2 × 290 = 1740.
        desk.line(0, "成人", "甲", "A1");
        desk.line(2, "儿童", "乙", "B1");
        desk.line(4, "", "只有名字", "C1"); // takes the preselected adult
        desk.line(6, "儿童", "", "");       // an age group alone is a line too
        desk.e->btnSave->click();
        // Rows 0, 2, 4 and 6 are stored as 1, 3, 5 and 7: the gaps are kept in the index, but
        // empty rows get no line.
        QCOMPARE(GetList("select [index] || ':' || Years || ':' || Name from tb_ReceiptDetail "
                         "order by [index]"),
                 QStringList({"1:成人:甲", "3:儿童:乙", "5:成人:只有名字", "7:儿童:"}));
        // The lead guest and the four lines. The line with only an age group is registered too,
        // with empty name and card.
        QCOMPARE(count("select count(*) from tb_Guest"), 5);
        QCOMPARE(count("select count(*) from tb_Guest where Name = '' and IDCard = ''"), 1);

        // The same guests again: nobody is registered twice.
        desk.fill("李四", 0, 0);
        desk.line(0, "成人", "甲", "A1");
        // A different phone does not make a different guest, so the count of five must hold after
        // the second save.
        desk.e->sgGuest->item(0, 3)->setText("another phone");
        desk.line(6, "儿童", "", "");
        desk.e->btnSave->click();
        QCOMPARE(count("select count(*) from tb_Guest"), 5);
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 2);

        // Loading puts the lines in rows one after another and shows the stored
        // amounts as they are.
        QVERIFY(ExecUpdate("update tb_ReceiptMain set RealTotal = 1 where ReceiptNO = 'T0001'"));
        desk.openForEdit("T0001");
        // The gaps close on loading: the lines stored as 1, 3, 5 and 7 fill rows 0 to 3.
        QCOMPARE(desk.e->sgGuest->item(1, 2)->text(), QStringLiteral("乙"));
        QCOMPARE(desk.e->sgGuest->item(2, 2)->text(), QStringLiteral("只有名字"));
        QCOMPARE(desk.e->sgGuest->item(3, 1)->text(), QStringLiteral("儿童"));
        QCOMPARE(desk.e->edtRealTotal->text(), QStringLiteral("1"));
        QCOMPARE(desk.e->edtTotal->text(), QStringLiteral("1740"));
        QCOMPARE(desk.e->edtAdultCount->text(), QStringLiteral("2"));
        QCOMPARE(dialogs.errors(), 0);
    }

    void cancelledEditThenSaveTakesAFreshNumber()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        desk.openForEdit("T0001");
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
        desk.e->btnCancel->click();
        // After cancelling, the field still shows the number of the receipt that was open. The
        // next save must not trust it, or the new guest would be stored under T0001.
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
        desk.fill("新客", 3, 0);
        desk.e->btnSave->click();
        QCOMPARE(GetList("select ReceiptNO || ':' || MainName from tb_ReceiptMain order by id"),
                 QStringList({"T0001:张三", "T0002:新客"}));
    }

    void sequenceSetBackSkipsUsedNumbers()
    {
        Desk desk;
        DialogRecorder dialogs;
        for (int i = 0; i < 3; ++i) {
            desk.fill(QString("客%1").arg(i), 1, 0);
            desk.e->btnSave->click();
        }
        // T0001 to T0003 are in use while the sequence points at the first of them again. The save
        // has to walk past all three, store T0004 and leave 0005 as the next number.
        QVERIFY(ExecUpdate("update tb_ReceiptNO set BeginNum = '0001'"));
        desk.e->edtReceiptNo->setText(NewReceiptNO());
        desk.fill("第四位", 1, 0);
        desk.e->btnSave->click();
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain where MainName = '第四位'"),
                 QStringList{"T0004"});
        QCOMPARE(ReadBeginNum(), QStringLiteral("0005"));
        QCOMPARE(count("select count(distinct ReceiptNO) from tb_ReceiptMain"), 4);
    }

    void unadvanceableSequenceRefusesTheSave()
    {
        Desk desk;
        // A start value that cannot be counted up. The save must name it in its message and write
        // neither receipt nor guest, with the typed name still in the form.
        QVERIFY(ExecUpdate("update tb_ReceiptNO set BeginNum = 'x1'"));
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.lastText().contains("x1"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QCOMPARE(count("select count(*) from tb_Guest"), 0);
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
    }

    void valuesThatCannotBeStored_data()
    {
        // The object name of the field to spoil, which findChild uses to get at the edit box. The
        // caption is what the clerk has to be told.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty adult count") << "edtAdultCount"
                                           << ""
                                           << "成人人数";
        QTest::newRow("empty child price") << "edtChildPrice"
                                           << ""
                                           << "小孩单价";
        QTest::newRow("amount received") << "edtRealTotal"
                                         << "十元"
                                         << "实收金额";
    }
    void valuesThatCannotBeStored()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲");
        desk.e->btnSave->click();
        const QByteArray before = fileBytes(desk.home.dbPath());

        // The spoiled value goes in after fill, which sets the adult count itself and would
        // otherwise write over it.
        desk.fill("李四", 2, 0);
        auto* edit = desk.e->findChild<QLineEdit*>(field);
        edit->setText(text);
        // Drops the first save's success message, so whatever is recorded from here on belongs to
        // the refused one.
        dialogs.shown.clear();
        desk.e->btnSave->click();
        QVERIFY(!dialogs.shown.isEmpty());
        QVERIFY2(dialogs.lastText().contains(caption), qPrintable(dialogs.lastText()));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 1);
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("李四"));

        // In edit mode the stored receipt and its lines stay as they were.
        desk.openForEdit("T0001");
        // The same bad value again on an open receipt, together with a changed name. The refusal
        // has to hold back the good change as well and keep the form in edit mode.
        desk.e->findChild<QLineEdit*>(field)->setText(text);
        desk.e->edtMainName->setText("改名");
        desk.e->btnEdit->click();
        QVERIFY(desk.e->isEditing());
        QCOMPARE(GetList("select MainName from tb_ReceiptMain"), QStringList{"张三"});
        QCOMPARE(count("select count(*) from tb_ReceiptDetail"), 1);
        Q_UNUSED(before);
    }

    void failingStatementLeavesNoTrace()
    {
        Desk desk;
        // The receipt itself could be stored; only its guest line fails. Receipt, guests and
        // sequence must then all read as before, whichever of them had already been written.
        QVERIFY(AddFailingTrigger("boom", "insert", "tb_ReceiptDetail", "disk on fire"));
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("disk on fire"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QCOMPARE(count("select count(*) from tb_Guest"), 0);
        QCOMPARE(ReadBeginNum(), QStringLiteral("0001"));
        // Nothing typed is lost.
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
        QCOMPARE(desk.e->sgGuest->item(0, 2)->text(), QStringLiteral("甲"));
        // The number was not used up, so the form goes on offering T0001.
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
    }

    void editKeepsWhatItDoesNotOwn()
    {
        ScopedClock clock(QDateTime(QDate(2026, 5, 20), QTime(14, 30, 0)));
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.line(1, "儿童", "乙", "B1");
        desk.e->btnSave->click();
        // Writes columns that the form does not edit, so any save that sends back defaults for
        // them would show. It also makes the receipt void, and the edit below must go through
        // without making it valid again.
        QVERIFY(ExecUpdate("update tb_ReceiptMain set Status = '作废', VoidDate = '2024-01-01 "
                           "08:00:00', PrintTimes = 3, LastPrint = '2024-01-01 07:00:00'"));
        const int guests = count("select count(*) from tb_Guest");
        // A second name makes Creator and LastEditor distinguishable, and the minute added to the
        // clock gives the edit time 14:31:00.
        CurrentUser.Realname = "李经理";
        clock.advance(60);

        desk.openForEdit("T0001");
        QCOMPARE(desk.main->PageControl1->tabText(1), QStringLiteral("修改单据"));
        desk.e->edtMainName->setText("张三丰");
        desk.e->edtMainIDCard->setText("new-card");
        desk.e->sgGuest->item(1, 2)->setText("乙乙");
        desk.e->sgGuest->item(1, 4)->setText("B2");
        desk.e->btnEdit->click();
        QVERIFY(!desk.e->isEditing());
        QCOMPARE(desk.main->PageControl1->currentIndex(), 0);

        DbQuery q;
        QVERIFY(GetQuery(q, "select * from tb_ReceiptMain"));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.text(0, "MainName"), QStringLiteral("张三丰"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("作废"));
        QCOMPARE(q.text(0, "VoidDate"), QStringLiteral("2024-01-01 08:00:00"));
        QCOMPARE(q.text(0, "PrintTimes"), QStringLiteral("3"));
        QCOMPARE(q.text(0, "LastPrint"), QStringLiteral("2024-01-01 07:00:00"));
        QCOMPARE(q.text(0, "Creator"), QStringLiteral("王会计"));
        QCOMPARE(q.text(0, "LastEditor"), QStringLiteral("李经理"));
        QCOMPARE(q.text(0, "LastEditTime"), QStringLiteral("2026-05-20 14:31:00"));
        QCOMPARE(GetList("select Name from tb_ReceiptDetail order by [index]"),
                 QStringList({"甲", "乙乙"}));
        QCOMPARE(ReadBeginNum(), QStringLiteral("0002"));
        // The new line's guest is registered; the changed lead guest is not.
        QCOMPARE(count("select count(*) from tb_Guest"), guests + 1);
        QCOMPARE(count("select count(*) from tb_Guest where Name = '张三丰'"), 0);
        QCOMPARE(dialogs.shown.size(), 1); // only the first save's message
    }

    void editOfADeletedReceiptSavesNothing()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        desk.openForEdit("T0001");
        // The receipt disappears between opening and saving. The update then finds no row; the
        // clerk must be told the number, and the form must stay open in edit mode.
        QVERIFY(ExecDelete("delete from tb_ReceiptMain"));
        desk.e->btnEdit->click();
        QVERIFY(desk.e->isEditing());
        QVERIFY(dialogs.lastText().contains("T0001"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
    }

    // A receipt changed or deleted by another desk while it is open here is not
    // saved over: the clerk is told who changed it and when, and the editor shows
    // it as it is stored now, from which the next save goes through.
    void saveOverAnotherDesksChange_data()
    {
        QTest::addColumn<OtherDesk>("otherDesk");
        QTest::addColumn<QStringList>("notice"); // empty: the save goes through
        QTest::addColumn<QString>("stored");     // right after the save; empty: gone
        // The stored state when the clerk's save goes through. The time is the clock's 14:00:00
        // plus the half hour added before the receipt is opened.
        const QString mine = "张三丰|13800138000|有效|王会计|2026-05-20 14:30:00";
        QTest::newRow("nobody else") << OtherDesk([](const QString&) {}) << QStringList() << mine;
        QTest::newRow("printed elsewhere")
            << OtherDesk([](const QString& number) { QVERIFY(RecordPrint(number)); })
            << QStringList() << mine;
        // Edited only seconds before the clerk saves, and in a field the clerk did not touch. The
        // whole save is refused all the same; nothing is merged.
        QTest::newRow("edited by 李四")
            << OtherDesk([](const QString& number) {
                   otherDeskEdits(number, {{"MainPhone", "13911112222"}}, "李四",
                                  "2026-05-20 14:29:07");
               })
            << QStringList{"单据“T0001”", "李四", "2026-05-20 14:29:07", "修改没有保存",
                           "重新读取"}
            << "张三|13911112222|有效|李四|2026-05-20 14:29:07";
        // A void records no editor, hence the two dashes, so the notice can give only the time of
        // the void.
        QTest::newRow("voided elsewhere")
            << OtherDesk([](const QString& number) {
                   QCOMPARE(VoidReceipt(number, QDateTime(QDate(2026, 5, 20), QTime(14, 29, 30))),
                            ReceiptChange::Changed);
               })
            << QStringList{"单据“T0001”", "已于2026-05-20 14:29:30被作废", "修改没有保存"}
            << "张三|13800138000|作废|-|-";
        QTest::newRow("deleted elsewhere")
            << OtherDesk([](const QString& number) {
                   QCOMPARE(DeleteReceipt(number), ReceiptChange::Changed);
               })
            << QStringList{"单据“T0001”已不存在", "修改没有保存"} << QString();
    }
    void saveOverAnotherDesksChange()
    {
        QFETCH(OtherDesk, otherDesk);
        QFETCH(QStringList, notice);
        QFETCH(QString, stored);
        ScopedClock clock(QDateTime(QDate(2026, 5, 20), QTime(14, 0, 0)));
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        QCOMPARE(storedState("T0001"), QStringLiteral("张三|13800138000|有效|-|-"));
        clock.advance(30 * 60);
        dialogs.shown.clear();

        // The order is the point of this test: the receipt is read, the clerk types, the other
        // desk writes, and only then does the clerk save. With the other desk earlier, the form
        // would simply have read its version.
        desk.openFromList("T0001");
        retype(desk.e->edtMainName, "张三丰");
        otherDesk("T0001");
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QCOMPARE(storedState("T0001"), stored);
        if (notice.isEmpty()) {
            QVERIFY(!desk.e->isEditing());
            QCOMPARE(dialogs.shown.size(), 0);
            return;
        }
        QCOMPARE(dialogs.shown.size(), 1);
        // A notice and not an error: the refusal is an expected outcome, not a failed statement.
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Notice);
        for (const QString& part : notice)
            QVERIFY2(dialogs.lastText().contains(part), qPrintable(dialogs.lastText()));
        QVERIFY(desk.e->isEditing());
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
        if (stored.isEmpty()) {
            // Nothing to reload: the clerk's changes stay, and saving them again
            // still stores nothing.
            QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三丰"));
            // Trying again must not bring the deleted receipt back.
            QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
            QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
            return;
        }
        // The other desk's version, with nothing of the clerk's left.
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
        // Field 1 of the stored text is the phone, which for 李四's edit is 13911112222. It shows
        // that the form was loaded again and not merely left open.
        QCOMPARE(desk.e->edtMainPhone->text(), stored.section('|', 1, 1));

        // The change made again on it is saved, keeping the other desk's.
        retype(desk.e->edtMainName, "张三丰");
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.e->isEditing());
        QCOMPARE(dialogs.shown.size(), 1);
        // Fields 1 and 2, phone and status, are the other desk's. After 李四's edit the row reads
        // 张三丰, 13911112222, 有效, 王会计 and 14:30:00. The count of one dialog above shows that the
        // second save said nothing.
        QCOMPARE(storedState("T0001"), "张三丰|" + stored.section('|', 1, 2) +
                                           "|王会计|2026-05-20 14:30:00");
    }

    // The editor's own saves do not stand in each other's way, even within one
    // second: each open reads the receipt as its last save left it.
    void ownSavesFollowEachOther()
    {
        // The clock is never moved, so both saves carry the same editor and the same second. Each
        // open must therefore read the receipt anew; a stamp kept from the first open would make
        // the second save look like a conflict.
        ScopedClock clock(QDateTime(QDate(2026, 5, 20), QTime(14, 0, 0)));
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        dialogs.shown.clear();
        desk.openFromList("T0001");
        retype(desk.e->edtMainName, "张三丰");
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.e->isEditing());
        desk.openFromList("T0001");
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三丰"));
        retype(desk.e->edtMainPhone, "13700000000");
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.e->isEditing());
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(storedState("T0001"),
                 QStringLiteral("张三丰|13700000000|有效|王会计|2026-05-20 14:00:00"));
    }

    // Saving a loaded receipt without changes stores exactly what was there,
    // even values the form would not produce today; a change writes that field
    // and what is computed from it, nothing else.
    void editKeepsWhatTheClerkDidNotTouch()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        // The tour and the pay type 现金券 are in no list of this Desk, the received 200 is below the
        // total of 2 × 100.5 + 50 = 251, and the only guest line has index 2. Loading alters some
        // of this on screen, and none of it may reach the table unless the clerk changes it.
        QVERIFY(ExecInsert(
            "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, StartDate, "
            "Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, "
            "AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, Creator, "
            "PrintTimes) values ('有效', 'OLD1', '2020-02-02 10:11:12', '改名前的线路', "
            "'2020-03-03 06:07:08', '老车站', '独立成团', '老王', '139', 'ID9', 3, 2, 1, 100.5, "
            "50, 251, 200, ?, '现金券、微信', '老备注', '前任', 2)",
            {AmountToCapitals(200)}));
        QVERIFY(ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name) "
                           "values (2, 'OLD1', '儿童', '小王')"));
        const QStringList before = Desk::stored("OLD1");
        // The ID is part of the text, so lines that were deleted and written again under new ids
        // would show as a difference.
        const QStringList lines = GetList("select ID || '/' || [index] || Years || Name from "
                                          "tb_ReceiptDetail");

        desk.openFromList("OLD1");
        QCOMPARE(desk.e->cbbDestination->currentText(), QStringLiteral("改名前的线路"));
        QCOMPARE(desk.e->edtRealTotal->text(), QStringLiteral("200"));
        // The form can show only part of the stored pay types. The stored text must still survive
        // both this save and the later ones.
        QCOMPARE(desk.e->cbbPaytype->text(), QStringLiteral("微信")); // 现金券 is no 现金
        QVERIFY(desk.e->chkGrouptype2->isChecked());
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QVERIFY(!desk.e->isEditing());
        QCOMPARE(Desk::stored("OLD1"), before);
        QCOMPARE(GetList("select ID || '/' || [index] || Years || Name from tb_ReceiptDetail"), lines);
        // A save without changes still records who saved.
        QCOMPARE(GetList("select LastEditor from tb_ReceiptMain"), QStringList{"王会计"});

        // One field typed: only it changes.
        desk.openFromList("OLD1");
        desk.e->edtMainPhone->setFocus();
        desk.e->edtMainPhone->selectAll();
        QTest::keyClicks(desk.e->edtMainPhone, "13700000000");
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        QStringList expected = before;
        // The slash marks the end of the value, so 139 is replaced as a whole and its type has to
        // stay the same.
        expected.replaceInStrings("MainPhone=139/", "MainPhone=13700000000/");
        QCOMPARE(Desk::stored("OLD1"), expected);

        // A count: the counts, the totals recomputed from them and their capitals.
        desk.openFromList("OLD1");
        desk.e->edtAdultCount->setFocus();
        desk.e->edtAdultCount->selectAll();
        QTest::keyClicks(desk.e->edtAdultCount, "4");
        // 4 × 100.5 + 1 × 50 = 452. Changing a count recomputes the received amount too, so the
        // stored 200 gives way here, though it survived the two saves before.
        QCOMPARE(desk.e->edtRealTotal->text(), QStringLiteral("452"));
        QTest::mouseClick(desk.e->btnEdit, Qt::LeftButton);
        DbQuery q;
        QVERIFY(GetQuery(q, "select * from tb_ReceiptMain where ReceiptNO = 'OLD1'"));
        QCOMPARE(q.text(0, "AdultCount"), QStringLiteral("4"));
        QCOMPARE(q.text(0, "HeadCount"), QStringLiteral("5"));
        QCOMPARE(q.value(0, "Total").toDouble(), 452.0);
        QCOMPARE(q.value(0, "RealTotal").toDouble(), 452.0);
        QCOMPARE(q.text(0, "RealTotalBig"), AmountToCapitals(452));
        QCOMPARE(q.text(0, "Destination"), QStringLiteral("改名前的线路"));
        QCOMPARE(q.text(0, "Paytype"), QStringLiteral("现金券、微信"));
        QCOMPARE(q.text(0, "ReceiptDate"), QStringLiteral("2020-02-02 10:11:12"));
        QCOMPARE(q.value(0, "AdultPrice").toDouble(), 100.5);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A new receipt is dated when it is saved, unless the clerk set the date.
    void newReceiptTakesTheTimeOfSaving()
    {
        ScopedClock clock(QDateTime(QDate(2026, 3, 15), QTime(9, 15, 0)));
        Desk desk;
        DialogRecorder dialogs;
        QCOMPARE(desk.e->dtpReceiptDate_Date->date(), QDate(2026, 3, 15));
        QCOMPARE(desk.e->dtpReceiptDate_Time->time(), QTime(9, 15, 0));
        // 75 seconds after 09:15:00 is 09:16:15, the time expected in the table, while the form
        // was opened with the earlier one.
        clock.advance(75);
        desk.fill("张三", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(GetList("select ReceiptDate from tb_ReceiptMain"),
                 QStringList{"2026-03-15 09:16:15"});

        // Set back a day by hand: that day is kept, for this and the next receipt.
        desk.e->dtpReceiptDate_Date->setFocus();
        // The Down key steps the section that is current, so the day has to be chosen first; one
        // step takes the 15th to the 14th.
        desk.e->dtpReceiptDate_Date->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(desk.e->dtpReceiptDate_Date, Qt::Key_Down);
        const QDate chosen(2026, 3, 14);
        clock.advance(60);
        desk.fill("李四", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        desk.fill("王五", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        // Only the day is compared, as that is the part the clerk set. The first receipt was saved
        // before the change and keeps the 15th.
        QCOMPARE(GetList("select substr(ReceiptDate, 1, 10) from tb_ReceiptMain order by id"),
                 QStringList({"2026-03-15", "2026-03-14", "2026-03-14"}));

        // After an edit the form is a new receipt dated now again, past midnight.
        clock.set(QDateTime(QDate(2026, 3, 16), QTime(0, 0, 5)));
        // Opening T0002 puts its own date, the 14th, into the form. Cancelling must drop that date
        // and the clerk's earlier choice as well, so the next receipt is dated by the clock.
        desk.openFromList("T0002");
        QCOMPARE(desk.e->dtpReceiptDate_Date->date(), chosen);
        QTest::mouseClick(desk.e->btnCancel, Qt::LeftButton);
        QCOMPARE(desk.e->dtpReceiptDate_Date->date(), QDate(2026, 3, 16));
        desk.main->PageControl1->setCurrentIndex(1);
        desk.fill("赵六", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(GetList("select ReceiptDate from tb_ReceiptMain where MainName = '赵六'"),
                 QStringList{"2026-03-16 00:00:05"});
    }

    // A double click on a save button saves (and prints) one receipt.
    void doubleClickSavesOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("仅保存单据") << "btnSave";
        QTest::newRow("保存并打印") << "btnSave_Print";
    }
    void doubleClickSavesOnce()
    {
        QFETCH(QString, button);
        Desk desk;
        InstallTemplates(desk.home);
        // The templates are put in place after the window is built, so the list of templates has
        // to be read again.
        desk.main->findChild<QAction*>("N4")->trigger();
        const QString pdf = desk.home.path() + "/printed.pdf";
        // Sends the printout to a PDF file, so no printer is needed. The path is captured by value
        // because the provider is called later, from inside the save.
        SetPrinterProvider([pdf] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        DialogRecorder dialogs;
        desk.fill("张三", 2, 0);
        auto* target = desk.e->findChild<QPushButton*>(button);
        const QPoint at = target->rect().center();
        // A complete click, then the further press, double click and release at the same spot. The
        // first click has already saved and emptied the form by the time the rest arrives.
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        // Reset before the checks: a failing QCOMPARE returns at once and would leave the provider
        // set for the next test.
        SetPrinterProvider({});
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 1);
        QCOMPARE(GetList("select PrintTimes from tb_ReceiptMain"),
                 QStringList{button == "btnSave" ? "0" : "1"});
        // The second click met an empty form: it saved nothing and said nothing.
        QCOMPARE(dialogs.shown.size(), button == "btnSave" ? 1 : 0);
    }

    // An empty form is no receipt.
    void emptyReceiptIsRefused()
    {
        Desk desk;
        DialogRecorder dialogs;
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Notice);
        // The message must name all three things that would make this a receipt: the guest's name,
        // the guest lines and the amount received.
        for (const char* named : {"游客姓名", "游客明细", "实收金额"})
            QVERIFY2(dialogs.lastText().contains(QString::fromUtf8(named)),
                     qPrintable(dialogs.lastText()));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QCOMPARE(ReadBeginNum(), QStringLiteral("0001"));

        // Any one of them makes a receipt: a guest line, a name or an amount.
        desk.line(0, "成人", "甲");
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        // The form was emptied by the save before, so this receipt consists of an amount alone, as
        // the previous one did of a guest line alone.
        desk.e->edtRealTotal->setText("50");
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 2);
    }

    // The date part of a number is the day of saving, also when the form was
    // opened the day before, and no number is given to a second receipt, even
    // after the first was deleted and the sequence set back.
    void numbersAreNeverReused_data()
    {
        QTest::addColumn<QDateTime>("opened");
        QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58));
        QTest::newRow("month end") << QDateTime(QDate(2026, 4, 30), QTime(23, 59, 59));
        QTest::newRow("year end") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
        QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 28), QTime(23, 59, 59));
    }
    void numbersAreNeverReused()
    {
        QFETCH(QDateTime, opened);
        ScopedClock clock(opened);
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        dialogs.answers = {true, true, true, true};
        QVERIFY(ExecUpdate("update tb_ReceiptNO set PreDate = 1"));
        // The date was switched on after the form had been built; the click makes the field show a
        // number under the new setting.
        QTest::mouseClick(desk.e->edtReceiptNo, Qt::LeftButton);
        QCOMPARE(desk.e->edtReceiptNo->text(), "T" + opened.date().toString("yyyyMMdd") + "0001");

        // Two seconds carry every row past midnight. In the leap day row 2028-02-28 becomes
        // 2028-02-29, so the numbers must contain 20280229 although the form showed 20280228.
        clock.advance(2);
        const QString today = opened.date().addDays(1).toString("yyyyMMdd");
        desk.fill("张三", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        desk.fill("李四", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain order by id"),
                 QStringList({"T" + today + "0001", "T" + today + "0002"}));

        // Delete the second receipt, set the sequence back to it and save again.
        desk.openFromList("T" + today + "0002");
        QTest::mouseClick(desk.e->btnCancel, Qt::LeftButton);
        desk.list->findChild<QAction*>("miDeleteSelected")->trigger();
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 1);
        // 0001 is still in the table, but 0002 is not: its receipt has just been deleted. Looking
        // only at stored receipts would give 0002 out a second time, whereas the expected number
        // is 0003.
        QVERIFY(ExecUpdate("update tb_ReceiptNO set BeginNum = '0001'"));
        desk.main->PageControl1->setCurrentIndex(1);
        desk.fill("王五", 1, 0);
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain where MainName = '王五'"),
                 QStringList{"T" + today + "0003"});
        QCOMPARE(ReadBeginNum(), QStringLiteral("0004"));
        QCOMPARE(desk.e->edtReceiptNo->text(), "T" + today + "0004");
    }

    // Amounts are stored to the fen, as shown, with capitals for that amount;
    // what cannot be stored is refused before anything is written.
    void moneyIsMoney_data()
    {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::addColumn<QString>("why");
        QTest::newRow("rounded to the fen") << "100.456" << "100.46" << "";
        // 0.125 is exact in binary, so this is a true half and shows the direction of rounding;
        // 0.12 would mean rounding half to even.
        QTest::newRow("half a fen rounds up") << "0.125" << "0.13" << "";
        QTest::newRow("the largest amount") << "9999999999999.99" << "9999999999999.99" << "";
        QTest::newRow("thousands separators") << "1,234.5" << "1234.50" << "";
        // One fen above the largest amount in the row before last, so the two rows pin down the
        // limit from both sides.
        QTest::newRow("too large") << "10000000000000" << "" << "不能超过";
        QTest::newRow("negative") << "-0.01" << "" << "不能为负数";
        QTest::newRow("not a number") << "12元" << "" << "必须填写数字";
    }
    void moneyIsMoney()
    {
        QFETCH(QString, received);
        QFETCH(QString, stored);
        QFETCH(QString, why);
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->edtRealTotal->setFocus();
        desk.e->edtRealTotal->selectAll();
        // Characters are sent one by one as text with no key code, because 元 has no key of its own
        // and QTest::keyClicks handles only plain Latin characters.
        for (const QChar c : received) {
            QTest::sendKeyEvent(QTest::Press, desk.e->edtRealTotal, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, desk.e->edtRealTotal, Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
        }
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        if (stored.isEmpty()) {
            QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
            QVERIFY2(dialogs.lastText().contains(why) && dialogs.lastText().contains("实收金额"),
                     qPrintable(dialogs.lastText()));
            // A refused amount costs the clerk nothing that was typed.
            QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
            return;
        }
        DbQuery money;
        QVERIFY(GetQuery(money, "select RealTotal from tb_ReceiptMain"));
        QCOMPARE(money.rowCount(), 1);
        // Formatted with two decimals, so 1234.5 compares as 1234.50 whatever number type the
        // column returns.
        QCOMPARE(QString::number(money.value(0, 0).toDouble(), 'f', 2), stored);
        // The capitals must belong to the rounded amount: typing 100.456 gives those for 100.46.
        QCOMPARE(GetList("select RealTotalBig from tb_ReceiptMain"),
                 QStringList{AmountToCapitals(stored.toDouble())});
    }

    void countsAndTotalsAreBounded()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 0, 0);
        // Five digits at most for a count, thirteen for a price.
        desk.e->edtAdultCount->setFocus();
        desk.e->edtAdultCount->selectAll();
        // Seven digits are typed and the last two are dropped; of the fourteen nines typed as a
        // price below, thirteen stay.
        QTest::keyClicks(desk.e->edtAdultCount, "1234567");
        QCOMPARE(desk.e->edtAdultCount->text(), QStringLiteral("12345"));
        desk.e->edtAdultPrice->setFocus();
        desk.e->edtAdultPrice->selectAll();
        QTest::keyClicks(desk.e->edtAdultPrice, "99999999999999");
        QCOMPARE(desk.e->edtAdultPrice->text(), QStringLiteral("9999999999999"));
        // 12345 × 9,999,999,999,999 is past the largest amount: said, never stored.
        QVERIFY(dialogs.lastText().contains("9,999,999,999,999.99"));
        // Both fields are acceptable on their own and only their product is too large, so the save
        // has to check the computed total and name it in the refusal.
        QTest::mouseClick(desk.e->btnSave, Qt::LeftButton);
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QVERIFY(dialogs.lastText().contains("合计金额"));
    }

    // The group type is stored as its word, whatever the boxes are called now.
    void groupTypeIsStoredAsItsWord()
    {
        // Set up by hand instead of through Desk, because the captions have to be changed before
        // the window is built. Home is declared before the window, so the window is destroyed
        // first.
        TestHome home;
        QVERIFY(ExecUpdate(
            "update tb_Translate set Grouptype1 = '跟团', Grouptype2 = '包团' where Id = 2"));
        CurrentUser = TUser{"1", "王会计", {}, PowerSuper, "有效"};
        TfrmMain main;
        main.show();
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        TfrmEdit* e = main.frmEdit;
        // Makes sure the renamed caption is really on the box. Otherwise the check of the stored
        // words would prove nothing.
        QCOMPARE(e->chkGrouptype2->text(), QStringLiteral("包团"));
        DialogRecorder dialogs;
        QTest::mouseClick(e->chkGrouptype2, Qt::LeftButton);
        e->edtMainName->setText("张三");
        QTest::mouseClick(e->btnSave, Qt::LeftButton);
        e->edtMainName->setText("李四");
        QTest::mouseClick(e->chkGrouptype1, Qt::LeftButton);
        QTest::mouseClick(e->btnSave, Qt::LeftButton);
        // The boxes read 包团 and 跟团 at this moment, yet the table gets the fixed words, in the
        // order of the two saves.
        QCOMPARE(GetList("select Grouptype from tb_ReceiptMain order by id"),
                 QStringList({"独立成团", "散客随团"}));
        // The way back: the first receipt holds 独立成团 and must tick the second box, whose caption
        // no longer matches that word.
        CurrentReceipt.ReceiptNO = GetList("select ReceiptNO from tb_ReceiptMain order by id")
                                       .value(0);
        e->BeginEdit();
        e->ShowReceipt();
        QVERIFY(e->chkGrouptype2->isChecked());
    }

    void saveAndPrintPrintsTheNewReceipt()
    {
        Desk desk;
        InstallTemplates(desk.home);
        QVERIFY(triggerAction(desk.main.get(), "N4")); // 刷新模板列表
        const QString pdf = desk.home.path() + "/printed.pdf";
        SetPrinterProvider([pdf] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        int previews = 0;
        // Receives the preview form in place of a user, so the test does not wait for someone to
        // close it. A failing QVERIFY here leaves only the handler, but still marks the test as
        // failed.
        SetPreviewHandler([&previews](TfrmPreview& preview) {
            ++previews;
            QVERIFY(preview.pageCount() >= 1);
        });
        DialogRecorder dialogs;
        desk.fill("张三", 2, 0);
        desk.e->btnSave_Print->click();
        desk.fill("李四", 1, 0);
        desk.e->btnSave_Preview->click();
        SetPrinterProvider({});
        // The handler refers to the local counter, so it must be gone before this function
        // returns.
        SetPreviewHandler({});
        QCOMPARE(dialogs.shown.size(), 0);
        // An output file may exist without any page in it; the size shows that something was
        // really drawn.
        QVERIFY(QFileInfo(pdf).size() > 1000);
        QCOMPARE(previews, 1);
        // Printing counts as a print and a preview does not, so T0002 stays at 0.
        QCOMPARE(GetList("select ReceiptNO || ':' || PrintTimes from tb_ReceiptMain order by id"),
                 QStringList({"T0001:1", "T0002:0"}));
    }
};

// As the test class is defined in this .cpp file, its moc output has to be compiled in here.
QTEST_MAIN(TestReceiptSave)
#include "tst_receiptsave.moc"
