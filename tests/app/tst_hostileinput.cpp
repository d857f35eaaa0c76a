// Texts that break careless programs (quotes, SQL, format specifiers, control
// characters, bidi marks, emoji, very long text), typed into the windows'
// fields: each is stored and shown back as typed, touches no other row, and
// reaches paper and exported sheets unchanged.

#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "ui/ImageButton.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "ui/ShellHelper.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridPanels.h"
#include "masterdata/GuestFrm.h"
#include "masterdata/PaytypeFrm.h"
#include "masterdata/RemarkFrm.h"
#include "masterdata/ToursFrm.h"
#include "printing/PrinterHelper.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptNoFrm.h"
#include "receipts/ReceiptTypes.h"
#include "settings/EditPasswordFrm.h"
#include "settings/SettingFrm.h"
#include "settings/TranslateFrm.h"
#include "settings/UserFrm.h"
#include "stats/StatFrm.h"
#include "storage/DbHelper.h"
#include "storage/PasswordHelper.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The unit is six characters, so 2000 repeats give 12,000. That is past the 200 above which
// enterText pastes, past the 3000 that the list search takes, and still under the 32,767
// characters an Excel cell can hold, so the exported cell can be compared whole.
QString longText()
{
    return QStringLiteral("旅'\\\"%s").repeated(2000); // 10,000 characters
}

// The five _data functions below call this, so each test runs once per row and reads the value
// with QFETCH(QString, text); the column's name and type must match that. A row added here reaches
// the receipt, search, master data, user and header tests at once.
void hostileRows()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophes") << QStringLiteral("O'Brien's ''tour''");
    QTest::newRow("injection") << QStringLiteral("'; drop table tb_User; --");
    QTest::newRow("double quotes") << QStringLiteral("say \"hi\" \"\"x");
    // In memory this is C:\new\table\' followed by a space, two backslashes and n. Code that
    // decodes backslash escapes would turn \n and \t into a line break and a tab, and code that
    // halves doubled backslashes would shorten the end.
    QTest::newRow("backslashes") << QStringLiteral("C:\\new\\table\\' \\\\n");
    // The %1 catches a text that is put into a QString template and then goes through a second
    // arg() call, which would replace it; the %s, %n and %d catch printf-style use of the text as
    // a format.
    QTest::newRow("format") << QStringLiteral("%s%n%d %1 %% {0}");
    // The literal is split because a hex escape takes as many hex digits as follow it. Written in
    // one piece, "\x01b" would be the single character 0x1B, not 0x01 and the letter b; the c
    // after \x07 and the d after \x7f would be swallowed likewise.
    QTest::newRow("control") << QStringLiteral("a\x01" "b\x07" "c\x1b[0m\x7f" "d\te");
    QTest::newRow("bidi") << QStringLiteral("\u202Eabc\u200F עברית \u202Cdef\u200E");
    QTest::newRow("emoji") << QStringLiteral("👨‍👩‍👧 🎉 游客 🇨🇳");
    QTest::newRow("long") << longText();
}

// Whether a line edit takes this character from a key press; others come in
// only by pasting.
bool typeable(const QString& character)
{
    // A pair is judged by its first half. isPrint() is false for a surrogate and for format
    // characters, so both are let through by name: the first covers emoji, the second the bidi
    // marks and the zero width joiner. A tab, 0x01 or 0x7F fails all three tests and is pasted.
    const QChar c = character.at(0);
    return c.isPrint() || c.category() == QChar::Other_Format || c.isHighSurrogate();
}

// Replaces what the clipboard held. The paste goes in at the cursor or over the selection, so
// callers select or clear the old content first.
void paste(QWidget* widget, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

// Enters text into the focused editor the way a clerk does: typed key by key,
// pasted where the keyboard cannot give a character or the text is long.
void enterText(QWidget* widget, const QString& text)
{
    // One paste stands in for thousands of key events. Just the 12,000-character row, with or
    // without its tag letter, is long enough to come this way.
    if (text.size() > 200) {
        paste(widget, text);
        return;
    }
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is sent as one piece, since half of it is no character. 旅 moves i by 1
        // and 🎉 by 2; the family emoji, three pairs and two joiners, goes in as five presses over
        // eight units. A high surrogate at the very end would be taken alone, so mid() stays
        // within the text.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, n);
        i += n;
        if (!typeable(character)) {
            paste(widget, character);
            continue;
        }
        // The character travels in the event's text, with Key_unknown as the key, because most of
        // these characters have no key code. The line edit inserts from the text.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, character, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

// Clears the field before typing, so what it holds afterwards comes from this call alone. The
// events are sent straight to the widget, which also works for a window that has not been shown,
// as the login window in usersKeepTheText.
void fill(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    enterText(edit, text);
}

// Works for an editable combo box; lineEdit() is null for any other.
void fill(QComboBox* box, const QString& text)
{
    fill(box->lineEdit(), text);
}

// Opens the cell's editor with F2 and types into it.
void fillCell(QTableWidget* grid, int row, int column, const QString& text)
{
    // The click makes the cell current and puts the focus in the grid, so that F2 acts on this
    // cell. A failed check below leaves just this helper: the failure is recorded, but the calling
    // test goes on with its next line.
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    // Some cells may be edited in a combo box; the typing then goes to the line edit inside it,
    // which is what takes text and selection.
    if (auto* box = qobject_cast<QComboBox*>(editor))
        editor = box->lineEdit();
    auto* line = qobject_cast<QLineEdit*>(editor);
    QVERIFY(line);
    line->selectAll();
    enterText(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    // Return closes the editor, and the focus comes back to the grid perhaps only after some
    // events. Without the wait the next fillCell could still find the old editor as the focus
    // widget.
    QTRY_COMPARE(QApplication::focusWidget(), grid);
}

// Every row of every table, as SQL literals, by table.
QMap<QString, QStringList> snapshot(const QStringList& except = {})
{
    // The tests take one snapshot before and one after the typing and compare them, leaving out
    // the tables they mean to change. Rows come in rowid order, so a new row is expected at the
    // end and the old ones keep their places; masterDataKeepsTheText relies on that.
    QMap<QString, QStringList> tables;
    for (const QString& table :
         GetList("select name from sqlite_master where type = 'table' order by name")) {
        // Tables starting with sqlite_ belong to SQLite itself. sqlite_sequence, for one, moves
        // with inserts into autoincrement tables and would show as a change in data that did not
        // change.
        if (except.contains(table) || table.startsWith(QStringLiteral("sqlite_")))
            continue;
        DbQuery query;
        // Stops the whole program: a table that could not be read would otherwise look empty in
        // both snapshots and compare as equal.
        if (!GetQuery(query, QStringLiteral("select * from [%1] order by rowid").arg(table)))
            qFatal("cannot read a table");
        QStringList rows;
        for (int r = 0; r < query.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < query.columnCount(); ++c) {
                const QVariant v = query.value(r, c);
                // The type name goes in front of the value so that a number 1 turned into the text
                // 1 shows as a difference. NULL has its own mark, which keeps it apart from an
                // empty text.
                cells << (v.isNull() ? QStringLiteral("<null>")
                                     : v.typeName() + QStringLiteral(":") + v.toString());
            }
            rows << cells.join(QStringLiteral("|"));
        }
        tables[table] = rows;
    }
    return tables;
}

// The "-" makes pdftotext write to standard output, which is read as UTF-8. If the tool cannot
// start or gives nothing, the result is an empty string and the checks on the page fail.
QString pdfText(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The runs of plain letters and punctuation in a text: what a page's text layer
// must hold of it whatever the font does with marks and emoji. Digits are left
// out: where the font draws one as a contextual form ("%1", "{0}"), the PDF's
// text layer has no character for it although the page shows it.
QStringList printableRuns(const QString& text)
{
    // For "NO'Brien's ''tour''" this gives "NO'Brien's" and "''tour''". For "N%s%n%d %1 %% {0}" it
    // gives "N%s%n%d" and "%%": the digits and spaces cut the text, and the lone "%", "{" and "}"
    // are dropped.
    QStringList runs;
    QString run;
    for (const QChar c : text) {
        // The bound at 0x2000 lets Latin and Hebrew letters pass and ends a run at Chinese text,
        // emoji halves and the bidi marks, which start at 0x200E. Control characters end it
        // through isPrint().
        if (c.unicode() < 0x2000 && c.isPrint() && !c.isSpace() && !c.isDigit()) {
            run += c;
            continue;
        }
        // A single character would be found on nearly any page and prove nothing, so a run needs
        // two.
        if (run.size() >= 2)
            runs << run;
        run.clear();
    }
    // The last run has no separator after it and would be lost without this second check.
    if (run.size() >= 2)
        runs << run;
    return runs;
}

// Prints the text cells of all sheets as one JSON array, row by row, leaving out numbers and empty
// cells. An xlsx file writes control characters as _xHHHH_, so _x0001_ is turned back into
// character 1 before comparing. ensure_ascii keeps the output plain ASCII, so it does not depend
// on the encoding Python picks for its output.
const char kDumpScript[] = R"PY(
import json, re, sys
fmt, path = sys.argv[1], sys.argv[2]
cells = []
if fmt == "xls":
    import xlrd
    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for cell in sheet.row(r):
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    cells.append(cell.value)
else:
    import openpyxl
    escaped = re.compile("_x([0-9A-Fa-f]{4})_")
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        for values in sheet.iter_rows(values_only=True):
            for v in values:
                if isinstance(v, str):
                    cells.append(escaped.sub(lambda m: chr(int(m.group(1), 16)), v))
json.dump(cells, sys.stdout, ensure_ascii=True)
)PY";

// The text cells of an exported sheet, read by a reader that shares no code
// with the writer.
QStringList sheetCells(const QString& format, const QString& path)
{
    // The system's Python, where the Debian readers are installed.
    const QString system = QStringLiteral("/usr/bin/python3");
    // With -c, sys.argv[0] is "-c" itself, so the format and the path arrive as argv[1] and
    // argv[2], where the script reads them. The script and both values are passed as separate
    // arguments; no shell takes part and no quoting is needed.
    QProcess python;
    python.start(QFileInfo::exists(system) ? system : QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kDumpScript), format, path});
    python.waitForFinished(60000);
    QStringList cells;
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& v : array)
        cells << v.toString();
    // Broken or missing output parses to an empty array. The reader's own error text is then put
    // in the log, and the caller sees an empty list, which it treats as a failure.
    if (array.isEmpty())
        qWarning("%s", python.readAllStandardError().constData());
    return cells;
}

// The program as most tests here need it: a test home with one route, one payment method and one
// remark, a super user logged in, and the main window open. home is declared before main, so the
// window is destroyed while its files still exist.
struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;

    Desk()
    {
        // The globals and the seed rows come before the main window is built. The receipt test
        // then picks the first route and the first payment method without any reload of its own.
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        CurrentReceipt = TReceiptMain{};
        InstallTemplates(home);
        if (!ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                        "ChildPrice, Remark) values ('黄山二日游', '2024-05-01 07:30:00', "
                        "'火车站', 580, 290, '含门票')") ||
            !ExecInsert("insert into tb_Paytype (Name) values ('现金')") ||
            !ExecInsert("insert into tb_Remark (Name) values ('已付定金')"))
            qFatal("cannot seed the desk");
        main = std::make_unique<TfrmMain>();
        main->resize(1024, 700);
        main->show();
        // Page 0 is the history list; tests that look at it switch there themselves.
        main->PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    ~Desk()
    {
        // Runs before the members are destroyed, also when a failed check returns early. The
        // receipt test's printer provider holds references to that test's locals, so it must not
        // outlive the test; cleanup() does not reset it.
        SetPrinterProvider({});
        SetShellHandler({});
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }
};

// The dialogs shown, for a failure's message.
QString shownTexts(const DialogRecorder& dialogs)
{
    // 300 characters a message keep the 12,000-character row from flooding the log.
    QStringList texts;
    for (const DialogRequest& r : dialogs.shown)
        texts << r.title + QStringLiteral(": ") + r.text.left(300);
    return texts.join(QLatin1Char('\n'));
}

// The windows tested through this report success or refusal in a label, not in a dialog, so the
// tests read the outcome here and use the DialogRecorder for unexpected errors.
QString message(QWidget* window)
{
    return child<QLabel>(window, "lblMsg")->text();
}

void click(QWidget* window, const char* button)
{
    child<ImageButton>(window, button)->click();
}

} // namespace

// The tests share one pattern: take a snapshot, type the text with a tag letter in front where
// values could be mixed up, read the row back with the text as a bound parameter, and compare a
// second snapshot. Binding keeps the checks themselves free of quoting trouble.
class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
        SetShellHandler({});
    }

    // Qt Test finds the rows by name: the data function must be called like the test, with _data
    // added.
    void receiptKeepsTheText_data() { hostileRows(); }
    void receiptKeepsTheText()
    {
        QFETCH(QString, text);
        Desk desk;
        TfrmEdit* e = desk.main->frmEdit;
        QStringList pdfs;
        // Every print job goes to a PDF of its own, job1.pdf for the first, and pdfs keeps the
        // paths, so its size is also the number of jobs. The lambda refers to desk and pdfs, which
        // have to live as long as the provider is set.
        SetPrinterProvider([&] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            pdfs << desk.home.path() + QStringLiteral("/job%1.pdf").arg(pdfs.size() + 1);
            printer->setOutputFileName(pdfs.last());
            return printer;
        });
        SetShellHandler([](const QString&) {});
        DialogRecorder dialogs;

        e->cbbDestination->setCurrentIndex(0);
        e->ShowTours();
        // The tables that saving a receipt may change. They are left out of both snapshots and
        // checked by query instead; whatever else the database holds must come out equal.
        const QStringList receiptTables = {"tb_ReceiptMain", "tb_ReceiptDetail",
                                           "tb_UsedReceiptNO", "tb_ReceiptNO", "tb_Guest"};
        const QMap<QString, QStringList> before = snapshot(receiptTables);
        // Starting from no guests is what lets the later check expect exactly two.
        QCOMPARE(GetList("select count(*) from tb_Guest"), QStringList{"0"});

        // Every text of the receipt gets the text, each with its own tag so
        // that a value landing in the wrong column shows.
        const QString bus = QStringLiteral("B") + text, name = QStringLiteral("N") + text,
                      phone = QStringLiteral("P") + text, card = QStringLiteral("I") + text,
                      remark = QStringLiteral("R") + text;
        fill(e->edtBus, bus);
        fill(e->edtMainName, name);
        fill(e->edtMainPhone, phone);
        fill(e->edtMainIDCard, card);
        fill(e->cbbRemark, remark);
        // Columns 2 to 5 are name, phone, ID card and remark. The tags are small letters here and
        // capitals above, so a guest's remark "r..." that lands in the receipt's remark "R..." is
        // noticed.
        fillCell(e->sgGuest, 0, 2, QStringLiteral("g") + text);
        fillCell(e->sgGuest, 0, 3, QStringLiteral("p") + text);
        fillCell(e->sgGuest, 0, 4, QStringLiteral("i") + text);
        fillCell(e->sgGuest, 0, 5, QStringLiteral("r") + text);
        e->cbbPaytype->setChecked(0, true);
        // Checked before saving, so that a text spoiled by the typing is not blamed on the
        // database.
        QCOMPARE(e->edtMainName->text(), name);
        // Read before the click, because the queries below look for the receipt under the number
        // the form showed when it was saved.
        const QString number = e->edtReceiptNo->text();
        QTest::mouseClick(e->btnSave_Print, Qt::LeftButton);
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(shownTexts(dialogs)));

        QCOMPARE(GetList("select Bus from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{bus});
        QCOMPARE(GetList("select MainName from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{name});
        QCOMPARE(GetList("select MainPhone from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{phone});
        QCOMPARE(GetList("select MainIDCard from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{card});
        QCOMPARE(GetList("select Remark from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{remark});
        QCOMPARE(GetList("select Name from tb_ReceiptDetail where ReceiptNO = ?", {number}),
                 QStringList{"g" + text});
        QCOMPARE(GetList("select Phone from tb_ReceiptDetail where ReceiptNO = ?", {number}),
                 QStringList{"p" + text});
        QCOMPARE(GetList("select IDCard from tb_ReceiptDetail where ReceiptNO = ?", {number}),
                 QStringList{"i" + text});
        QCOMPARE(GetList("select Remark from tb_ReceiptDetail where ReceiptNO = ?", {number}),
                 QStringList{"r" + text});
        QCOMPARE(GetList("select count(*) from tb_ReceiptMain"), QStringList{"1"});
        // The guests of the receipt are remembered, the guest line and the lead guest.
        QCOMPARE(GetList("select Name || '|' || Phone || '|' || IDCard || '|' || Remark "
                         "from tb_Guest order by ID"),
                 QStringList({"g" + text + "|p" + text + "|i" + text + "|r" + text,
                              name + "|" + phone + "|" + card + "|"}));
        QCOMPARE(snapshot(receiptTables), before);

        // Printed: the page's text holds the plain runs of each value.
        QCOMPARE(pdfs.size(), 1);
        // Stands after the database checks, so these have run before the tool is asked for.
        REQUIRE_PROGRAM("pdftotext");
        const QString page = pdfText(pdfs.first());
        // Each short value is looked for run by run. Of the long one just the tag and the first
        // unit are sought, which holds even where the page breaks or cuts the text.
        if (text.size() < 200) {
            for (const QString& value : {name, phone, "g" + text})
                for (const QString& run : printableRuns(value)) {
                    // Under a right-to-left override the run is laid out, and
                    // so extracted, in reverse.
                    QString reversed = run;
                    std::reverse(reversed.begin(), reversed.end());
                    QVERIFY2(page.contains(run) || page.contains(reversed),
                             qPrintable(run + " not in\n" + page));
                }
        } else {
            QVERIFY2(page.contains(QStringLiteral("N旅'\\\"%s")), qPrintable(page));
        }

        // Shown back: in the history list and in the form when opened again.
        desk.main->PageControl1->setCurrentIndex(0);
        DataGridView* tv = desk.main->frmList->view();
        QCOMPARE(tv->visibleRecordCount(), 1);
        QCOMPARE(tv->recordText(tv->visibleRecords().at(0), "MainName"), name);
        // ShowReceipt() takes no argument; the receipt to open is named through this global, which
        // must therefore be set first.
        CurrentReceipt.ReceiptNO = number;
        e->BeginEdit();
        e->ShowReceipt();
        QCOMPARE(e->edtBus->text(), bus);
        QCOMPARE(e->edtMainName->text(), name);
        QCOMPARE(e->edtMainPhone->text(), phone);
        QCOMPARE(e->edtMainIDCard->text(), card);
        QCOMPARE(e->cbbRemark->currentText(), remark);
        QCOMPARE(e->sgGuest->item(0, 2)->text(), "g" + text);
        QCOMPARE(e->sgGuest->item(0, 5)->text(), "r" + text);
        e->EndEdit();

        // Exported, both formats keep every value as it is.
        REQUIRE_WORKBOOK_READERS();
        // The two rounds give the export nothing different but the file name's ending, so both
        // writers are tried on the same list.
        for (const QString& format : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            const QString path = desk.home.path() + QStringLiteral("/list.") + format;
            dialogs.choices = {-1};
            SetNextFileName(path);
            QTest::mouseClick(desk.main->frmList->btnExport, Qt::LeftButton);
            QVERIFY(QFile::exists(path));
            const QStringList cells = sheetCells(format, path);
            QVERIFY2(!cells.isEmpty(), qPrintable(format));
            // contains() on a list compares whole cells, so a value cut short or changed by one
            // character fails.
            for (const QString& value : {bus, name, phone, card, remark})
                QVERIFY2(cells.contains(value), qPrintable(format + ": " + value.left(40)));
        }
        QVERIFY2(dialogs.errors() == 0, qPrintable(shownTexts(dialogs)));
    }

    void searchesFindTheText_data() { hostileRows(); }
    void searchesFindTheText()
    {
        QFETCH(QString, text);
        Desk desk;
        DialogRecorder dialogs;
        const QString today = DateToText(QDate::currentDate());
        // The "plain" receipt is the one that the searches must leave out. Without it, a search
        // that ignored its text would still find one row and pass.
        for (const QString& value : {text, QStringLiteral("plain")}) {
            QVERIFY(ExecInsert(
                "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                "StartDate, Grouptype, MainName, Creator, Remark, Total) values "
                "('有效', ?, ?, ?, ?, '散客随团', ?, ?, ?, 1)",
                {"No" + value, today + " 10:00:00", value, today + " 08:00:00", "N" + value,
                 value, "R" + value}));
        }
        // Taken after both inserts, so the comparison at the end shows that searching and
        // statistics write nothing.
        const QMap<QString, QStringList> before = snapshot();

        // The list's find panel shows the one receipt holding the text.
        desk.main->PageControl1->setCurrentIndex(0);
        desk.main->frmList->BindReceiptMain(); // read the rows added behind its back
        DataGridView* tv = desk.main->frmList->view();
        QCOMPARE(tv->recordCount(), 2);
        // A list cell shows, and is searched in, the first 4,000 characters of a
        // long text.
        const QString sought = "N" + text.left(3000);
        // For the long row the sought text is 3001 characters, the N and 500 units of six; the
        // other rows are sought whole.
        QLineEdit* find = desk.main->frmList->grid()->findPanel()->edit();
        fill(find, sought);
        // Waits, since the filter may be applied a moment after the last key.
        QTRY_COMPARE(tv->visibleRecordCount(), 1);
        QCOMPARE(tv->recordText(tv->visibleRecords().value(0), "MainName"), "N" + text);
        QCOMPARE(find->text(), sought);

        // The statistics select it by its route, number, creator and remark.
        TfrmStat w;
        w.show();
        // Four criteria are switched on and the other boxes off, so that no date or other default
        // narrows the result. The two group type boxes stay as the window sets them.
        for (QCheckBox* box : w.findChildren<QCheckBox*>()) {
            const QString name = box->objectName();
            if (name != "chkGrouptype1" && name != "chkGrouptype2")
                box->setChecked(name == "chkDestination" || name == "chkReceiptNO" ||
                                name == "chkCreator" || name == "chkRemark");
        }
        fill(child<QComboBox>(&w, "cbbDestination"), text);
        fill(child<QLineEdit>(&w, "edtReceiptNo"), "No" + text);
        fill(child<QComboBox>(&w, "cbbCreator"), text);
        fill(child<QComboBox>(&w, "cbbRemark"), "R" + text);
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(w.mainView()->recordCount(), 1);
        QCOMPARE(w.mainView()->recordText(0, "ReceiptNO"), "No" + text);
        QCOMPARE(child<QComboBox>(&w, "cbbDestination")->currentText(), text);
        QCOMPARE(snapshot(), before);
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(shownTexts(dialogs)));
    }

    void masterDataKeepsTheText_data() { hostileRows(); }
    void masterDataKeepsTheText()
    {
        QFETCH(QString, text);
        Desk desk;
        DialogRecorder dialogs;
        const QMap<QString, QStringList> before = snapshot();

        auto* tours = desk.main->ShowWindow<TfrmTours>();
        fill(child<QLineEdit>(tours, "edtDestination"), "D" + text);
        fill(child<QLineEdit>(tours, "edtBus"), "B" + text);
        fill(child<QComboBox>(tours, "cbbRemark"), "R" + text);
        click(tours, "btnAdd");
        QCOMPARE(message(tours), QStringLiteral("提示: 增加成功"));
        QCOMPARE(GetList("select Destination from tb_Tours where Bus = ?", {"B" + text}),
                 QStringList{"D" + text});
        QCOMPARE(GetList("select Remark from tb_Tours where Bus = ?", {"B" + text}),
                 QStringList{"R" + text});
        // Added again, the same route is found to exist.
        fill(child<QLineEdit>(tours, "edtDestination"), "D" + text);
        click(tours, "btnAdd");
        QCOMPARE(message(tours), "提示: 已存在 D" + text);
        // The receipt form was open all along, so the new route must have been handed to its list
        // without a restart.
        QVERIFY(desk.main->frmEdit->cbbDestination->findText("D" + text, Qt::MatchExactly) >= 0);

        auto* guests = desk.main->ShowWindow<TfrmGuest>();
        fill(child<QLineEdit>(guests, "edtName"), "N" + text);
        fill(child<QLineEdit>(guests, "edtPhone"), "P" + text);
        fill(child<QLineEdit>(guests, "edtIDCard"), "I" + text);
        fill(child<QLineEdit>(guests, "edtRemark"), "R" + text);
        click(guests, "btnAdd");
        QCOMPARE(message(guests), QStringLiteral("提示: 增加成功"));
        // In SQL, joining with a NULL gives NULL, so this one comparison also shows that none of
        // the three columns was stored as NULL.
        QCOMPARE(GetList("select Phone || '|' || IDCard || '|' || Remark from tb_Guest "
                         "where Name = ?",
                         {"N" + text}),
                 QStringList{"P" + text + "|I" + text + "|R" + text});
        bool shown = false;
        for (int r = 0; r < guests->view()->recordCount(); ++r)
            shown = shown || guests->view()->recordText(r, "Name") == "N" + text;
        QVERIFY(shown);

        // Both windows have a single name field and the same widget names, so one loop serves
        // them. They are opened while the array is built, before anything is typed into the first.
        const struct
        {
            QWidget* window;
            const char* table;
        } lists[] = {{desk.main->ShowWindow<TfrmPaytype>(), "tb_Paytype"},
                     {desk.main->ShowWindow<TfrmRemark>(), "tb_Remark"}};
        for (const auto& list : lists) {
            fill(child<QLineEdit>(list.window, "edtName"), text);
            click(list.window, "btnAdd");
            QCOMPARE(message(list.window), QStringLiteral("提示: 增加成功"));
            QCOMPARE(GetList(QStringLiteral("select count(*) from %1 where Name = ?")
                                 .arg(list.table),
                             {text}),
                     QStringList{"1"});
            auto* grid = child<QTableWidget>(list.window, "sg");
            // One row comes from Desk and one was just added. Column 2 holds the name, and the
            // order of the two is left open.
            QCOMPARE(grid->rowCount(), 2);
            QStringList names{grid->item(0, 2)->text(), grid->item(1, 2)->text()};
            QVERIFY(names.contains(text));
        }
        QVERIFY(desk.main->frmEdit->cbbRemark->findText(text, Qt::MatchExactly) >= 0);

        // Each window added its one row and changed nothing else.
        QMap<QString, QStringList> after = snapshot();
        // tb_Guest goes from 0 rows to 1 and tb_Paytype from 1 to 2. The first was.size() rows
        // must be identical, which rules out an insert that also altered an older row.
        for (const char* changed : {"tb_Tours", "tb_Guest", "tb_Paytype", "tb_Remark"}) {
            const QStringList was = before.value(changed), now = after.value(changed);
            QCOMPARE(now.size(), was.size() + 1);
            QCOMPARE(now.mid(0, was.size()), was);
        }
        // The four tables checked above are taken out of both maps, and what remains must be
        // equal.
        QMap<QString, QStringList> untouched = before;
        for (const char* changed : {"tb_Tours", "tb_Guest", "tb_Paytype", "tb_Remark"}) {
            untouched.remove(changed);
            after.remove(changed);
        }
        QCOMPARE(after, untouched);
        QVERIFY2(dialogs.errors() == 0, qPrintable(shownTexts(dialogs)));
    }

    void usersKeepTheText_data() { hostileRows(); }
    void usersKeepTheText()
    {
        QFETCH(QString, text);
        TestHome home;
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        DialogRecorder dialogs;
        const QMap<QString, QStringList> before = snapshot({"tb_User"});
        {
            // The block closes the window before the database is queried, so the checks see what
            // was stored and not what a live window holds.
            TfrmUser window;
            window.show();
            fill(child<QLineEdit>(&window, "edtRealname"), text);
            fill(child<QLineEdit>(&window, "edtPassword"), text);
            fill(child<QLineEdit>(&window, "edtConfPassword"), text);
            QTest::mouseClick(child<QPushButton>(&window, "btnAdd"), Qt::LeftButton);
            QCOMPARE(message(&window), QStringLiteral("提示: 增加成功"));
            auto* grid = child<QTableWidget>(&window, "sg");
            QCOMPARE(grid->findItems(text, Qt::MatchExactly).size(), 1);
        }
        QCOMPARE(GetList("select count(*) from tb_User where RealName = ?", {text}),
                 QStringList{"1"});
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"2"});
        QCOMPARE(snapshot({"tb_User"}), before);
        const QString hash = GetList("select Password from tb_User where RealName = ?", {text})
                                 .value(0);
        // The password column must hold a hash; for hostile text, a plain copy would pass a simple
        // comparison unnoticed.
        QVERIFY(IsPasswordHash(hash));

        // The new user logs in with the name and password typed, and changes it.
        {
            TfrmLogin login;
            fill(child<QComboBox>(&login, "cbbRealname"), text);
            fill(child<QLineEdit>(&login, "edtPassword"), text);
            QTest::mouseClick(child<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
            QCOMPARE(login.result(), int(QDialog::Accepted));
            // The password window below is given no user. It changes the one the login leaves in
            // CurrentUser, so this has to be the new user and no longer the super user set at the
            // top.
            QCOMPARE(CurrentUser.Realname, text);
        }
        {
            TfrmEditPassword window;
            window.show();
            fill(child<QLineEdit>(&window, "edtOldPassword"), text);
            fill(child<QLineEdit>(&window, "edtNewPassword"), "x" + text);
            fill(child<QLineEdit>(&window, "edtConfPassword"), "x" + text);
            QTest::mouseClick(child<QPushButton>(&window, "btnEdit"), Qt::LeftButton);
            QCOMPARE(message(&window), QStringLiteral("提示: 修改成功，下次登录生效"));
        }
        // Checked through VerifyPassword, because a hash cannot be compared with the typed text
        // directly.
        QVERIFY(VerifyPassword(
            GetList("select Password from tb_User where RealName = ?", {text}).value(0),
            "x" + text));
        QCOMPARE(snapshot({"tb_User"}), before);
        QVERIFY2(dialogs.errors() == 0, qPrintable(shownTexts(dialogs)));
    }

    void headerAndNumberingKeepTheText_data() { hostileRows(); }
    void headerAndNumberingKeepTheText()
    {
        QFETCH(QString, text);
        Desk desk;
        DialogRecorder dialogs;
        const QMap<QString, QStringList> before =
            snapshot({"tb_Setting", "tb_ReceiptNO", "tb_Translate"});
        // quote() turns a blob into a hex literal and NULL into the text NULL, so both pictures
        // fit in one comparable string. Saving the texts must leave them as they were.
        const QString logo = GetList("select quote(Logo) || quote(QRCode) from tb_Setting").value(0);
        {
            TfrmSetting window;
            window.show();
            fill(child<QLineEdit>(&window, "edtReceiptTitle"), "T" + text);
            fill(child<QLineEdit>(&window, "edtRightRemark"), "L" + text);
            auto* memo = child<QPlainTextEdit>(&window, "mmBottomRemark");
            memo->setFocus();
            memo->selectAll();
            QTest::keyClick(memo, Qt::Key_Delete);
            enterText(memo, "M" + text);
            QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
        }
        QCOMPARE(GetList("select Title from tb_Setting where id = 1"), QStringList{"T" + text});
        QCOMPARE(GetList("select Label from tb_Setting where id = 1"), QStringList{"L" + text});
        QCOMPARE(GetList("select Remark from tb_Setting where id = 1"), QStringList{"M" + text});
        QCOMPARE(GetList("select quote(Logo) || quote(QRCode) from tb_Setting").value(0), logo);
        {
            // A fresh window has to read the values from the database, so this proves the way back
            // and not just the fields left from typing.
            TfrmSetting window;
            window.show();
            QCOMPARE(child<QLineEdit>(&window, "edtReceiptTitle")->text(), "T" + text);
            QCOMPARE(child<QPlainTextEdit>(&window, "mmBottomRemark")->toPlainText(), "M" + text);
        }

        // A caption renamed in "更改界面文字".
        {
            TfrmTranslate window;
            window.show();
            auto* grid = child<QTableWidget>(&window, "sg");
            // Column 1 names the caption's field and column 3 holds the text to edit. Searching by
            // name keeps the test independent of the row order; -1 means not found and is checked
            // before use.
            int row = -1;
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->item(r, 1)->text() == QStringLiteral("BUS"))
                    row = r;
            QVERIFY(row >= 0);
            grid->setCurrentCell(row, 3);
            // Making the cell current opens its editor without F2. Qt creates cell editors as
            // children of the viewport, so it is looked up there.
            auto* editor = grid->viewport()->findChild<QLineEdit*>();
            QVERIFY(editor);
            editor->setFocus();
            editor->selectAll();
            enterText(editor, "C" + text);
            QTest::keyClick(editor, Qt::Key_Return);
            QCOMPARE(grid->item(row, 3)->text(), "C" + text);
            QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
            QCOMPARE(child<QLabel>(&window, "lblMsgEdit")->text(),
                     QStringLiteral("提示: 保存成功，重新打开软件生效"));
        }
        QCOMPARE(GetList("select Bus from tb_Translate where id = 2"), QStringList{"C" + text});

        auto* numbering = desk.main->ShowWindow<TfrmReceiptNo>();
        child<QCheckBox>(numbering, "chkPreCustom")->setChecked(true);
        fill(child<QLineEdit>(numbering, "edtPreCustom"), text);
        QTest::mouseClick(child<QPushButton>(numbering, "btnSave"), Qt::LeftButton);
        QCOMPARE(message(numbering), QStringLiteral("提示: 保存成功"));
        QCOMPARE(GetList("select PreCustom from tb_ReceiptNO"), QStringList{text});
        // The open receipt form must take up the new prefix at once; the rest of the number after
        // it is left open.
        QVERIFY(desk.main->frmEdit->edtReceiptNo->text().startsWith(text));
        QCOMPARE(snapshot({"tb_Setting", "tb_ReceiptNO", "tb_Translate"}), before);
        QVERIFY2(dialogs.errors() == 0, qPrintable(shownTexts(dialogs)));
    }
};

// Supplies main() with a QApplication, which widgets need. Q_OBJECT in a .cpp file also needs the
// .moc include that follows the class.
QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
