/*
 * Checks how a table of captions renames the texts of a window, and how the form that edits this
 * table shows, colours and saves them. Row Id 1 of tb_Translate holds the old texts and row Id 2
 * the new ones, one column per text. The ApplyTranslate tests change the table first, then build
 * controls, call the function and compare captions. The TfrmTranslate tests change the grid
 * through its items or by mouse and keys, and mostly save and read the table back. Each test
 * declares its TestHome before it touches the table, and a DialogRecorder where it counts error
 * reports.
 */
#include "support/TestSupport.h"
#include "support/TypeText.h"

#include "ui/ImageButton.h"
#include "settings/TranslateFrm.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Tests compare this with row 1 of a table they have not changed, so the literal must stay equal
// to the stored text character for character.
const QString kOld = QStringLiteral("旅游路线"); // the designed text of column Destination
const QString kNew = QStringLiteral("线路");
// Caption of the neighbouring controls. It must match no old text in the table, or the checks that
// neighbours stay untouched would fail.
const QString kOther = QStringLiteral("其他");
const QString kSaved = QStringLiteral("提示: 保存成功，重新打开软件生效");

// Gives ApplyTranslate a view with captions in a plain list, so a test can read the result back
// without a real view. The column is not range-checked here: it has to lie between 0 and
// captionCount() - 1.
class FakeView : public TranslatableView
{
public:
    QStringList captions;
    int captionCount() const override { return int(captions.size()); }
    QString caption(int column) const override { return captions.at(column); }
    void setCaption(int column, const QString& caption) override { captions[column] = caption; }
};

// A window with one control of every kind the interface texts know, each
// captioned alike, next to controls captioned otherwise.
struct SampleForm
{
    // Held by value and owning the controls as children, so they all go away with the form.
    QWidget window;
    // Has no parent until addLayout() passes it to the window's layout, which owns it from then
    // on.
    QFormLayout* form = new QFormLayout;
    QGroupBox* group;
    QPushButton* button;
    ImageButton* imageButton;
    QMenu* menu;
    QAction* menuAction;
    QAction* windowAction;
    QRadioButton* radio;
    QLabel* label;
    // Captioned kOther in every sample, to show that a rename leaves a neighbour alone.
    QLabel* otherLabel;
    QCheckBox* check;
    QTableWidget* grid;
    QTabWidget* tabs;
    FakeView view;

    // The header, the tabs and the view get kOther at index 0 and the tested caption at index 1,
    // so a rename that only handles the first entry, or writes to the wrong one, is noticed.
    explicit SampleForm(const QString& caption)
    {
        window.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new QMenuBar(&window);
        layout->setMenuBar(bar);
        menu = bar->addMenu(caption);
        menuAction = menu->addAction(caption);
        // The window is only its parent: the action sits in no menu and was not added with
        // addAction(), so it can be found as a child object but not through the window's actions()
        // list.
        windowAction = new QAction(caption, &window);
        // A label of its own: addRow() makes none for an empty caption.
        form->addRow(new QLabel(caption), new QLineEdit);
        layout->addLayout(form);
        group = new QGroupBox(caption, &window);
        layout->addWidget(group);
        button = new QPushButton(caption, &window);
        imageButton = new ImageButton(QIcon(), caption, &window);
        radio = new QRadioButton(caption, &window);
        label = new QLabel(caption, &window);
        otherLabel = new QLabel(kOther, &window);
        check = new QCheckBox(caption, &window);
        grid = new QTableWidget(1, 2, &window);
        grid->setHorizontalHeaderItem(0, new QTableWidgetItem(kOther));
        grid->setHorizontalHeaderItem(1, new QTableWidgetItem(caption));
        tabs = new QTabWidget(&window);
        tabs->addTab(new QWidget, kOther);
        tabs->addTab(new QWidget, caption);
        view.captions = {kOther, caption};
    }

    // Feeds the data rows as well as the loops over all captions. Each name listed here needs a
    // branch in caption(), which otherwise ends the run.
    static QStringList kinds()
    {
        return {"window title", "form row label", "group box",    "push button", "menu title",
                "menu action",  "window action",  "radio button", "plain label", "check box",
                "table header", "view caption",   "image button", "tab"};
    }

    QString caption(const QString& kind) const
    {
        if (kind == "window title")
            return window.windowTitle();
        // The form has a single row, so row 0 is the label passed to addRow() in the constructor.
        if (kind == "form row label")
            return qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text();
        if (kind == "group box")
            return group->title();
        if (kind == "push button")
            return button->text();
        if (kind == "menu title")
            return menu->title();
        if (kind == "menu action")
            return menuAction->text();
        if (kind == "window action")
            return windowAction->text();
        if (kind == "radio button")
            return radio->text();
        if (kind == "plain label")
            return label->text();
        if (kind == "check box")
            return check->text();
        if (kind == "table header")
            return grid->horizontalHeaderItem(1)->text();
        if (kind == "view caption")
            return view.captions.at(1);
        if (kind == "image button")
            return imageButton->text();
        if (kind == "tab")
            return tabs->tabText(1);
        // qFatal() ends the program, so a misspelt kind cannot pass as an empty caption, and no
        // return statement is needed after it.
        qFatal("unknown kind %s", qPrintable(kind));
    }

    // The view is no child of the window and has to be handed over separately; the controls are
    // reached from the window itself.
    void translate() { ApplyTranslate(&window, {&view}); }
};

// Runs a statement that changes no row (a schema change) and says whether it
// went without an error report.
bool runSchemaChange(const QString& sql, const DialogRecorder& dialogs)
{
    // Compares the count before and after, so reports from earlier in the same test do not count
    // against this statement.
    const int errors = dialogs.errors();
    ExecSQL(sql);
    return dialogs.errors() == errors;
}

// The column name is put into the SQL text because a placeholder can stand only for a value, while
// the value and the id are bound in that order. A name with a blank in it must be passed with its
// quotes, as the "Bus Stop" column is further down.
bool setText(const QString& column, int id, const QVariant& value)
{
    return ExecUpdate(QStringLiteral("update tb_Translate set %1 = ? where Id = ?").arg(column),
                      {value, id});
}

// Expects exactly one matching row. A failed query or a missing row yields a marker text, which a
// test cannot confuse with a null or empty value.
QVariant readValue(const QString& column, int id)
{
    DbQuery q;
    if (!GetQuery(q, QStringLiteral("select %1 from tb_Translate where Id = ?").arg(column),
                  {id}) ||
        q.rowCount() != 1)
        return QStringLiteral("<no row>");
    return q.value(0, 0);
}

// Every value of the table, for checking that nothing changed.
QList<QVariantList> tableSnapshot()
{
    DbQuery q;
    // The order by Id fixes the positions: with rows 1 and 2 present, index 0 is the old-text row
    // and index 1 the new-text row. saveWritesTheNewTextRow relies on this when it patches
    // expected[1].
    if (!GetQuery(q, QStringLiteral("select * from tb_Translate order by Id")))
        return {};
    QList<QVariantList> rows;
    for (int row = 0; row < q.rowCount(); ++row) {
        QVariantList values;
        for (int column = 0; column < q.columnCount(); ++column)
            values << q.value(row, column);
        rows << values;
    }
    return rows;
}

// Returns -1 when the query fails, so a table that is gone differs from an empty one, which gives
// 0.
int rowCountOf(const QString& table)
{
    DbQuery q;
    return GetQuery(q, QStringLiteral("select count(*) from %1").arg(table)) ? q.value(0, 0).toInt()
                                                                             : -1;
}

// The text columns in table order: all but the first and the two picture columns.
QStringList textColumns()
{
    DbQuery q;
    // With limit 0 the query brings the column names but no rows, so this works on an empty table
    // too.
    if (!GetQuery(q, QStringLiteral("select * from tb_Translate limit 0")))
        return {};
    QStringList names = q.fieldNames().mid(1);
    // Compares in upper case because the spelling of the picture columns may vary, as
    // pictureColumnsAreNoTexts shows.
    names.removeIf([](const QString& n) {
        return n.toUpper() == QLatin1String("LOGO") || n.toUpper() == QLatin1String("QRCODE");
    });
    return names;
}

// Finds the grid by its object name; the result is null if the form has no such table.
QTableWidget* gridOf(TfrmTranslate& frm)
{
    return frm.findChild<QTableWidget*>(QStringLiteral("sg"));
}

// QTableWidget returns null for a cell that was never given an item. The marker keeps that apart
// from an item with empty text.
QString cell(QTableWidget* sg, int row, int column)
{
    const QTableWidgetItem* item = sg->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

// Searches the hidden column 1, where the form puts the field names in upper case. The comparison
// is exact, so "DESTINATION" is found and "Destination" is not. Returns -1 if there is no such
// row.
int rowOf(QTableWidget* sg, const QString& field)
{
    for (int row = 0; row < sg->rowCount(); ++row) {
        if (cell(sg, row, 1) == field)
            return row;
    }
    return -1;
}

// An item without a colour of its own gives a default brush with style NoBrush, which is not red.
// A missing item counts as not red as well.
bool isRed(const QTableWidgetItem* item)
{
    return item && item->data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red) &&
           item->data(Qt::ForegroundRole).value<QBrush>().style() != Qt::NoBrush;
}

// The cell editors still on screen, once closed ones are gone.
QList<QLineEdit*> openEditors(QTableWidget* sg)
{
    // Item views dispose of a closed editor with deleteLater(), so it lives on until the event
    // loop runs. Delivering the pending deletions here keeps such leftovers out of the result;
    // editors that are merely hidden are dropped afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QLineEdit*> editors = sg->viewport()->findChildren<QLineEdit*>();
    editors.removeIf([](const QLineEdit* e) { return !e->isVisible(); });
    return editors;
}

// click() triggers the button without a mouse event, so this also works on a form that was never
// shown.
void save(TfrmTranslate& frm)
{
    frm.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
}

QString message(TfrmTranslate& frm)
{
    return frm.findChild<QLabel*>(QStringLiteral("lblMsgEdit"))->text();
}

} // namespace

// Qt Test runs the private slots as test functions. A slot with the suffix _data fills a table for
// the slot of the same name, which then runs once per row and reads its values with QFETCH.
class TestTranslate : public QObject
{
    Q_OBJECT

private slots:
    // ---- ApplyTranslate ----

    // Only a caption equal to the old text as a whole is renamed, in every kind
    // of control except the image buttons.
    void renamesEveryKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expected");
        // Only the first entry equals the old text. The others add a full-width colon, an ASCII
        // colon, a trailing blank and a leading blank, each of which has to prevent the rename.
        const QStringList captions{kOld, kOld + QStringLiteral("："), kOld + QStringLiteral(":"),
                                   kOld + QStringLiteral(" "), QStringLiteral(" ") + kOld};
        for (const QString& kind : SampleForm::kinds()) {
            for (const QString& caption : captions) {
                // With 14 kinds and 5 captions there are 70 rows, and 13 of them expect the new
                // text: the exact caption on every kind but the image button. For example, "plain
                // label" with kOld expects kNew, while "plain label" with kOld and a colon expects
                // to stay as it is.
                const bool renamed = caption == kOld && kind != "image button";
                QTest::addRow("%s, '%s'", qPrintable(kind), qPrintable(caption))
                    << kind << caption << (renamed ? kNew : caption);
            }
        }
    }
    void renamesEveryKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(QString, expected);
        TestHome home;
        DialogRecorder dialogs;
        // Sets only the new text; the old text in row 1 is the one the table starts with. It has
        // to be stored before translate() runs.
        QVERIFY(setText("Destination", 2, kNew));
        SampleForm f(caption);
        f.translate();
        QCOMPARE(f.caption(kind), expected);
        // The neighbours must keep their caption in every data row, whether or not the tested
        // control was renamed.
        QCOMPARE(f.otherLabel->text(), kOther);
        QCOMPARE(f.grid->horizontalHeaderItem(0)->text(), kOther);
        QCOMPARE(f.tabs->tabText(0), kOther);
        QCOMPARE(f.view.captions.at(0), kOther);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A caption renamed by one pair is renamed again by a later pair that starts
    // from the new text; an earlier pair is not tried again.
    void chainedRenames_data()
    {
        QTest::addColumn<QStringList>("first");  // old, new of the column added first
        QTest::addColumn<QStringList>("second"); // old, new of the column added second
        QTest::addColumn<QString>("expected");
        // The first pair turns 甲 into 乙, and the second pair then finds 乙 and makes it 丙.
        QTest::newRow("A→B, then B→C")
            << QStringList{"甲", "乙"} << QStringList{"乙", "丙"} << QStringLiteral("丙");
        // The pair from 乙 to 丙 comes first and does not match 甲. The second pair then makes it 乙,
        // and as the first pair is not tried again, 乙 remains.
        QTest::newRow("B→C, then A→B")
            << QStringList{"乙", "丙"} << QStringList{"甲", "乙"} << QStringLiteral("乙");
    }
    void chainedRenames()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, expected);
        TestHome home;
        DialogRecorder dialogs;
        // An added column goes to the end of the table, so the order of these two statements
        // decides which pair is applied first.
        QVERIFY(runSchemaChange("alter table tb_Translate add column ChainFirst text", dialogs));
        QVERIFY(runSchemaChange("alter table tb_Translate add column ChainSecond text", dialogs));
        QVERIFY(setText("ChainFirst", 1, first.at(0)));
        QVERIFY(setText("ChainFirst", 2, first.at(1)));
        QVERIFY(setText("ChainSecond", 1, second.at(0)));
        QVERIFY(setText("ChainSecond", 2, second.at(1)));
        SampleForm f(QStringLiteral("甲"));
        f.translate();
        for (const QString& kind :
             QStringList{"plain label", "group box", "menu action", "view caption"})
            QCOMPARE(f.caption(kind), expected);
        QCOMPARE(dialogs.errors(), 0);
    }

    // Without a new-text row (or without the table) every caption stays; so it
    // does when the new text is empty, which nobody chose as a caption.
    void nothingToApply_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("errors");
        QTest::newRow("empty new text")
            << "update tb_Translate set Destination = '' where Id = 2" << 0;
        QTest::newRow("null new text")
            << "update tb_Translate set Destination = null where Id = 2" << 0;
        QTest::newRow("only the old-text row") << "delete from tb_Translate where Id = 2" << 0;
        QTest::newRow("no row") << "delete from tb_Translate" << 0;
        // The only case with an expected report: dropping the table succeeds, and the one error
        // comes from translating without it.
        QTest::newRow("no table") << "drop table tb_Translate" << 1;
    }
    void nothingToApply()
    {
        QFETCH(QString, sql);
        QFETCH(int, errors);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(setText("Destination", 2, kNew));
        // The result is not checked here, since these statements also change rows; the error count
        // at the end covers the statement and the translation together.
        runSchemaChange(sql, dialogs);
        SampleForm f(kOld);
        f.translate();
        for (const QString& kind : SampleForm::kinds())
            QCOMPARE(f.caption(kind), kOld);
        QCOMPARE(dialogs.errors(), errors);
    }

    // The picture columns share the table but never act as texts, whatever
    // their letter case and wherever they stand; the columns after them still
    // pair their own old and new texts.
    void pictureColumnsAreNoTexts_data()
    {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("qrcode");
        QTest::newRow("Logo, QRCode") << "Logo"
                                      << "QRCode";
        QTest::newRow("logo, qrcode") << "logo"
                                      << "qrcode";
        QTest::newRow("LOGO, QrCode") << "LOGO"
                                      << "QrCode";
        QTest::newRow("lOgO, QRCODE") << "lOgO"
                                      << "QRCODE";
    }
    void pictureColumnsAreNoTexts()
    {
        QFETCH(QString, logo);
        QFETCH(QString, qrcode);
        TestHome home;
        DialogRecorder dialogs;
        // The table is created afresh because the spelling and the position of the picture columns
        // are what varies here.
        QVERIFY(runSchemaChange("drop table tb_Translate", dialogs));
        QVERIFY(runSchemaChange(QStringLiteral("create table tb_Translate (Id integer primary key, "
                                               "Destination text, %1 text, Bus text, %2 text)")
                                    .arg(logo, qrcode),
                                dialogs));
        // The first four values fill row 1 and the last four row 2, in the order Destination,
        // logo, Bus, QR code. Each picture column thus holds a pair that would rename a caption if
        // it were taken for a text.
        QVERIFY(
            ExecInsert("insert into tb_Translate values (1, ?, ?, ?, ?), (2, ?, ?, ?, ?)",
                       {kOld, "徽标", "乘车地点", "二维码", kNew, "新徽标", "上车点", "新二维码"}));

        // All sample controls carry the old value of the logo column, so any use of that column as
        // a text would change them.
        SampleForm f(QStringLiteral("徽标"));
        auto* destination = new QLabel(kOld, &f.window);
        auto* bus = new QLabel(QStringLiteral("乘车地点"), &f.window);
        auto* code = new QLabel(QStringLiteral("二维码"), &f.window);
        f.translate();
        QCOMPARE(destination->text(), kNew);
        // Bus stands behind the logo column, so this fails if leaving that column out shifts the
        // old texts against the new ones.
        QCOMPARE(bus->text(), QStringLiteral("上车点"));
        QCOMPARE(code->text(), QStringLiteral("二维码"));
        for (const QString& kind : SampleForm::kinds())
            QCOMPARE(f.caption(kind), QStringLiteral("徽标"));

        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        QCOMPARE(sg->rowCount(), 2);
        // Numbers count only the text columns: BUS is number 2 although it is the fourth column of
        // the table.
        const QStringList expected[2] = {{"1", "DESTINATION", kOld, kNew},
                                         {"2", "BUS", "乘车地点", "上车点"}};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 4; ++column)
                QCOMPARE(cell(sg, row, column), expected[row].at(column));
        }
        // Even a grid row naming a picture column does not write it.
        sg->item(1, 1)->setText(logo.toUpper());
        sg->item(1, 3)->setText(QStringLiteral("写入"));
        save(frm);
        QCOMPARE(readValue(logo, 2).toString(), QStringLiteral("新徽标"));
        QCOMPARE(readValue("Bus", 2).toString(), QStringLiteral("上车点"));
        // The refused field name is the single report of the whole test; building the form and
        // translating the window cause none.
        QCOMPARE(dialogs.errors(), 1);
    }

    // An empty (or missing) old text matches every empty caption; a picture
    // label and a separator have no caption and keep what they show.
    void emptyOldTextFillsEmptyCaptions_data()
    {
        QTest::addColumn<QVariant>("oldText");
        // The first row wraps a QString in the variant, the second is a variant without any value.
        // Both must act as an empty old text.
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("null") << QVariant();
    }
    void emptyOldTextFillsEmptyCaptions()
    {
        QFETCH(QVariant, oldText);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(runSchemaChange("alter table tb_Translate add column Blank text", dialogs));
        QVERIFY(setText("Blank", 1, oldText));
        QVERIFY(setText("Blank", 2, QStringLiteral("填空")));

        // The braces matter: with parentheses, SampleForm f(QString()) would declare a function
        // instead of an object.
        SampleForm f{QString()};
        QPixmap picture(8, 8);
        picture.fill(Qt::blue);
        auto* pictureLabel = new QLabel(&f.window);
        // The label's text() is empty, so by text alone it would match the empty old text, and
        // setting a text on a QLabel removes its picture.
        pictureLabel->setPixmap(picture);
        // A separator is an action with an empty text as well, so it must be told from ordinary
        // actions by isSeparator().
        QAction* separator = f.menu->addSeparator();
        f.translate();

        for (const QString& kind : SampleForm::kinds())
            QCOMPARE(f.caption(kind), kind == "image button" ? QString() : QStringLiteral("填空"));
        QCOMPARE(f.otherLabel->text(), kOther);
        QVERIFY(!pictureLabel->pixmap().isNull());
        QVERIFY(pictureLabel->text().isEmpty());
        QVERIFY(separator->isSeparator());
        QVERIFY(separator->text().isEmpty());
        QCOMPARE(dialogs.errors(), 0);
    }

    // Dialogs owned by a window, and forms docked into it, translate themselves.
    void otherWindowsAreLeftAlone()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(setText("Destination", 2, kNew));
        QWidget window;
        // The window's own label shows that the translation did run, so the unchanged captions
        // below mean something.
        auto* own = new QLabel(kOld, &window);
        auto* dialog = new QDialog(&window);
        dialog->setWindowTitle(kOld);
        auto* dialogLabel = new QLabel(kOld, dialog);
        auto* docked = new QDialog;
        // With the flag Qt::Widget the dialog becomes an ordinary child without a window of its
        // own. A check of isWindow() alone would therefore miss it, which the QVERIFY below makes
        // plain.
        docked->setParent(&window, Qt::Widget);
        QVERIFY(!docked->isWindow());
        auto* dockedLabel = new QLabel(kOld, docked);
        ApplyTranslate(&window);
        QCOMPARE(own->text(), kNew);
        QCOMPARE(dialog->windowTitle(), kOld);
        QCOMPARE(dialogLabel->text(), kOld);
        QCOMPARE(dockedLabel->text(), kOld);
    }

    // The title stays while the window has no child at all. One label is enough to have it renamed
    // on the next call, even though the label's own caption matches nothing.
    void windowWithoutChildrenKeepsItsTitle()
    {
        TestHome home;
        QVERIFY(setText("Destination", 2, kNew));
        QWidget bare;
        bare.setWindowTitle(kOld);
        ApplyTranslate(&bare);
        QCOMPARE(bare.windowTitle(), kOld);
        new QLabel(kOther, &bare);
        ApplyTranslate(&bare);
        QCOMPARE(bare.windowTitle(), kNew);
    }

    // ---- TfrmTranslate ----

    void gridShowsTheTextColumns()
    {
        TestHome home;
        DialogRecorder dialogs;
        // Must precede the construction of the form, which fills the grid at once: the cells are
        // read below without showing it.
        QVERIFY(setText("Destination", 2, kNew));
        QVERIFY(setText("MenuTranslate", 2, QStringLiteral("界面"))); // not applied to itself
        TfrmTranslate frm;
        QCOMPARE(frm.windowTitle(), QStringLiteral("更改界面文字"));
        QCOMPARE(frm.findChild<QLabel*>("lblTips")->text(),
                 QStringLiteral("更改下面的文字后需要点【保存】按钮保存，"
                                "然后重新打开软件才能看到更改结果！"));
        QCOMPARE(message(frm), QStringLiteral("提示"));
        QCOMPARE(frm.findChild<QPushButton*>("btnSave")->text(), QStringLiteral("保存"));

        QTableWidget* sg = gridOf(frm);
        QVERIFY(sg);
        QCOMPARE(sg->columnCount(), 4);
        const QStringList headers{"序号", "字段名", "原文字（双击此列恢复右侧新文字）",
                                  "新文字（该列可编辑）"};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(sg->horizontalHeaderItem(column)->text(), headers.at(column));
        // The field name stays out of sight but is needed on saving, where it tells which column a
        // row belongs to.
        QVERIFY(sg->isColumnHidden(1));
        QVERIFY(!sg->isColumnHidden(0) && !sg->isColumnHidden(2) && !sg->isColumnHidden(3));
        QCOMPARE(sg->columnWidth(0), 60);
        QCOMPARE(sg->columnWidth(2), 350);
        QCOMPARE(sg->columnWidth(3), 350);
        QCOMPARE(sg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        const QStringList columns = textColumns();
        // A lower bound, so the comparison with the grid cannot succeed on an empty column list.
        QVERIFY(columns.size() > 60);
        QCOMPARE(sg->rowCount(), columns.size());
        // Grid row r belongs to the r-th text column: row 0 shows number 1, then the column name
        // in upper case, then the values from table rows 1 and 2.
        for (int row = 0; row < sg->rowCount(); ++row) {
            QCOMPARE(sg->rowHeight(row), 30);
            QCOMPARE(cell(sg, row, 0), QString::number(row + 1));
            QCOMPARE(cell(sg, row, 1), columns.at(row).toUpper());
            QCOMPARE(cell(sg, row, 2), readValue(columns.at(row), 1).toString());
            QCOMPARE(cell(sg, row, 3), readValue(columns.at(row), 2).toString());
            for (int column = 0; column < 4; ++column) {
                // Only the new text may be edited; the number, the field name and the old text are
                // for display.
                QCOMPARE(bool(sg->item(row, column)->flags() & Qt::ItemIsEditable), column == 3);
                QVERIFY(sg->item(row, column)->textAlignment() & Qt::AlignVCenter);
            }
            QVERIFY(sg->item(row, 0)->textAlignment() & Qt::AlignHCenter);
        }
        QCOMPARE(cell(sg, rowOf(sg, "DESTINATION"), 3), kNew);
        QCOMPARE(frm.windowTitle(), QStringLiteral("更改界面文字"));
        QCOMPARE(dialogs.errors(), 0);
    }

    // The grid is filled on construction and again on each show(). The cell is compared straight
    // after show(), so loading must be finished when that call returns, without waiting for the
    // event loop.
    void reloadsOnEveryShowing()
    {
        TestHome home;
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        const int row = rowOf(sg, "DESTINATION");
        QCOMPARE(cell(sg, row, 3), kOld);
        QVERIFY(setText("Destination", 2, kNew));
        frm.show();
        QCOMPARE(cell(sg, row, 3), kNew);
        frm.hide();
        QVERIFY(setText("Destination", 2, QStringLiteral("路线二")));
        frm.show();
        QCOMPARE(cell(sg, row, 3), QStringLiteral("路线二"));
    }

    void saveWritesTheNewTextRow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << kNew << kNew;
        // Blanks around the text are cut off on saving, so two leading blanks and one trailing
        // blank vanish here.
        QTest::newRow("blanks around") << "  线路 " << kNew;
        // Quotes, semicolons and dashes must arrive in the table as typed, as part of the value
        // and not as SQL.
        QTest::newRow("quote and semicolon") << "x'; drop table tb_User; --"
                                             << "x'; drop table tb_User; --";
        QTest::newRow("double quote") << "路\"线"
                                      << "路\"线";
    }
    void saveWritesTheNewTextRow()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TestHome home;
        DialogRecorder dialogs;
        // Taken before saving: the test changes a single cell of this copy and expects the whole
        // table to equal it, which shows that no other column or row was written.
        QList<QVariantList> expected = tableSnapshot();
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        const int row = rowOf(sg, "DESTINATION");
        QVERIFY(row >= 0);
        sg->item(row, 3)->setText(typed);
        save(frm);

        QCOMPARE(readValue("Destination", 2).toString(), stored);
        QCOMPARE(readValue("Destination", 1).toString(), kOld);
        DbQuery names;
        QVERIFY(GetQuery(names, "select * from tb_Translate limit 0"));
        // Index 1 is the row with Id 2, and fieldIndex() gives the column's position in the same
        // select * that the snapshot uses.
        expected[1][names.fieldIndex("Destination")] = stored;
        QCOMPARE(tableSnapshot(), expected);
        // The starting table has one user row; a dropped table would give -1 here.
        QCOMPARE(rowCountOf("tb_User"), 1);
        QCOMPARE(message(frm), kSaved);
        QCOMPARE(dialogs.errors(), 0);
    }

    // Clearing a new text gives back the designed caption: shown again in the
    // cell (not blank and red) and saved as the new text.
    void clearedNewTextRestoresTheDesignedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("emptied") << QString();
        QTest::newRow("blanks") << "   ";
    }
    void clearedNewTextRestoresTheDesignedText()
    {
        QFETCH(QString, typed);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(setText("Destination", 2, kNew));
        TfrmTranslate frm;
        frm.show();
        // Mouse events need a window that is laid out and on screen, so the test waits for that
        // before working out any position.
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTableWidget* sg = gridOf(frm);
        const int row = rowOf(sg, "DESTINATION");
        QVERIFY(isRed(sg->item(row, 2)));
        // The row may lie outside the visible part, where a click at its position would miss the
        // cell.
        sg->scrollToItem(sg->item(row, 3));
        // A single click in the new-text column is enough to open the editor, which holds the
        // stored text.
        QTest::mouseClick(sg->viewport(), Qt::LeftButton, {},
                          sg->visualItemRect(sg->item(row, 3)).center());
        QList<QLineEdit*> editors = openEditors(sg);
        QCOMPARE(editors.size(), 1);
        QCOMPARE(editors.first()->text(), kNew);
        editors.first()->selectAll();
        // Deletes the selected text. In the "emptied" case keyClicks() below then sends nothing,
        // in the other it types three blanks, and both must end in the old text.
        QTest::keyClick(editors.first(), Qt::Key_Backspace);
        QTest::keyClicks(editors.first(), typed);
        QTest::keyClick(editors.first(), Qt::Key_Return);

        QCOMPARE(cell(sg, row, 3), kOld);
        // Column 0 is left out because the number is not coloured even in a renamed row.
        for (int column = 1; column <= 3; ++column)
            QVERIFY(!isRed(sg->item(row, column)));
        QTest::mouseClick(frm.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCOMPARE(message(frm), kSaved);
        QCOMPARE(readValue("Destination", 2).toString(), kOld);
        QCOMPARE(dialogs.errors(), 0);
    }

    // The texts are saved together or not at all, and a failure is told as one.
    void failedSaveChangesNothing()
    {
        TestHome home;
        DialogRecorder dialogs;
        // The trigger makes every update that names Bus fail with this message, while updates of
        // other columns alone still work. Creating it affects no rows, hence the 0.
        QCOMPARE(ExecAffected("create trigger no_bus before update of Bus on tb_Translate "
                              "begin select raise(abort, 'database is locked'); end"),
                 0);
        const QList<QVariantList> before = tableSnapshot();
        TfrmTranslate frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTableWidget* sg = gridOf(frm);
        QVERIFY(rowOf(sg, "DESTINATION") < rowOf(sg, "BUS")); // saved first, then undone
        // The first pair spells out its type so that the braced list has an element type; the
        // second is converted to it.
        for (const auto& [field, text] : {std::pair<const char*, QString>{"DESTINATION", kNew},
                                          {"BUS", QStringLiteral("大巴")}}) {
            QTableWidgetItem* item = sg->item(rowOf(sg, field), 3);
            sg->scrollToItem(item);
            QTest::mouseClick(sg->viewport(), Qt::LeftButton, {},
                              sg->visualItemRect(item).center());
            // value(0) gives a null pointer for an empty list, so a missing editor ends in the
            // QVERIFY below and not in an invalid access.
            QLineEdit* editor = openEditors(sg).value(0);
            QVERIFY(editor);
            editor->selectAll();
            typeText(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
            QCOMPARE(item->text(), text);
        }
        QTest::mouseClick(frm.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("database is locked"));
        QCOMPARE(message(frm), QStringLiteral("提示: 保存失败"));
        // DESTINATION was to be written before BUS failed, so equality with the snapshot shows
        // that this change was taken back too.
        QCOMPARE(tableSnapshot(), before);
    }

    // Double-clicking the number or the old text puts the old text back; the
    // new-text column is for editing.
    void doubleClickRestoresTheOldText_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("restores");
        // Column 1 is missing from these rows because it is hidden and cannot be clicked.
        QTest::newRow("number") << 0 << true;
        QTest::newRow("old text") << 2 << true;
        QTest::newRow("new text") << 3 << false;
    }
    void doubleClickRestoresTheOldText()
    {
        QFETCH(int, column);
        QFETCH(bool, restores);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(setText("Destination", 2, kNew));
        TfrmTranslate frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTableWidget* sg = gridOf(frm);
        const int row = rowOf(sg, "DESTINATION");
        QVERIFY(isRed(sg->item(row, 2)));

        QTableWidgetItem* item = sg->item(row, column);
        sg->scrollToItem(item);
        const QPoint centre = sg->visualItemRect(item).center();
        // A single click goes first, as with a real mouse. In the new-text column it already opens
        // the editor, and the double click after it must not bring back the old text.
        QTest::mouseClick(sg->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(sg->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(cell(sg, row, 3), restores ? kOld : kNew);
        // The colour follows the comparison of the two texts: once the old text is back, the row
        // is no longer red.
        QCOMPARE(isRed(sg->item(row, 2)), !restores);

        save(frm);
        QCOMPARE(readValue("Destination", 2).toString(), restores ? kOld : kNew);
        QCOMPARE(dialogs.errors(), 0);
    }

    void changedRowsAreRed()
    {
        TestHome home;
        QVERIFY(setText("Destination", 2, kNew));
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        const int destination = rowOf(sg, "DESTINATION");
        const int bus = rowOf(sg, "BUS");
        QVERIFY(!isRed(sg->item(destination, 0)));
        for (int column = 1; column <= 3; ++column) {
            QVERIFY(isRed(sg->item(destination, column)));
            QVERIFY(!isRed(sg->item(bus, column)));
        }

        // Changing an item from code recolours the row at once, without an editor, and setting the
        // cell back to the old text takes the red away again.
        sg->item(bus, 3)->setText(QStringLiteral("大巴"));
        QVERIFY(isRed(sg->item(bus, 2)));
        sg->item(bus, 3)->setText(cell(sg, bus, 2));
        QVERIFY(!isRed(sg->item(bus, 2)));
    }

    // Reaching a new-text cell opens its editor; the colour follows the typing,
    // and Enter keeps the text and moves on to the next row's new text.
    void editingTheNewText()
    {
        TestHome home;
        TfrmTranslate frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QTableWidget* sg = gridOf(frm);
        const int bus = rowOf(sg, "BUS");
        const QString old = cell(sg, bus, 2);
        // Making the cell current is enough to open the editor; no click or key is needed.
        sg->setCurrentCell(bus, 3);
        auto* editor = sg->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), old);
        editor->selectAll();
        QTest::keyClicks(editor, "Bus");
        QCOMPARE(editor->text(), QStringLiteral("Bus"));
        // While typing, the cell still holds the old text, yet the row is already red. The colour
        // must therefore come from the editor's content and not from the stored cell.
        QCOMPARE(cell(sg, bus, 3), old);
        QVERIFY(isRed(sg->item(bus, 2)));
        QCOMPARE(editor->palette().color(QPalette::Text), QColor(Qt::red));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(cell(sg, bus, 3), QStringLiteral("Bus"));
        QVERIFY(isRed(sg->item(bus, 2)));
        QCOMPARE(sg->currentRow(), bus + 1);
        QCOMPARE(sg->currentColumn(), 3);
        QCOMPARE(openEditors(sg).size(), 1);
        // The next row has not been renamed, so its editor shows the same text as its old-text
        // column.
        QCOMPARE(openEditors(sg).first()->text(), cell(sg, bus + 1, 2));

        sg->setCurrentCell(0, 2); // an old text never gets an editor
        QVERIFY(openEditors(sg).isEmpty());
    }

    // The hidden field name reaches SQL only when it names a text column.
    void fieldNameMustBeATextColumn_data()
    {
        QTest::addColumn<QString>("field");
        // Put in place of a column name, this would turn one assignment into two: Destination gets
        // 'x' and Title gets the typed text.
        QTest::newRow("assignment list") << "Destination = 'x', Title";
        QTest::newRow("unknown column") << "NoSuchColumn";
        QTest::newRow("second statement") << "Destination = 'x'; delete from tb_User; --";
        QTest::newRow("quoted identifier") << "\"Destination\" = 'x' --";
        // The row id and the picture columns do exist in the table, so checking that a column
        // exists is not enough; it has to be one of the texts.
        QTest::newRow("row id") << "ID";
        QTest::newRow("picture column") << "LOGO";
        QTest::newRow("picture column, other case") << "qrcode";
    }
    void fieldNameMustBeATextColumn()
    {
        QFETCH(QString, field);
        TestHome home;
        DialogRecorder dialogs;
        const QList<QVariantList> before = tableSnapshot();
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        const int row = rowOf(sg, "DESTINATION");
        sg->item(row, 1)->setText(field);
        sg->item(row, 3)->setText(QStringLiteral("新值"));
        save(frm);
        QCOMPARE(tableSnapshot(), before);
        QCOMPARE(rowCountOf("tb_User"), 1);
        QCOMPARE(dialogs.errors(), 1);
        // The report has to name the refused field.
        QVERIFY(dialogs.lastText().contains(field));
        QCOMPARE(message(frm), QStringLiteral("提示: 保存失败"));

        // The lower-case spelling of a real column is accepted.
        sg->item(row, 1)->setText(QStringLiteral("destination"));
        // The cell still holds the text of the failed attempt, so correcting the field name is
        // enough for this save to write it.
        save(frm);
        QCOMPARE(readValue("Destination", 2).toString(), QStringLiteral("新值"));
    }

    void tableWithOnlyTheOldTextRow()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecDelete("delete from tb_Translate where Id = 2"));
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        // The number of rows depends on the columns and the old-text row; a missing new-text row
        // takes nothing away.
        QCOMPARE(sg->rowCount(), textColumns().size());
        const int row = rowOf(sg, "DESTINATION");
        QCOMPARE(cell(sg, row, 2), kOld);
        // Nothing renamed yet: each new text is the designed one, not a blank.
        QCOMPARE(cell(sg, row, 3), kOld);
        QVERIFY(!isRed(sg->item(row, 3)));
        sg->item(row, 3)->setText(kNew);
        save(frm);
        // Saving updates row 2 but does not create it, so the table still has one row.
        QCOMPARE(rowCountOf("tb_Translate"), 1);
        QCOMPARE(readValue("Destination", 1).toString(), kOld);
        QCOMPARE(message(frm), QStringLiteral("提示: 保存失败")); // no row to hold the texts
        // Having no row to update is told only in the form's message, without an error dialog,
        // unlike an SQL error or a refused field name.
        QCOMPARE(dialogs.errors(), 0);
    }

    void tableWithoutRows()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecDelete("delete from tb_Translate"));
        TfrmTranslate frm;
        // Without the old-text row nothing can be listed, although the table still has its
        // columns. Saving the empty grid must neither fail nor add a row.
        QCOMPARE(gridOf(frm)->rowCount(), 0);
        save(frm);
        QCOMPARE(rowCountOf("tb_Translate"), 0);
        QCOMPARE(dialogs.errors(), 0);
    }

    // Columns added later are texts like the others, shown after them, whatever
    // their spelling; a third row is ignored and never written.
    void tableWithExtraColumnsAndRows()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(runSchemaChange("alter table tb_Translate add column Extra text", dialogs));
        QVERIFY(setText("Extra", 1, QStringLiteral("额外")));
        QVERIFY(setText("Extra", 2, QStringLiteral("新额外")));
        // A name with a blank is valid in SQL only in quotes, so the form has to quote column
        // names when it saves.
        QVERIFY(runSchemaChange("alter table tb_Translate add column \"Bus Stop\" text", dialogs));
        QVERIFY(setText("\"Bus Stop\"", 1, QStringLiteral("车站")));
        // The third row holds texts of its own in both columns, so reading it by mistake or
        // writing to it would show in the checks below.
        QVERIFY(ExecInsert("insert into tb_Translate (Id, Destination, Extra) values (3, ?, ?)",
                           {QStringLiteral("第三行"), QStringLiteral("第三行")}));
        TfrmTranslate frm;
        QTableWidget* sg = gridOf(frm);
        // The added columns come last: with n grid rows, EXTRA is at index n - 2 and BUS STOP at n
        // - 1.
        const int last = sg->rowCount() - 2;
        QCOMPARE(sg->rowCount(), textColumns().size());
        QCOMPARE(cell(sg, last, 0), QString::number(last + 1));
        QCOMPARE(cell(sg, last, 1), QStringLiteral("EXTRA"));
        QCOMPARE(cell(sg, last, 2), QStringLiteral("额外"));
        QCOMPARE(cell(sg, last, 3), QStringLiteral("新额外"));
        QCOMPARE(cell(sg, last + 1, 1), QStringLiteral("BUS STOP"));
        QCOMPARE(cell(sg, last + 1, 2), QStringLiteral("车站"));
        QCOMPARE(cell(sg, rowOf(sg, "DESTINATION"), 3), kOld);

        sg->item(last, 3)->setText(QStringLiteral("另外"));
        sg->item(last + 1, 3)->setText(QStringLiteral("站"));
        save(frm);
        QCOMPARE(readValue("Extra", 2).toString(), QStringLiteral("另外"));
        QCOMPARE(readValue("\"Bus Stop\"", 2).toString(), QStringLiteral("站"));
        QCOMPARE(readValue("Extra", 3).toString(), QStringLiteral("第三行"));
        QCOMPARE(readValue("Destination", 3).toString(), QStringLiteral("第三行"));
        QCOMPARE(dialogs.errors(), 0);

        // Joins both halves: the text saved through the form is the one that ApplyTranslate puts
        // on a caption showing the old text.
        QWidget window;
        auto* label = new QLabel(QStringLiteral("额外"), &window);
        ApplyTranslate(&window);
        QCOMPARE(label->text(), QStringLiteral("另外"));
    }
};

// Supplies a main() with a QApplication, which widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTranslate)
#include "tst_translate.moc"
