/*
 * Drives the report template designer from its document model up to finished PDF pages. Tests work
 * on a DesignerDocument directly or on a TfrmDesigner window with synthetic mouse and key events,
 * then compare the template, the undo stack and the files on disk. Windows the program would open
 * modally go to handlers, which have to be set before the action that opens them and which
 * cleanup() clears after each test. Objects are looked up by name through find(), since an
 * ObjectRef is just a band index and an object index. A TestHome comes before the code that
 * touches templates, settings or the database.
 */
#include "support/TestSupport.h"
#include "support/UserInput.h"

#include "ModalHelper.h"
#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "app/MainFrm.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/ReportBarcode.h"
#include "printing/ReportRender.h"
#include "printing/SearchFileHelper.h"
#include "printing/designer/DesignerCanvas.h"
#include "printing/designer/DesignerDocument.h"
#include "printing/designer/DesignerFrm.h"
#include "printing/designer/ExpressionEditor.h"
#include "printing/designer/NewTemplateDlg.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

namespace {

// Mask of the group and other permission bits. Tests combine it with a file's permissions by & and
// expect zero, so whatever the owner may do plays no part in the comparison.
constexpr QFile::Permissions kOthersMayAccess(QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther);


// Base name without folder or extension. The same text is expected as the template's name in the
// menu, in the settings and in the designer's window title.
const QString kA4 = QStringLiteral("收据A4");

// Worked out at each call, so it follows the template folder in force while a test runs, where a
// constant would be fixed at program start. The parts are joined without a separator:
// TemplateFolder() has to end in one and kTemplateExtension has to begin with its dot.
QString a4Path()
{
    return TemplateFolder() + kA4 + kTemplateExtension;
}

// Searches the bands in template order and gives the first object of that name. The result is a
// position and not an identity: after an object in front of it is removed or the stacking order
// changes, the same ref can mean another object, so tests look the name up again.
ObjectRef find(const DesignerDocument& doc, const QString& name)
{
    const auto& bands = doc.reportTemplate().bands;
    for (int b = 0; b < int(bands.size()); ++b) {
        for (int i = 0; i < int(bands[b].objects.size()); ++i) {
            if (bands[b].objects[i].name == name)
                return {b, i};
        }
    }
    // A default ref stands for "not found". Callers recognise it by its negative band, as
    // objectNamed() and the delete step of the undo test do.
    return {};
}

// Combines find() with the document's own access to the object. The result is a reference and no
// copy is made here, so a test that needs the values from before an edit has to store them in a
// ReportObject of its own.
const ReportObject& objectNamed(const DesignerDocument& doc, const QString& name)
{
    const ObjectRef ref = find(doc, name);
    // qFatal ends the whole program. The QVERIFY macros cannot be used here because they leave
    // with a plain return, and this function has to return a reference.
    if (ref.band < 0)
        qFatal("no object named %s", qPrintable(name));
    return *doc.object(ref);
}

// Reads the file again at each call, independently of any DesignerDocument. Until a test saves
// over a4Path() this is the untouched baseline for "everything undone"; after a save it is the
// saved design.
ReportTemplate loadA4()
{
    ReportTemplate report;
    QString error;
    if (!LoadTemplateFile(a4Path(), report, &error))
        qFatal("cannot read the A4 template: %s", qPrintable(error));
    return report;
}

// The parameters are in another order than the columns: the date comes last here but is bound
// third, ahead of the destination and the name. Six values are bound and PrintTimes is the literal
// 0, the starting point for the print counting tests. No detail rows are added.
void insertReceipt(const QString& number, const QString& mainName, const QString& date)
{
    if (!ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                    "MainName, Creator, PrintTimes) values (?, ?, ?, ?, ?, ?, 0)",
                    {QStringLiteral("有效"), number, date, QStringLiteral("黄山三日游"), mainName,
                     QStringLiteral("超级管理员")}))
        qFatal("cannot insert the receipt");
}

// Runs `check` on every preview instead of the modal window.
struct PreviewCatcher
{
    // The handler keeps `this`, so the catcher has to stay where it is and outlive every preview
    // opened meanwhile. `prepared` is empty before the first preview and is overwritten by each
    // later one, so a value needed from an earlier preview must be copied out first.
    PreviewCatcher()
    {
        SetPreviewHandler([this](TfrmPreview& preview) {
            ++count;
            prepared = preview.report().prepared();
        });
    }
    // Clears whatever preview handler is set, not just its own. Without this the next preview
    // would write through a pointer to a destroyed catcher.
    ~PreviewCatcher() { SetPreviewHandler({}); }
    int count = 0;
    std::optional<PreparedReport> prepared;
};

// Creates the folder itself, so a test can use it without InstallTemplates and then has no other
// template there. The comparison with xml.size() also catches a partial write. The file is closed
// when the function returns, so it can be loaded right afterwards.
void writeTemplate(const QString& name, const QByteArray& xml)
{
    QDir().mkpath(TemplateFolder());
    QFile file(TemplateFolder() + name + kTemplateExtension);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        qFatal("cannot write the template %s", qPrintable(name));
}

// Takes a copy of the texts as they are now. After an edit or a save it has to be called again to
// see the new list. The row numbers equal the indexes in the result, which the click test for a
// problem line relies on.
QStringList problemLines(const TfrmDesigner& designer)
{
    QStringList lines;
    for (int i = 0; i < designer.lstProblems->count(); ++i)
        lines << designer.lstProblems->item(i)->text();
    return lines;
}

// A click on a check box's indicator (its middle may lie beyond the caption).
void clickCheck(QCheckBox* check)
{
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
}

// Types text as the keyboard (or an input method, for Chinese) delivers it.
void typeText(QWidget* widget, const QString& text)
{
    // Goes through the text one UTF-16 unit at a time. Plain ASCII is turned into real key codes
    // by QTest. Everything else takes the second path, so a text such as "共[COUNT" switches
    // between the two in the middle.
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(widget, QString(c));
            continue;
        }
        // Key code 0 names no key; the character travels in the event's text, which is what edit
        // widgets insert. sendEvent delivers to the given widget at once, whether or not it has
        // the focus.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Shows the designer as the active window, so that keys reach the box in focus.
bool showActive(TfrmDesigner& designer)
{
    // Order matters: a window has to be shown before it can be activated. The wait gives false
    // when the window does not become active in time, so callers check the result before they
    // click and type.
    designer.show();
    designer.activateWindow();
    return QTest::qWaitForWindowActive(&designer);
}

// Types `text` over what a property box holds and finishes the edit as the user
// does: a click into it, all selected, typed over, then Enter (Ctrl+Enter in the
// several-line expression box).
void typeOver(QLineEdit* edit, const QString& text)
{
    // The click gives the box the focus, Ctrl+A makes the typed text replace the old, and Return
    // finishes the edit. With an empty `text` nothing would be typed, so the old content would be
    // kept and not cleared.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}
// The click goes to the viewport because that is the part of a scrolling text box that receives
// mouse events. A plain Return adds a line in this box, hence Ctrl+Return to finish.
void typeOver(ExpressionEdit* edit, const QString& text)
{
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
}

QString textOf(const PreparedReport& report, const QString& name)
{
    const auto items = report.itemsNamed(name);
    return items.empty() ? QStringLiteral("<none>") : items.front()->text;
}

} // namespace

// Qt Test runs the private slots as separate tests and feeds those with a matching _data slot one
// row at a time. Each test sets up its own state, so none depends on another having run. QVERIFY
// and QCOMPARE return from the function they stand in: inside a lambda they leave the lambda and
// the test itself goes on, which is why results of handlers are checked again outside.
class TestDesigner : public QObject
{
    Q_OBJECT

private slots:
    // Handlers a test sets are reset here, so that a failing check cannot leave
    // them to the next test.
    void cleanup()
    {
        // Qt Test calls this after each test and each data row, also when a check failed halfway.
        // Handlers often capture locals of the test by reference, so leaving one set would let a
        // later test call into a finished stack frame.
        SetDesignerHandler({});
        SetExpressionBuilderHandler({});
        SetNewTemplateHandler({});
        SetPreviewHandler({});
        SetPrintDialogHandler({});
        SetPrinterProvider({});
        // The one setting here that is no handler: the test that prints a self-made template signs
        // a user in.
        CurrentUser = TUser{};
    }

    // The document is compared with a second, separate reading of the same file. Loading must not
    // count as an edit: the undo stack starts empty, so the user cannot undo back to a time before
    // the file was read.
    void loadGivesTheFileAndAnUnmodifiedDocument()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QString error;
        QVERIFY2(doc.load(a4Path(), &error), qPrintable(error));
        QCOMPARE(doc.reportTemplate(), loadA4());
        QCOMPARE(doc.templateName(), kA4);
        QVERIFY(!doc.isModified());
        QVERIFY(!doc.undoStack()->canUndo());
    }

    // One document goes through nine commands in a row, and each step starts from what the one
    // before left. Changing the order or a number in one step therefore changes what later steps
    // have to expect.
    void everyCommandUndoesToTheExactPreviousTemplate()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        // These positions are taken once and used in several steps. That works because nothing
        // before the delete step removes or reorders objects in front of them; the inserted
        // rectangle leaves their indexes as they are.
        const ObjectRef title = find(doc, "txtTitle");
        const ObjectRef logo = find(doc, "picLogo");
        const ObjectRef qr = find(doc, "picQRCode");

        // Each step: the change happens, undo gives back the template before it, redo
        // the one after it.
        const auto step = [&doc](const char* what, const std::function<bool()>& command) {
            // A copy, like `after` below. A reference would follow the document and the
            // comparisons would then hold for any command.
            const ReportTemplate before = doc.reportTemplate();
            QVERIFY2(command(), what);
            const ReportTemplate after = doc.reportTemplate();
            // A command that changed nothing might push no step, and the undo below would then
            // take back the previous command. This check stops at the real cause.
            QVERIFY2(!(after == before), what);
            QVERIFY(doc.isModified());
            doc.undoStack()->undo();
            QVERIFY2(doc.reportTemplate() == before, what);
            // The redo also leaves the command applied, ready for the next step to build on.
            doc.undoStack()->redo();
            QVERIFY2(doc.reportTemplate() == after, what);
        };

        step("insert", [&] {
            // Besides the position this expects a generated name, the prefix for the kind plus a
            // number, and the new object as the whole selection.
            const ObjectRef ref = doc.insertNew(0, ObjectKind::Rect, QPointF(5, 6));
            const ReportObject& o = *doc.object(ref);
            return o.kind == ObjectKind::Rect && o.x == 5 && o.y == 6 && o.name == "rct1" &&
                   doc.selection() == QList<ObjectRef>{ref};
        });
        step("move", [&] {
            doc.setSelection({title});
            // The title starts at x 27, y 1 in its band, so the move ends at 27 + 10 = 37 and 1 -
            // 0.5 = 0.5. The half millimetre shows that this call is not tied to whole
            // millimetres.
            doc.moveSelection(10, -0.5);
            return objectNamed(doc, "txtTitle").x == 37 && objectNamed(doc, "txtTitle").y == 0.5;
        });
        step("resize", [&] {
            doc.setObjectGeometry(title, QRectF(20, 2, 100, 9));
            const ReportObject& o = objectNamed(doc, "txtTitle");
            return o.x == 20 && o.y == 2 && o.width == 100 && o.height == 9;
        });
        step("property", [&] {
            // Works on a copy and hands it back whole, so three changed properties make a single
            // undo step. The fill is not looked at in the returned condition, but a lost value
            // would still have to survive the whole-template comparisons of undo and redo.
            ReportObject o = objectNamed(doc, "txtTitle");
            o.text = "[d.MainName]";
            o.bold = false;
            o.fill = QColor("#FFEEDD");
            doc.changeObject(title, o);
            return objectNamed(doc, "txtTitle").text == "[d.MainName]" &&
                   !objectNamed(doc, "txtTitle").bold;
        });
        step("band height", [&] {
            doc.setBandHeight(0, 130);
            return doc.reportTemplate().bands[0].height == 130;
        });
        step("align left", [&] {
            doc.setSelection({qr, logo});
            doc.alignSelection(AlignMode::Left);
            return objectNamed(doc, "picQRCode").x == 0 && objectNamed(doc, "picLogo").x == 0;
        });
        step("same width", [&] {
            // The first object of the selection is the model for sizes. The title is 100 wide
            // since the resize step, so the logo becomes 100 wide as well.
            doc.setSelection({title, logo});
            doc.alignSelection(AlignMode::SameWidth);
            return objectNamed(doc, "picLogo").width == objectNamed(doc, "txtTitle").width;
        });
        step("page", [&] {
            // Width and height describe the sheet before it is turned. With landscape set, 241 ×
            // 140 is laid out with the sides swapped, so layoutWidth() is 140.
            ReportPage page = doc.reportTemplate().page;
            page.width = 241;
            page.height = 140;
            page.landscape = true;
            page.marginLeft = 5;
            doc.setPage(page);
            return doc.reportTemplate().page.layoutWidth() == 140;
        });
        // The selection must be emptied together with the objects, or it would hold positions that
        // now belong to other objects or to none. The QR code in the same band has to survive.
        step("delete", [&] {
            doc.setSelection({title, logo});
            doc.deleteSelection();
            return find(doc, "txtTitle").band < 0 && find(doc, "picLogo").band < 0 &&
                   find(doc, "picQRCode").band == 0 && doc.selection().isEmpty();
        });

        // All the way back is the file as it was, and the document is clean again.
        while (doc.undoStack()->canUndo())
            doc.undoStack()->undo();
        QCOMPARE(doc.reportTemplate(), loadA4());
        QVERIFY(!doc.isModified());
    }

    void alignUsesTheOuterEdgeOfTheSelection()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        // txtReceiptDate: x 0, w 85, y 24, h 6; txtDestination: x 20, w 94, y 31, h 6.5.
        doc.setSelection({find(doc, "txtReceiptDate"), find(doc, "txtDestination")});
        // The outer right edge is the larger of 0 + 85 = 85 and 20 + 94 = 114. The date moves to
        // 114 - 85 = 29, while the destination already ends at 114 and stays at 20.
        QVERIFY(doc.alignSelection(AlignMode::Right));
        QCOMPARE(objectNamed(doc, "txtReceiptDate").x, 114.0 - 85);
        QCOMPARE(objectNamed(doc, "txtDestination").x, 20.0);
        // The lower edges are 24 + 6 = 30 and 31 + 6.5 = 37.5, so the date goes down to 37.5 - 6 =
        // 31.5. Aligning the tops afterwards starts from 31.5 and 31 and takes the smaller, 31.
        QVERIFY(doc.alignSelection(AlignMode::Bottom));
        QCOMPARE(objectNamed(doc, "txtReceiptDate").y, 37.5 - 6);
        QVERIFY(doc.alignSelection(AlignMode::Top));
        QCOMPARE(objectNamed(doc, "txtReceiptDate").y, 31.0);
        QCOMPARE(objectNamed(doc, "txtDestination").y, 31.0);
        // The date was selected first, so its height of 6 is given to the destination, which had
        // 6.5.
        QVERIFY(doc.alignSelection(AlignMode::SameHeight));
        QCOMPARE(objectNamed(doc, "txtDestination").height, 6.0);
        // Already aligned: nothing to do, nothing pushed.
        const int count = doc.undoStack()->count();
        QVERIFY(!doc.alignSelection(AlignMode::Top));
        QCOMPARE(doc.undoStack()->count(), count);
        // One object cannot be aligned to itself.
        doc.setSelection({find(doc, "txtReceiptNo")});
        QVERIFY(!doc.alignSelection(AlignMode::Left));
    }

    void copyPasteMakesRenamedShiftedCopies()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        // The footer holds one object before the paste, so the two copies must become objects 1
        // and 2 there, in the order in which they were selected.
        doc.setSelection({find(doc, "txtTitle"), find(doc, "linTitle1")});
        const QByteArray copied = doc.copySelection();
        QVERIFY(!copied.isEmpty());
        const ReportTemplate before = doc.reportTemplate();
        const int footer = 6; // PageFooter
        QCOMPARE(doc.reportTemplate().bands[footer].type, BandType::PageFooter);
        // The last argument is the shift in millimetres in both directions, so that copies do not
        // lie exactly on their originals. The target band differs from the source band here.
        QVERIFY(doc.paste(copied, footer, 2));
        const auto& objects = doc.reportTemplate().bands[footer].objects;
        QCOMPARE(int(objects.size()), 3);
        const ReportObject& text = objects[1];
        const ReportObject& line = objects[2];
        // The expected copy is built from the original by changing just the name and the position,
        // so the comparison also proves that font, alignment and the remaining properties were
        // carried over.
        ReportObject expected = objectNamed(doc, "txtTitle");
        expected.name = "txt1";
        expected.x += 2;
        expected.y += 2;
        QCOMPARE(text, expected);
        QCOMPARE(line.kind, ObjectKind::Line);
        QCOMPARE(line.name, QStringLiteral("lin1"));
        // The line stood at 45, plus the shift of 2.
        QCOMPARE(line.x, 47.0);
        QCOMPARE(doc.selection(), (QList<ObjectRef>{{footer, 1}, {footer, 2}}));
        // The pasted copies delete, and the delete and the paste undo.
        QVERIFY(doc.deleteSelection());
        QCOMPARE(int(doc.reportTemplate().bands[footer].objects.size()), 1);
        // Two steps to take back: first the delete, which returns the copies, then the paste,
        // which removes them again.
        doc.undoStack()->undo();
        doc.undoStack()->undo();
        QCOMPARE(doc.reportTemplate(), before);
        // Clipboard bytes that cannot be read as a template are refused by returning false; they
        // must not end the program.
        QVERIFY(!doc.paste("not a template", footer, 2));
    }

    void arrowStepsMergeIntoOneUndoStep()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        doc.setSelection({find(doc, "txtTitle")});
        // The third argument allows a move to merge with the one before. Four moves of 1 mm take
        // the title from 27 to 31 and leave one step, so one undo goes back to 27 and not to 30.
        for (int i = 0; i < 4; ++i)
            QVERIFY(doc.moveSelection(1, 0, true));
        QCOMPARE(objectNamed(doc, "txtTitle").x, 31.0);
        QCOMPARE(doc.undoStack()->count(), 1);
        doc.undoStack()->undo();
        QCOMPARE(objectNamed(doc, "txtTitle").x, 27.0);
    }

    void badPageIsRefused()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        ReportPage page = doc.reportTemplate().page;
        // The margins add up to 150 + 60 = 210, the whole width of an A4 sheet, so nothing would
        // be left to print on. A refused page must change neither the template nor the modified
        // state.
        page.marginLeft = 150;
        page.marginRight = 60;
        QVERIFY(!doc.setPage(page));
        QCOMPARE(doc.reportTemplate().page, loadA4().page);
        QVERIFY(!doc.isModified());
    }

    void saveThenReloadGivesTheSameTemplate()
    {
        TestHome home;
        InstallTemplates(home);
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        doc.setSelection({find(doc, "txtTitle")});
        doc.moveSelection(10, 0);
        // Saves a mixture of edits: a moved object, a new text bound to a field in band 2, and
        // another paper size. That way the round trip covers objects, texts and the page.
        doc.insertField(2, QPointF(1, 0.5), "[d.MainName]");
        ReportPage page = doc.reportTemplate().page;
        page.width = 241;
        page.height = 280;
        doc.setPage(page);
        QString error;
        QVERIFY2(doc.save(&error), qPrintable(error));
        QVERIFY(!doc.isModified());
        // Nothing but the templates in the folder: no temporary file stays behind.
        QCOMPARE(QDir(TemplateFolder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"三联针式241x93.fr3", kA4 + ".fr3"}));
        // A saved template is the user's own file, like the program's other files.
        QCOMPARE(QFile::permissions(a4Path()) & kOthersMayAccess, QFile::Permissions());
        // Compares in two directions: the file read back equals the design in memory, and it
        // differs from the delivered template, which shows that the edits are really in it. A
        // second DesignerDocument then checks the designer's own way of loading.
        ReportTemplate reloaded;
        QVERIFY(LoadTemplateFile(a4Path(), reloaded, &error));
        QCOMPARE(reloaded, doc.reportTemplate());
        QVERIFY(!(reloaded == loadTemplateBytes(fileBytesOfDelivered())));
        DesignerDocument again;
        QVERIFY(again.load(a4Path(), nullptr));
        QCOMPARE(again.reportTemplate(), doc.reportTemplate());
    }

    // First the document alone, then the window. In both cases a failed save must leave the old
    // file byte for byte as it was and the edits still marked as unsaved, so the user can try
    // again.
    void failedSaveLeavesTheFileAndTheEdits()
    {
        TestHome home;
        InstallTemplates(home);
        const QByteArray original = fileBytes(a4Path());
        DesignerDocument doc;
        QVERIFY(doc.load(a4Path(), nullptr));
        doc.setSelection({find(doc, "txtTitle")});
        doc.moveSelection(10, 0);
        QString error;
        // The parent folder does not exist. The document has to keep its former path, or a later
        // plain save would go to a place that never worked.
        QVERIFY(!doc.saveAs(home.path() + "/no such folder/x.fr3", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(doc.path(), a4Path());
        QVERIFY(doc.isModified());
        QCOMPARE(fileBytes(a4Path()), original);

        // In the window: the error is shown and the window stays open with its edits.
        TfrmDesigner designer(a4Path());
        designer.document()->setSelection({find(*designer.document(), "txtTitle")});
        designer.document()->moveSelection(5, 0);
        // A folder where the file should be: the save cannot replace it.
        const QString blocked = TemplateFolder() + "blocked.fr3";
        // A directory already has the name of the target file, so a finished file cannot be put in
        // its place. Unlike the first case the folder is there, and the failure comes from the
        // last part of the path.
        QVERIFY(QDir().mkpath(blocked));
        SetNextFileName(blocked);
        // Created before the action, so that it is there to record the error the save is going to
        // report.
        DialogRecorder dialogs;
        QVERIFY(triggerAction(&designer, "actSaveAs"));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(designer.document()->isModified());
        QCOMPARE(fileBytes(a4Path()), original);
        QVERIFY(QFileInfo(blocked).isDir());
    }

    void savedDesignPrintsTheMovedObjectThere()
    {
        TestHome home;
        InstallTemplates(home);
        QVERIFY(WriteInteger("Main", "TemplateIndex", 1)); // 收据A4 after the dot-matrix one
        QCOMPARE(CurrentTemplateName(), kA4);
        insertReceipt("R1", "王小明", "2024-05-18 09:32:10");
        PreviewCatcher previews;
        // The second argument asks for the preview instead of the printer, which lands in the
        // catcher.
        QVERIFY(PrintReceipt("R1", true));
        // The rectangle is copied out now because the next preview replaces `prepared`.
        const QRectF before = previews.prepared->itemsNamed("txtTitle").front()->rect;

        DesignerDocument doc;
        QVERIFY(doc.load(CurrentTemplateFile(), nullptr));
        doc.setSelection({find(doc, "txtTitle")});
        doc.moveSelection(10, 3);
        QVERIFY(doc.save(nullptr));

        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(previews.count, 2);
        const QRectF after = previews.prepared->itemsNamed("txtTitle").front()->rect;
        // Object coordinates are relative to the band, printed ones to the sheet. A move by (10,
        // 3) in the design must appear as the same difference on the page, whatever the margins
        // are.
        QCOMPARE(after.topLeft(), before.topLeft() + QPointF(10, 3));
        QCOMPARE(after.size(), before.size());
    }

    void fieldListHoldsTheRealColumns()
    {
        TestHome home;
        // The result is a list of pairs, a dataset's short name and its column names, in the fixed
        // order s, t, d. The checks below depend on that order because they use the indexes.
        const auto fields = TfrmDesigner::ReadFields();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].first, QStringLiteral("s"));
        QCOMPARE(fields[1].first, QStringLiteral("t"));
        QCOMPARE(fields[2].first, QStringLiteral("d"));
        for (const char* column : {"MainName", "mReceiptNo", "dRemark", "mRemark", "IDCard"})
            QVERIFY2(fields[2].second.contains(column), column);
        QVERIFY(fields[0].second.contains("Title"));
        QVERIFY(fields[1].second.contains("Destination"));
        // Columns the join repeats are listed once.
        QCOMPARE(fields[2]
                     .second
                     .filter(QRegularExpression("^receiptno$",
                                                QRegularExpression::CaseInsensitiveOption))
                     .size(),
                 1);
        // What the database has, not a fixed list: a new column shows up.
        QVERIFY(!TfrmDesigner::ReadFields()[0].second.contains("Slogan"));
        ExecSQL("alter table tb_Setting add column Slogan text"); // changes no row: answers false
        // Reads the database again. A list remembered from the call above would still lack the new
        // column.
        QVERIFY(TfrmDesigner::ReadFields()[0].second.contains("Slogan"));
    }

    void fieldDroppedOnABandBecomesATextObject()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        QTreeWidgetItem* mainName = nullptr;
        // The tree is searched by the expression kept in the user data of the first column and not
        // by the visible caption, so captions may change without breaking the test.
        for (QTreeWidgetItemIterator it(designer.tvFields); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString() == "[d.MainName]")
                mainName = *it;
        }
        QVERIFY(mainName);
        DesignerCanvas* canvas = designer.canvas();
        // The master band "d" is the third band; drop 2 mm right, 1 mm down of its corner.
        const QRectF band = canvas->bandRect(2);
        // bandRect() and the offset are in millimetres and the drop position is in pixels, so the
        // sum is converted as a whole. The object must then be stored with coordinates relative to
        // its band: 2 and 1.
        const QPointF at = canvas->toPixel(band.topLeft() + QPointF(2, 1));
        const ObjectRef ref = canvas->dropField(at, "[d.MainName]");
        QCOMPARE(ref.band, 2);
        const ReportObject& o = *designer.document()->object(ref);
        QCOMPARE(o.kind, ObjectKind::Text);
        QCOMPARE(o.text, QStringLiteral("[d.MainName]"));
        QCOMPARE(o.x, 2.0);
        QCOMPARE(o.y, 1.0);
        QCOMPARE(designer.document()->selection(), QList<ObjectRef>{ref});
        // The property panel shows the new object.
        QCOMPARE(designer.edtText->text(), QStringLiteral("[d.MainName]"));
    }

    // Covers what has to agree after a template gets a new name: the file, the report's own name,
    // the window title, the preview's outline, the print job, the menu and the stored choice of
    // the current template.
    void saveAsAddsATemplateToTheList()
    {
        TestHome home;
        InstallTemplates(home);
        insertReceipt("R1", "王小明", "2024-05-18 09:32:10");
        QMenu menu;
        // The choice is written before the menu is loaded, because loading the menu reads it.
        QVERIFY(WriteString("Main", "TemplateName", kA4));
        LoadTemplateMenu(&menu);
        QCOMPARE(CurrentTemplateName(), kA4);
        TfrmDesigner designer(a4Path());
        designer.document()->setSelection({find(*designer.document(), "txtTitle")});
        designer.document()->moveSelection(0, 2);
        // A name that sorts before the others.
        const QString target = TemplateFolder() + "0我的收据.fr3";
        // Queues the answer of the next file dialog, so it has to come before the action that asks
        // for a file.
        SetNextFileName(target);
        DialogRecorder dialogs;
        QVERIFY(triggerAction(&designer, "actSaveAs"));
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(SearchFiles(TemplateFolder(), kTemplateExtension, true).contains("0我的收据"));
        QCOMPARE(QFile::permissions(target) & kOthersMayAccess, QFile::Permissions());
        QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 0我的收据"));
        QVERIFY(!designer.document()->isModified());
        // The report takes the new name: in the file, in the preview, on the job.
        QCOMPARE(designer.document()->reportTemplate().name, QStringLiteral("0我的收据"));
        ReportTemplate saved;
        QVERIFY(LoadTemplateFile(target, saved, nullptr));
        QCOMPARE(saved, designer.document()->reportTemplate());
        QCOMPARE(saved.name, QStringLiteral("0我的收据"));
        QString outline;
        QString jobName;
        SetPreviewHandler([&](TfrmPreview& preview) {
            outline = preview.tvOutline->topLevelItem(0)->text(0);
            preview.btnPrint->click();
        });
        // Returning false declines the print dialog. The job name is already set at that moment,
        // which is all that is needed, and nothing gets printed.
        SetPrintDialogHandler([&](QPrinter& printer) {
            jobName = printer.docName();
            return false;
        });
        QVERIFY(triggerAction(&designer, "actPreview"));
        // Both lambdas refer to local variables and would act on any further preview, so they are
        // taken out as soon as their results are in.
        SetPreviewHandler({});
        SetPrintDialogHandler({});
        QCOMPARE(outline, QStringLiteral("0我的收据"));
        QCOMPARE(jobName, QStringLiteral("0我的收据"));
        // Undoing edits made before does not bring the old name back.
        designer.document()->undoStack()->undo();
        // The name given by "save as" stays outside the undo history. If undo restored it, the
        // file name and the name inside the report would part.
        QCOMPARE(designer.document()->reportTemplate().name, QStringLiteral("0我的收据"));
        // The original file is untouched by "save as".
        QCOMPARE(loadA4(), loadTemplateBytes(fileBytesOfDelivered()));
        // The template that was current stays current when the list is read again.
        RefreshTemplateList(&menu);
        // There are three templates now and the new one sorts first: 0我的收据 is 0, 三联针式241x93 is 1
        // and 收据A4 is 2. The stored index has to move from 1 to 2 so that it still means the same
        // template. The default of -9 would show that the entry is not there at all.
        QCOMPARE(menu.actions().size(), 3);
        QCOMPARE(CurrentTemplateName(), kA4);
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), 2);

        // Outside the template folder the menu could never offer it: refused.
        SetNextFileName(home.path() + "/elsewhere.fr3");
        QVERIFY(triggerAction(&designer, "actSaveAs"));
        QCOMPARE(dialogs.count(DialogKind::Notice), 1);
        QVERIFY(!QFile::exists(home.path() + "/elsewhere.fr3"));
    }

    void arrowKeysMoveTheSelectedTitle()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        QVERIFY(designer.windowTitle().contains(kA4));
        DesignerCanvas* canvas = designer.canvas();
        DesignerDocument* doc = designer.document();
        // Click in the middle of the title.
        const ReportObject title = objectNamed(*doc, "txtTitle");
        // ObjectBox() is relative to the band, so the band's corner is added before the conversion
        // to pixels. The same sum recurs wherever a test has to hit an object with the mouse.
        const QPointF centre = canvas->bandRect(0).topLeft() + ObjectBox(title).center();
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {},
                          canvas->toPixel(centre).toPoint());
        QCOMPARE(doc->selection(), QList<ObjectRef>{find(*doc, "txtTitle")});
        QCOMPARE(designer.spnX->value(), 27.0);

        QVERIFY(canvas->snap());
        // An arrow key moves by one grid step, 1 mm to begin with: 27 becomes 28.
        QTest::keyClick(canvas, Qt::Key_Right);
        QCOMPARE(objectNamed(*doc, "txtTitle").x, 28.0);
        // With a 5 mm grid the title goes from y 1 to 6. The key adds the step and does not jump
        // to the next grid line, which would be 5.
        designer.cbbGrid->setCurrentIndex(designer.cbbGrid->findData(5.0));
        QTest::keyClick(canvas, Qt::Key_Down);
        QCOMPARE(objectNamed(*doc, "txtTitle").y, 6.0);
        // Ctrl makes fine steps of 0.1 mm and ignores the grid: 28 becomes 27.9.
        QTest::keyClick(canvas, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(objectNamed(*doc, "txtTitle").x, 27.9);
        // Shift turns the arrow into a resize. The width changes while the left edge stays at
        // 27.9, as the panel confirms.
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(objectNamed(*doc, "txtTitle").width, 121.0);
        QCOMPARE(designer.spnX->value(), 27.9);
        QVERIFY(designer.windowTitle().endsWith(" *"));

        // Drag the title 10 mm further right with the mouse, on the grid alone (the
        // edges of the title's neighbours would otherwise catch it).
        designer.findChild<QCheckBox*>("chkSnapObjects")->setChecked(false);
        // Copied before the drag, since the values are needed afterwards to check that y did not
        // change.
        const ReportObject moved = objectNamed(*doc, "txtTitle");
        const QPointF from =
            canvas->toPixel(canvas->bandRect(0).topLeft() + ObjectBox(moved).center());
        const QPointF to = canvas->toPixel(canvas->bandRect(0).topLeft() +
                                           ObjectBox(moved).center() + QPointF(10, 0));
        QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from.toPoint());
        // The event is built by hand to say that the left button is held during the move: no
        // button changed, LeftButton is down. That is how a drag looks to the viewport, in
        // contrast to mere hovering.
        QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas->viewport(), &move);
        QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to.toPoint());
        // Snapped to the 5 mm grid: 27.9 + 10 lands on 40.
        QCOMPARE(objectNamed(*doc, "txtTitle").x, 40.0);
        // The title stands at y 6, which is off the 5 mm grid. A drag that is purely sideways must
        // leave it there and not pull it to a grid line.
        QCOMPARE(objectNamed(*doc, "txtTitle").y, moved.y);

        // Undo through the window's shortcut all the way back.
        while (doc->undoStack()->canUndo())
            QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(doc->reportTemplate(), loadA4());
    }

    void propertyPanelEditsAreUndoable()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        QVERIFY(showActive(designer));
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtReceiptNo")});
        QCOMPARE(designer.edtText->text(), QStringLiteral("[d.mReceiptNo]"));
        // Setting the value in the spin box acts as a finished edit and makes one step; the text
        // below makes the second. Hence two undos further down.
        designer.spnWidth->setValue(50);
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").width, 50.0);
        typeOver(designer.edtText, "No. [d.mReceiptNo]");
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text, QStringLiteral("No. [d.mReceiptNo]"));
        // Nothing else of the object changed, so the font it had stays.
        ReportObject expected = loadA4().bands[0].objects[find(*doc, "txtReceiptNo").index];
        // Starts from the file's own object, so a property the panel rewrote by accident, such as
        // the font, would fail the comparison even though nobody asked about it.
        expected.width = 50;
        expected.text = "No. [d.mReceiptNo]";
        QCOMPARE(objectNamed(*doc, "txtReceiptNo"), expected);
        doc->undoStack()->undo();
        doc->undoStack()->undo();
        QCOMPARE(doc->reportTemplate(), loadA4());
        // The panel has to follow the undo as well, not just the document.
        QCOMPARE(designer.spnWidth->value(), 45.0);

        // Page: choose a paper from the list.
        designer.cbbPaper->setCurrentIndex(designer.cbbPaper->findText("241 × 93"));
        // findText() gives -1 for an unknown caption, and setting that index would select nothing.
        // This separates a renamed paper from a page that was not applied.
        QVERIFY(designer.cbbPaper->currentIndex() >= 0);
        QCOMPARE(doc->reportTemplate().page.width, 241.0);
        QCOMPARE(doc->reportTemplate().page.height, 93.0);
        doc->undoStack()->undo();
        QCOMPARE(doc->reportTemplate().page, loadA4().page);
    }

    // Closing a changed design asks 保存 / 不保存 / 取消; Escape is 取消. The real
    // question box is answered as the user would.
    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("answer"); // a button's object name, or "Escape"
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("unchanged: no question") << false << "" << true << false;
        QTest::newRow("Escape cancels") << true << "Escape" << false << false;
        QTest::newRow("取消") << true << "btnCancel" << false << false;
        QTest::newRow("不保存") << true << "btnDiscard" << true << false;
        QTest::newRow("保存") << true << "btnSave" << true << true;
    }
    // Each row closes the window with Escape and states whether the question appears, whether the
    // window closes and whether the file changes. The question box is the program's real modal
    // window, so its answer has to be queued beforehand.
    void closingWithUnsavedEditsAsks()
    {
        QFETCH(bool, changed);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        TestHome home;
        InstallTemplates(home);
        const QByteArray original = fileBytes(a4Path());
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        if (changed) {
            designer.document()->setSelection({find(*designer.document(), "txtTitle")});
            designer.document()->moveSelection(10, 0);
        }
        // Declared before the queued answer because its lambda writes to them. They are destroyed
        // after it, in reverse order, so it cannot outlive what it refers to.
        QString question;
        QStringList buttons;
        bool plain = false;
        bool modal = false;
        // Has to exist before the key is sent: the question runs its own event loop, and the key
        // click does not return until the box is answered from inside that loop. The box is
        // recognised by its object name, so another modal window is not answered by mistake. The
        // unchanged row expects no box and gets the shorter time limit.
        auto asked = WhenModal(
            [](QWidget* w) { return w->objectName() == "msgSaveChanges"; },
            [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
                question = box->text();
                plain = box->textFormat() == Qt::PlainText;
                modal = box->isModal();
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
                if (answer == "Escape")
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->findChild<QPushButton*>(answer)->click();
            },
            changed ? 15000 : 500);
        DialogRecorder dialogs;
        // Escape in the designer asks to close it.
        QTest::keyClick(designer.canvas(), Qt::Key_Escape);
        // For the unchanged row this proves that no question came up; for the others, that the
        // real box was answered and not closed by the time limit.
        QCOMPARE(asked->given(), changed);
        QCOMPARE(dialogs.shown.size(), 0);
        if (changed) {
            QCOMPARE(question, kTemplateModifiedQuestion);
            QVERIFY(plain);
            QVERIFY(modal);
            // Both lists are sorted because the order of buttons in a message box depends on the
            // platform's style.
            buttons.sort();
            QStringList expected{"保存", "不保存", "取消"};
            expected.sort();
            QCOMPARE(buttons, expected);
        }
        QCOMPARE(designer.isVisible(), !closed);
        if (saved) {
            ReportTemplate file;
            QVERIFY(LoadTemplateFile(a4Path(), file, nullptr));
            // What was saved is the changed design.
            QCOMPARE(file, designer.document()->reportTemplate());
            // 27 from the file plus the move of 10.
            QCOMPARE(objectNamed(*designer.document(), "txtTitle").x, 37.0);
        } else {
            QCOMPARE(fileBytes(a4Path()), original);
        }
        if (!closed) {
            // The work is still there to be saved.
            QVERIFY(designer.document()->isModified());
            QCOMPARE(objectNamed(*designer.document(), "txtTitle").x, 37.0);
        }
    }

    // A font the template names that is not installed here stays in the template
    // until the user picks another.
    void fontThatIsNotInstalledIsKept()
    {
        TestHome home;
        const QString missing = QStringLiteral("不存在的字体Tabiro");
        // Makes sure of the premise: if such a font were installed, the test would pass without
        // showing anything.
        QVERIFY(!QFontDatabase::hasFamily(missing));
        // Two texts side by side, one with the unknown font and one without a font attribute, so
        // that the note can be seen to appear and disappear with the selection.
        writeTemplate("F", "<Report><Band type=\"ReportTitle\" height=\"20\">"
                           "<Text name=\"txtA\" width=\"40\" height=\"8\" font=\"" +
                               missing.toUtf8() +
                               "\">甲</Text><Text name=\"txtB\" y=\"10\" width=\"40\" "
                               "height=\"8\">乙</Text></Band></Report>");
        const QString path = TemplateFolder() + "F.fr3";
        TfrmDesigner designer(path);
        QVERIFY(showActive(designer));
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtA")});
        // isVisibleTo() looks at the label relative to the window and so at the label's own state,
        // apart from whether the window is shown.
        QVERIFY(designer.lblFontNote->isVisibleTo(&designer));
        QVERIFY(designer.lblFontNote->text().contains(missing));
        // Other edits of the object leave its font alone.
        designer.spnWidth->setValue(50);
        typeOver(designer.edtText, "甲乙");
        designer.chkBold->setChecked(true);
        QCOMPARE(objectNamed(*doc, "txtA").width, 50.0);
        QCOMPARE(objectNamed(*doc, "txtA").text, QStringLiteral("甲乙"));
        // The danger is an edit that reads the whole panel back into the object: the font box
        // cannot offer a family that is not installed, so its current font would replace the name.
        // Width, text and bold must be stored without touching it.
        QCOMPARE(objectNamed(*doc, "txtA").fontFamily, missing);
        DialogRecorder dialogs;
        QVERIFY(triggerAction(&designer, "actSave"));
        QVERIFY(!doc->isModified());
        QVERIFY(fileBytes(path).contains("font=\"" + missing.toUtf8() + "\""));
        // An installed font's note stays hidden.
        doc->setSelection({find(*doc, "txtB")});
        QVERIFY(!designer.lblFontNote->isVisibleTo(&designer));
        // Picking a font in the box is a change of font.
        doc->setSelection({find(*doc, "txtA")});
        const QString serif = QStringLiteral("Noto Serif CJK SC");
        // The result is compared with what the box reports afterwards and not with the requested
        // name, so the test does not depend on that very family being installed.
        designer.cbbFont->setCurrentFont(QFont(serif));
        QCOMPARE(objectNamed(*doc, "txtA").fontFamily, designer.cbbFont->currentFont().family());
        QVERIFY(objectNamed(*doc, "txtA").fontFamily != missing);
        doc->undoStack()->undo();
        QCOMPARE(objectNamed(*doc, "txtA").fontFamily, missing);
    }

    // Comments, unknown elements and attributes of a file come back when the
    // designer saves it; what it cannot keep is listed and a save asks first.
    void fileContentOutsideTheModelSurvivesASave()
    {
        TestHome home;
        // Comments c0 to c7 stand at different places: before and after the root, between
        // elements, inside a picture, and at the ends of the band and the report. Unknown
        // attributes and elements are mixed in, one attribute has a namespace prefix, and one
        // value contains an entity.
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!--c0 before the root-->\n"
            "<Report version=\"1\" name=\"K\" author=\"店长\" xmlns:ext=\"urn:x-ext\">\n"
            "  <!--c1 before the page-->\n"
            "  <Page width=\"210\" height=\"297\" paperSource=\"tray2\"><Tray no=\"2\"/></Page>\n"
            "  <Script language=\"js\">alert(1)</Script>\n"
            "  <!--c2 before the band-->\n"
            "  <Band type=\"ReportTitle\" height=\"30\" columns=\"2\">\n"
            "    <!--c3 before the text-->\n"
            "    <Text name=\"txtA\" x=\"1\" width=\"40\" height=\"8\" tooltip=\"a &amp; b\" "
            "ext:id=\"7\">[d.MainName]</Text>\n"
            "    <Picture name=\"picA\" x=\"50\" width=\"10\" height=\"10\" source=\"[s.Logo]\">"
            "<Meta a=\"1\"/><!--c4 inside a picture--></Picture>\n"
            "    <!--c5 at the end of the band-->\n"
            "  </Band>\n"
            "  <?tabiro keep?>\n"
            "  <!--c6 at the end of the report-->\n"
            "</Report>\n"
            "<!--c7 after the root-->\n";
        writeTemplate("K", xml);
        const QString path = TemplateFolder() + "K.fr3";
        // Listed in the order of the file, since the loop below checks the order too. The comment
        // markers include the blank after the number so that they match the comment and nothing
        // shorter.
        const QStringList markers = {"c0 ",      "author=", "c1 ",     "paperSource=", "<Tray",
                                     "<Script",  "c2 ",     "columns=", "c3 ",   "tooltip=",
                                     "ext:id=",  "<Meta",   "c4 ",     "c5 ",          "<?tabiro",
                                     "c6 ",      "c7 "};
        TfrmDesigner designer(path);
        // The unknown names are listed as read; nothing is reported as lost.
        const QString problems = problemLines(designer).join('\n');
        for (const char* name : {"author", "paperSource", "<Tray>", "<Script>", "columns",
                                 "tooltip", "ext:id", "<Meta>"})
            QVERIFY2(problems.contains(QString::fromUtf8(name)), qPrintable(problems));
        QVERIFY(!problems.contains("保存时不能保留"));
        designer.document()->setSelection({find(*designer.document(), "txtA")});
        designer.document()->moveSelection(2, 0);
        DialogRecorder dialogs;
        QVERIFY(triggerAction(&designer, "actSave"));
        QVERIFY(!designer.document()->isModified());
        QCOMPARE(dialogs.shown.size(), 0);
        const QString saved = QString::fromUtf8(fileBytes(path));
        int at = -1;
        // Each marker must be found behind the previous one. If c2 were written ahead of the
        // script, its position would be smaller than `at` and the check would fail, although the
        // text itself is still there.
        for (const QString& marker : markers) {
            const int found = int(saved.indexOf(marker));
            QVERIFY2(found > at, qPrintable(marker + "\n" + saved));
            at = found;
        }
        // The value is "a & b" once read, so it has to be escaped again on writing. An unescaped
        // or doubly escaped ampersand would fail here.
        QVERIFY(saved.contains("tooltip=\"a &amp; b\""));
        QVERIFY(saved.contains("<Script language=\"js\">alert(1)</Script>"));
        // Read back, the design is the one saved: the move included.
        ReportTemplate back;
        QVERIFY(LoadTemplateFile(path, back, nullptr));
        QCOMPARE(back, designer.document()->reportTemplate());
        // 1 from the file plus the move of 2: keeping the foreign content must not bring back old
        // coordinates.
        QCOMPARE(objectNamed(*designer.document(), "txtA").x, 3.0);
    }

    // Here the comment sits inside a text object, behind its expression. The designer has no place
    // to keep it, so it has to warn before a save drops it.
    void contentThatCannotBeKeptIsListedAndAskedFirst()
    {
        TestHome home;
        writeTemplate("L", "<Report><Band type=\"ReportTitle\" height=\"20\"><Text name=\"txtA\" "
                           "width=\"40\" height=\"8\">[d.MainName]<!--who pays--></Text></Band>"
                           "</Report>");
        const QString path = TemplateFolder() + "L.fr3";
        const QByteArray original = fileBytes(path);
        TfrmDesigner designer(path);
        const QString problems = problemLines(designer).join('\n');
        QVERIFY2(problems.contains("保存时不能保留") && problems.contains("who pays"),
                 qPrintable(problems));
        designer.document()->setSelection({find(*designer.document(), "txtA")});
        designer.document()->moveSelection(1, 0);
        {
            // Each attempt has its own recorder in its own block, so the counts start at zero and
            // the queued answers do not carry over.
            DialogRecorder dialogs;
            // The queued answer is No. The file then has to stay exactly as it was and the edits
            // stay unsaved.
            dialogs.answers = {false};
            QVERIFY(triggerAction(&designer, "actSave"));
            QCOMPARE(dialogs.count(DialogKind::Confirmation), 1);
            QVERIFY(dialogs.lastText().contains("who pays"));
            QCOMPARE(fileBytes(path), original);
            QVERIFY(designer.document()->isModified());
        }
        {
            DialogRecorder dialogs;
            dialogs.answers = {true};
            QVERIFY(triggerAction(&designer, "actSave"));
            QCOMPARE(dialogs.count(DialogKind::Confirmation), 1);
            QVERIFY(!designer.document()->isModified());
            // After the agreed save the comment is gone from the file, so the warning has to go
            // from the list too.
            QVERIFY(!problemLines(designer).join('\n').contains("保存时不能保留"));
        }
        {
            // Once saved there is nothing left to lose: no question.
            designer.document()->moveSelection(1, 0);
            DialogRecorder dialogs;
            QVERIFY(triggerAction(&designer, "actSave"));
            QVERIFY(!designer.document()->isModified());
            QCOMPARE(dialogs.shown.size(), 0);
        }
    }

    // Objects that would print blank are drawn in red and listed; clicking a line
    // selects the object; mending it clears the mark.
    void blankReferencesAreMarkedAndListed()
    {
        TestHome home;
        // One good field and three kinds of trouble: a misspelt column, a picture file that is not
        // in the template folder, and a dataset that does not exist. The unknown attribute on the
        // last text holds markup characters and has to be listed as well.
        writeTemplate("M", "<Report><Band type=\"ReportTitle\" height=\"30\">"
                           "<Text name=\"txtGood\" width=\"40\" height=\"8\">[d.MainName]</Text>"
                           "<Text name=\"txtBad\" y=\"10\" width=\"40\" height=\"8\">([d.MainNmae])</Text>"
                           "<Picture name=\"picStamp\" x=\"50\" width=\"10\" height=\"10\" "
                           "file=\"stamp.png\"/>"
                           "<Text name=\"txtTag\" y=\"20\" width=\"40\" height=\"8\" "
                           "note=\"&lt;b&gt;x\">[x.Y]</Text>"
                           "</Band></Report>");
        TfrmDesigner designer(TemplateFolder() + "M.fr3");
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        // The marks are expected in the order of the objects in the template; the comparison of
        // the lists depends on it.
        const QList<ObjectRef> expected = {find(*doc, "txtBad"), find(*doc, "picStamp"),
                                           find(*doc, "txtTag")};
        QCOMPARE(designer.canvas()->marked(), expected);
        const QStringList lines = problemLines(designer);
        const QString all = lines.join('\n');
        QVERIFY2(all.contains("[d.MainNmae]") && all.contains("txtBad"), qPrintable(all));
        QVERIFY(all.contains("stamp.png") && all.contains("picStamp"));
        QVERIFY(all.contains("[x.Y]") && all.contains("txtTag"));
        QVERIFY(all.contains("note"));
        QVERIFY(designer.lstProblems->isVisibleTo(&designer));

        // A click on the picture's line selects the picture.
        int row = -1;
        // The row is found by its text, because other entries, such as the unknown attribute,
        // share the list and shift the numbers.
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains("picStamp"))
                row = i;
        }
        QVERIFY(row >= 0);
        QListWidgetItem* item = designer.lstProblems->item(row);
        QTest::mouseClick(designer.lstProblems->viewport(), Qt::LeftButton, {},
                          designer.lstProblems->visualItemRect(item).center());
        QCOMPARE(doc->selection(), QList<ObjectRef>{find(*doc, "picStamp")});

        // Mending the field takes the mark away.
        doc->setSelection({find(*doc, "txtBad")});
        // The corrected text is checked again as soon as the edit is finished, without a save in
        // between. The two other marks must stay.
        typeOver(designer.edtText, "([d.MainName])");
        QCOMPARE(designer.canvas()->marked(),
                 (QList<ObjectRef>{find(*doc, "picStamp"), find(*doc, "txtTag")}));
        QVERIFY(!problemLines(designer).join('\n').contains("txtBad"));
    }

    // A receipt printed from the designer's preview is counted like any other; a
    // preview that is only looked at counts nothing.

    // ------------------------------------------------------------- bands and layout

    // Bands are added in printing order, moved, deleted and given their options
    // from the band page; each click is one undo step and undo gives back the file.
    void bandsAreAddedMovedDeletedAndSetFromTheBandPage()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        // Builds the list anew at each call, so it shows the template as it is after the latest
        // click.
        auto types = [doc] {
            QStringList names;
            for (const ReportBand& band : doc->reportTemplate().bands)
                names << BandTypeName(band.type);
            return names;
        };
        const QStringList original = types();
        designer.tabProperties->setCurrentIndex(1);
        // Looks up the entry by the band type stored with it, so neither its position nor its
        // caption matters, and then clicks the button as a user would.
        auto choose = [&](BandType type) {
            designer.cbbNewBand->setCurrentIndex(designer.cbbNewBand->findData(int(type)));
            QTest::mouseClick(designer.btnAddBand, Qt::LeftButton);
        };
        // The new band is not appended. It goes to its place in printing order, after the page
        // header and before the master data, and becomes the current band with index 3.
        choose(BandType::ColumnHeader);
        QCOMPARE(types(), (QStringList{"ReportTitle", "ContinuationHeader", "PageHeader",
                                       "ColumnHeader", "MasterData", "MasterFooter",
                                       "ReportSummary", "PageFooter", "Overlay"}));
        QCOMPARE(doc->currentBand(), 3);
        QCOMPARE(designer.lblBand->text(), QStringLiteral("ColumnHeader"));
        // The two group bands enclose the master data: the header goes in front of it and the
        // footer behind. From here the indexes are 4 for GroupHeader, 5 for MasterData and 9 for
        // PageFooter, which the lines below use.
        choose(BandType::GroupHeader);
        choose(BandType::GroupFooter);
        QCOMPARE(types().mid(3, 4),
                 (QStringList{"ColumnHeader", "GroupHeader", "MasterData", "GroupFooter"}));
        // A type the template has already is refused with a notice.
        {
            DialogRecorder dialogs;
            const int steps = doc->undoStack()->count();
            choose(BandType::MasterData);
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(doc->undoStack()->count(), steps);
        }
        // The group header: its condition (from the builder) and keep-together.
        doc->setCurrentBand(4);
        designer.tabProperties->setCurrentIndex(1);
        // Runs in place of the builder's modal window and has to be set before the button is
        // clicked.
        SetExpressionBuilderHandler([](ExpressionBuilder& builder) {
            QTreeWidgetItem* years = nullptr;
            // The same column name can occur in several datasets, so the item is accepted if its
            // parent is the dataset d.
            for (QTreeWidgetItem* item : builder.tvItems->findItems("Years", Qt::MatchExactly | Qt::MatchRecursive)) {
                if (item->parent() && item->parent()->text(0) == "数据集 d")
                    years = item;
            }
            QVERIFY(years);
            builder.tvItems->setFocus();
            builder.tvItems->setCurrentItem(years);
            QTest::keyClick(builder.tvItems, Qt::Key_Return);
            builder.accept();
        });
        QTest::mouseClick(designer.btnConditionExpression, Qt::LeftButton);
        SetExpressionBuilderHandler({});
        QCOMPARE(designer.edtBandCondition->text(), QStringLiteral("[d.Years]"));
        clickCheck(designer.chkKeepTogether);
        QCOMPARE(doc->reportTemplate().bands[4].condition, QStringLiteral("[d.Years]"));
        QVERIFY(doc->reportTemplate().bands[4].keepTogether);
        // The master band grows and shrinks; the page footer leaves the first page.
        doc->setCurrentBand(5);
        designer.document()->setSelection({});
        clickCheck(designer.chkCanGrow);
        clickCheck(designer.chkCanShrink);
        clickCheck(designer.chkStartNewPage);
        QVERIFY(doc->reportTemplate().bands[5].canGrow);
        QVERIFY(doc->reportTemplate().bands[5].canShrink);
        QVERIFY(doc->reportTemplate().bands[5].startNewPage);
        QVERIFY(!designer.chkPrintOnFirstPage->isEnabled()); // only page bands
        doc->setCurrentBand(9);
        designer.document()->setSelection({});
        QCOMPARE(designer.lblBand->text(), QStringLiteral("PageFooter"));
        clickCheck(designer.chkPrintOnFirstPage);
        QVERIFY(!doc->reportTemplate().bands[9].printOnFirstPage);
        // Written and read back as set.
        ReportTemplate reread;
        // Goes through the file format in memory: an option that the writer or the reader left out
        // would make the bands differ.
        QVERIFY(ReadTemplate(WriteTemplate(doc->reportTemplate()), reread, nullptr));
        QCOMPARE(reread.bands, doc->reportTemplate().bands);

        // Up and down: the page header above the continuation header and back.
        doc->setCurrentBand(2);
        designer.document()->setSelection({});
        QTest::mouseClick(designer.btnBandUp, Qt::LeftButton);
        QCOMPARE(types().mid(0, 3),
                 (QStringList{"ReportTitle", "PageHeader", "ContinuationHeader"}));
        // The current band moves along with the band, from 2 to 1. The click on "down" that
        // follows therefore acts on the same band and restores the order.
        QCOMPARE(doc->currentBand(), 1);
        QTest::mouseClick(designer.btnBandDown, Qt::LeftButton);
        QCOMPARE(types().mid(0, 3),
                 (QStringList{"ReportTitle", "ContinuationHeader", "PageHeader"}));
        // Deleting a band with objects asks first; No keeps it.
        doc->setCurrentBand(0);
        designer.document()->setSelection({});
        // The number of bands is taken before both attempts: No must leave it as it is, Yes must
        // lower it by one.
        const int count = int(doc->reportTemplate().bands.size());
        {
            DialogRecorder dialogs;
            dialogs.answers = {false};
            QTest::mouseClick(designer.btnDeleteBand, Qt::LeftButton);
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(int(doc->reportTemplate().bands.size()), count);
        }
        {
            DialogRecorder dialogs;
            dialogs.answers = {true};
            QTest::mouseClick(designer.btnDeleteBand, Qt::LeftButton);
            QCOMPARE(int(doc->reportTemplate().bands.size()), count - 1);
            QCOMPARE(types().first(), QStringLiteral("ContinuationHeader"));
        }
        while (doc->undoStack()->canUndo())
            doc->undoStack()->undo();
        // The type names are compared first because a difference there is easy to read; the
        // comparison of the whole templates then covers conditions, options and objects.
        QCOMPARE(types(), original);
        QCOMPARE(doc->reportTemplate(), loadA4());
    }

    // Centre and middle, spacing, centring in the band and the stacking order.
    void layoutToolsArrangeTheSelection()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        DesignerDocument* doc = designer.document();
        // The page footer is the last band but one in this template. The next line verifies it, so
        // a changed template is noticed here and not through odd coordinates later.
        const int footer = int(doc->reportTemplate().bands.size()) - 2; // page footer
        QCOMPARE(doc->reportTemplate().bands[footer].type, BandType::PageFooter);
        auto add = [&](double x, double y, double w, double h) {
            ReportObject o;
            o.kind = ObjectKind::Rect;
            o.x = x;
            o.y = y;
            o.width = w;
            o.height = h;
            return doc->insertObject(footer, o);
        };
        const int before = int(doc->reportTemplate().bands[footer].objects.size());
        // The three rectangles cover 0..10 × 0..2, 30..50 × 1..5 and 90..100 × 3..4. They are
        // appended, so their indexes are `before`, `before` + 1 and `before` + 2.
        const ObjectRef a = add(0, 0, 10, 2);
        const ObjectRef b = add(30, 1, 20, 4);
        const ObjectRef c = add(90, 3, 10, 1);
        // Looks the object up anew each time, so the box is the current one after every command.
        auto box = [doc](ObjectRef ref) { return ObjectBox(*doc->object(ref)); };
        auto trigger = [&](const char* name) {
            QAction* action = designer.findChild<QAction*>(name);
            QVERIFY2(action, name);
            action->trigger();
        };
        doc->setSelection({a, b, c});
        // Outer box 0..100 × 0..5: centre line 50, middle line 2.5.
        trigger("actAlignCenter");
        QCOMPARE(box(a).center().x(), 50.0);
        QCOMPARE(box(b).center().x(), 50.0);
        QCOMPARE(box(c).center().x(), 50.0);
        doc->undoStack()->undo();
        trigger("actAlignMiddle");
        QCOMPARE(box(a).center().y(), 2.5);
        QCOMPARE(box(c).center().y(), 2.5);
        doc->undoStack()->undo();
        // Widths 10 + 20 + 10 over 100: gaps of 30, whatever the selection's order.
        doc->setSelection({c, a, b});
        // The free space is 100 - 40 = 60, shared by two gaps. The first object stays at 0, the
        // second starts at 10 + 30 = 40 and the third at 40 + 20 + 30 = 90. The order comes from
        // the positions, since the selection begins with the last one. This step is not undone.
        trigger("actDistributeH");
        QCOMPARE(box(a).left(), 0.0);
        QCOMPARE(box(b).left(), 40.0);
        QCOMPARE(box(c).left(), 90.0);
        // Heights 2 + 4 + 1 over 0..5 would overlap: equal negative gaps, in order.
        trigger("actDistributeV");
        // The gap is (5 - 7) / 2 = -1, which gives 0..2, 1..5 and 4..5. The outer edges stay where
        // they are and the objects overlap by 1 mm each.
        QCOMPARE(box(a).top(), 0.0);
        QCOMPARE(box(c).bottom(), 5.0);
        QCOMPARE(box(b).top() - box(a).bottom(), box(c).top() - box(b).bottom());
        doc->undoStack()->undo();
        // Centred in the band: the group moves as a whole.
        const ReportPage& page = doc->reportTemplate().page;
        // Bands lie between the margins, so their width is the laid-out page less both margins.
        const double bandWidth = page.layoutWidth() - page.marginLeft - page.marginRight;
        doc->setSelection({a, b});
        // After the distribution the first object starts at 0 and the second ends at 60, so the
        // group is 60 wide. Centring moves both by the same amount and keeps the gap between them.
        const double groupWidth = box(b).right() - box(a).left();
        trigger("actCenterInBandH");
        QCOMPARE(box(a).left(), (bandWidth - groupWidth) / 2);
        QCOMPARE(box(b).right(), (bandWidth + groupWidth) / 2);
        trigger("actCenterInBandV");
        // 0..5 high as a group.
        QCOMPARE(box(a).top(), (doc->reportTemplate().bands[footer].height - 5) / 2);
        // Z-order: the front is the end of the band's list; the selection follows.
        doc->setSelection({a});
        trigger("actBringToFront");
        // The lambda names its return type in order to give a reference to the band's list.
        // Without it a copy would be returned and the comparison after the next command would see
        // the old order.
        const auto& objects = [&]() -> const std::vector<ReportObject>& {
            return doc->reportTemplate().bands[footer].objects;
        }();
        // Three objects were added behind the existing ones, so the last index is `before` + 2.
        // The selection has to follow the object to its new index.
        QCOMPARE(doc->selection(), (QList<ObjectRef>{{footer, before + 2}}));
        QCOMPARE(objects.back().name, doc->object(doc->selection().first())->name);
        trigger("actSendToBack");
        QCOMPARE(doc->selection(), (QList<ObjectRef>{{footer, 0}}));
        // Nothing to do is no step.
        const int steps = doc->undoStack()->count();
        // The object is at the back already, so a repeated command must not push a step that
        // undoes to the same template.
        trigger("actSendToBack");
        QCOMPARE(doc->undoStack()->count(), steps);
    }

    // A merged run of moves or resizes that ends where it started is no step, and
    // leaves the design unmodified.
    void moveBackToTheStartLeavesNoStep()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerCanvas* canvas = designer.canvas();
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtTitle")});
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Down);
        QVERIFY(doc->isModified());
        QVERIFY(designer.windowTitle().endsWith(" *"));
        QTest::keyClick(canvas, Qt::Key_Left);
        QTest::keyClick(canvas, Qt::Key_Up);
        // Right and Left as well as Down and Up cancel out. The merged step then has no effect
        // left and has to vanish from the stack, which also makes the design unmodified again.
        QCOMPARE(doc->undoStack()->count(), 0);
        QVERIFY(!doc->isModified());
        QVERIFY(!designer.windowTitle().endsWith(" *"));
        // The same for sizes: the width grows and shrinks back by the same step.
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(doc->undoStack()->count(), 0);
        QCOMPARE(doc->reportTemplate(), loadA4());
        // A mouse drag that ends where it started is no step either.
        const QPointF centre = canvas->toPixel(canvas->bandRect(0).topLeft() +
                                               ObjectBox(objectNamed(*doc, "txtTitle")).center());
        // Far enough away in pixels to count as a real drag, with the way back following in the
        // same press.
        const QPointF away = centre + QPointF(60, 25);
        QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, centre.toPoint());
        // The button stays down through both moves, so the object really is displaced once before
        // it returns to its start.
        for (const QPointF& to : {away, centre}) {
            QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas->viewport(), &move);
        }
        QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(doc->undoStack()->count(), 0);
        QVERIFY(!doc->isModified());
        // After a real step, going there and back adds nothing to it.
        QTest::keyClick(canvas, Qt::Key_Right);
        doc->undoStack()->push(new QUndoCommand("barrier")); // ends the merge run
        QTest::keyClick(canvas, Qt::Key_Down);
        QTest::keyClick(canvas, Qt::Key_Up);
        // The count is the step to the right plus the barrier; the stack owns the pushed command.
        // Down and Up have merged and disappeared behind it, and the title stays at 27 + 1 = 28.
        QCOMPARE(doc->undoStack()->count(), 2);
        QCOMPARE(objectNamed(*doc, "txtTitle").x, 28.0);
    }

    // The object list selects objects hidden under others.
    void objectListSelectsCoveredObjects()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        const int footer = int(doc->reportTemplate().bands.size()) - 2;
        ReportObject under;
        under.kind = ObjectKind::Text;
        under.name = "txtUnder";
        under.x = 10;
        under.width = 20;
        under.height = 5;
        under.text = "下";
        // Starts as a copy, so both objects cover exactly the same area, 10..30 × 0..5. The one
        // inserted later lies in front.
        ReportObject over = under;
        over.name = "rctOver";
        over.kind = ObjectKind::Rect;
        over.text.clear();
        doc->insertObject(footer, under);
        doc->insertObject(footer, over);
        DesignerCanvas* canvas = designer.canvas();
        // The point (20, 2.5) is the middle of both boxes, so a click there can reach just the
        // front one.
        const QPointF centre = canvas->bandRect(footer).topLeft() + QPointF(20, 2.5);
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->toPixel(centre).toPoint());
        QCOMPARE(doc->object(doc->selection().value(0))->name, QStringLiteral("rctOver"));
        QListWidgetItem* row = nullptr;
        for (int i = 0; i < designer.lstObjects->count(); ++i) {
            if (designer.lstObjects->item(i)->text().contains("txtUnder"))
                row = designer.lstObjects->item(i);
        }
        QVERIFY(row);
        QVERIFY(!row->isSelected());
        const QRect rect = designer.lstObjects->visualItemRect(row);
        designer.lstObjects->scrollToItem(row);
        // The item's rectangle is asked for after the scrolling, since that may have moved the
        // row.
        QTest::mouseClick(designer.lstObjects->viewport(), Qt::LeftButton, {},
                          designer.lstObjects->visualItemRect(row).center());
        Q_UNUSED(rect);
        QCOMPARE(doc->selection(), QList<ObjectRef>{find(*doc, "txtUnder")});
        QCOMPARE(designer.edtText->text(), QStringLiteral("下"));
        // Arrow keys then move the hidden one.
        designer.canvas()->setFocus();
        QTest::keyClick(canvas, Qt::Key_Right);
        // The hidden object moves by one grid step from 10 to 11, while the one on top stays. A
        // key press that went to the object under the mouse would move the wrong one.
        QCOMPARE(objectNamed(*doc, "txtUnder").x, 11.0);
        QCOMPARE(objectNamed(*doc, "rctOver").x, 10.0);
    }

    // Dragging an object near another's edge lands on it exactly, off the grid.
    void dragSnapsToTheEdgesOfOtherObjects()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        DesignerCanvas* canvas = designer.canvas();
        const int footer = int(doc->reportTemplate().bands.size()) - 2;
        ReportObject fixed;
        fixed.kind = ObjectKind::Rect;
        fixed.name = "rctFixed";
        // The edges are 50.3 and 50.3 + 20 = 70.3, off the grid on purpose. A result of exactly
        // 70.3 can then come from the neighbour's edge and not from a grid line.
        fixed.x = 50.3;
        fixed.y = 0;
        fixed.width = 20;
        fixed.height = 4;
        doc->insertObject(footer, fixed);
        ReportObject moving = fixed;
        moving.name = "rctMoving";
        moving.x = 100;
        moving.y = 1;
        moving.width = 10;
        doc->insertObject(footer, moving);
        // The object is selected before it is dragged, which the sizing further down needs too, as
        // it starts at the middle of the left edge.
        doc->setSelection({find(*doc, "rctMoving")});
        // Starts from the object's present centre at each call, so it can be repeated after an
        // undo. The button is held during the move event, and the release finishes the drag.
        auto drag = [&](QPointF byMm) {
            const QPointF origin = canvas->bandRect(footer).topLeft();
            const QRectF box = ObjectBox(objectNamed(*doc, "rctMoving"));
            const QPointF from = canvas->toPixel(origin + box.center());
            const QPointF to = canvas->toPixel(origin + box.center() + byMm);
            QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from.toPoint());
            QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas->viewport(), &move);
            QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to.toPoint());
        };
        // Left edge 100 towards 70.3 (the other's right edge), stopping 0.4 mm short.
        drag(QPointF(-29.3, 0));
        QCOMPARE(objectNamed(*doc, "rctMoving").x, 70.3);
        doc->undoStack()->undo();
        // Sizing by the left handle: the edge lands on the other's right edge too.
        auto resizeLeft = [&](double toX) {
            const QPointF origin = canvas->bandRect(footer).topLeft();
            const QRectF box = ObjectBox(objectNamed(*doc, "rctMoving"));
            const QPointF from = canvas->toPixel(origin + QPointF(box.left(), box.center().y()));
            const QPointF to = canvas->toPixel(origin + QPointF(toX, box.center().y()));
            QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from.toPoint());
            QMouseEvent move(QEvent::MouseMove, to, canvas->viewport()->mapToGlobal(to),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas->viewport(), &move);
            QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to.toPoint());
        };
        // The left edge is pulled from 100 to 70.7 and caught at 70.3. The right edge stays at
        // 110, so the width becomes 110 - 70.3 = 39.7.
        resizeLeft(70.7);
        QCOMPARE(objectNamed(*doc, "rctMoving").x, 70.3);
        QCOMPARE(objectNamed(*doc, "rctMoving").width, 39.7);
        doc->undoStack()->undo();
        // Without object snapping the grid holds.
        designer.findChild<QCheckBox*>("chkSnapObjects")->setChecked(false);
        // The same movement without the neighbours' edges: 100 - 29.3 = 70.7, which the 1 mm grid
        // rounds to 71.
        drag(QPointF(-29.3, 0));
        QCOMPARE(objectNamed(*doc, "rctMoving").x, 71.0);
        doc->undoStack()->undo();
        resizeLeft(70.7);
        QCOMPARE(objectNamed(*doc, "rctMoving").x, 71.0);
    }

    // ---------------------------------------------------------------- texts

    // Double-click opens an editor on the object: several lines, names checked
    // while typing, Ctrl+Enter keeps, Escape drops.
    void doubleClickEditsTheTextInPlace()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        DesignerCanvas* canvas = designer.canvas();
        // A copy, because the object's text changes during the test while the place of the
        // double-click is to stay the same.
        const ReportObject number = objectNamed(*doc, "txtReceiptNo");
        const QPoint at =
            canvas->toPixel(canvas->bandRect(0).topLeft() + ObjectBox(number).center()).toPoint();
        QTest::mouseDClick(canvas->viewport(), Qt::LeftButton, {}, at);
        ExpressionEdit* editor = canvas->editor();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("[d.mReceiptNo]"));
        // A plain Return adds a line, so the misspelt field goes to the second line behind the
        // existing text.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, "[d.MainNmae]");
        // The misspelt field is marked at once.
        QCOMPARE(editor->problems().size(), 1);
        QVERIFY(editor->problems().first().contains("MainNmae"));
        // Block 1 is the second line. The wavy underline is an extra format on the line's layout
        // and does not belong to the text, so it has to be looked for there.
        const QTextLayout* layout = editor->document()->findBlockByNumber(1).layout();
        bool marked = false;
        for (const QTextLayout::FormatRange& range : layout->formats())
            marked = marked || range.format.underlineStyle() == QTextCharFormat::WaveUnderline;
        QVERIFY(marked);
        // Five backspaces remove "Nmae]" and leave "[d.Main", which the text typed next completes
        // to "[d.MainName]".
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        typeText(editor, "Name] 共[COUNT(d.Name)]人");
        QVERIFY(editor->problems().isEmpty());
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!canvas->editor());
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text,
                 QStringLiteral("[d.mReceiptNo]\n[d.MainName] 共[COUNT(d.Name)]人"));
        QCOMPARE(designer.edtText->text(), objectNamed(*doc, "txtReceiptNo").text);
        // Everything typed between opening and keeping counts as one undo step, not one per key.
        QCOMPARE(doc->undoStack()->count(), 1);
        // Escape drops what was typed and leaves the designer open.
        QTest::mouseDClick(canvas->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(canvas->editor());
        QTest::keyClicks(canvas->editor(), "xyz");
        QTest::keyClick(canvas->editor(), Qt::Key_Escape);
        QVERIFY(!canvas->editor());
        QVERIFY(designer.isVisible());
        QCOMPARE(doc->undoStack()->count(), 1);
        // The property panel takes several lines too.
        designer.edtText->setFocus();
        designer.edtText->selectAll();
        typeText(designer.edtText, "第一行");
        QTest::keyClick(designer.edtText, Qt::Key_Return);
        QTest::keyClicks(designer.edtText, "[d.Nope]");
        QVERIFY(designer.edtText->problems().join('|').contains("Nope"));
        QTest::keyClick(designer.edtText, Qt::Key_Return, Qt::ControlModifier);
        // An unknown field is marked but still stored: the check informs the user and does not
        // block the edit.
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text, QStringLiteral("第一行\n[d.Nope]"));
    }

    // Enter or a double-click in the field list inserts the field: as a new text of
    // the current band, or at the cursor of the text being edited.
    void fieldListInsertsByKeyboard()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        designer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&designer));
        DesignerDocument* doc = designer.document();
        // Finds a field by the expression stored with its item. The cast on the last return gives
        // both returns the same type, which the lambda needs.
        auto itemFor = [&](const QString& expression) {
            for (QTreeWidgetItemIterator it(designer.tvFields); *it; ++it) {
                if ((*it)->data(0, Qt::UserRole).toString() == expression)
                    return *it;
            }
            return static_cast<QTreeWidgetItem*>(nullptr);
        };
        const int summary = 5;
        QCOMPARE(doc->reportTemplate().bands[summary].type, BandType::ReportSummary);
        // A field from the list goes to the current band when no text is being edited, so the band
        // has to be chosen first.
        doc->setCurrentBand(summary);
        const int before = int(doc->reportTemplate().bands[summary].objects.size());
        QTreeWidgetItem* phone = itemFor("[d.MainPhone]");
        QVERIFY(phone);
        designer.tvFields->setFocus();
        designer.tvFields->setCurrentItem(phone);
        QTest::keyClick(designer.tvFields->viewport(), Qt::Key_Return);
        QCOMPARE(int(doc->reportTemplate().bands[summary].objects.size()), before + 1);
        // Refers into the band's list and is read before the next field is inserted, because
        // adding an object may move the list's storage.
        const ReportObject& inserted = doc->reportTemplate().bands[summary].objects.back();
        QCOMPARE(inserted.text, QStringLiteral("[d.MainPhone]"));
        QCOMPARE(doc->selection(), (QList<ObjectRef>{{summary, before}}));
        // A double-click on another field: below the first, not on top of it.
        QTreeWidgetItem* name = itemFor("[d.MainName]");
        designer.tvFields->scrollToItem(name);
        const QPoint where = designer.tvFields->visualItemRect(name).center();
        QTest::mouseClick(designer.tvFields->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(designer.tvFields->viewport(), Qt::LeftButton, {}, where);
        const auto& objects = doc->reportTemplate().bands[summary].objects;
        QCOMPARE(objects.back().text, QStringLiteral("[d.MainName]"));
        // Both fields were inserted without a position from the user, so the second must be placed
        // clear of the first.
        QVERIFY(!ObjectBox(objects.back()).intersects(ObjectBox(objects[before])));

        // Into the in-place editor at its cursor, inside brackets without new ones.
        DesignerCanvas* canvas = designer.canvas();
        QVERIFY(canvas->beginEdit(find(*doc, "txtReceiptNo")));
        ExpressionEdit* editor = canvas->editor();
        // Leaves a bracket and a parenthesis open. A field inserted there has to come without
        // brackets of its own, giving "d.RealTotal" and not "[d.RealTotal]".
        QTest::keyClicks(editor, " [SUM(");
        // Clicking into the field list keeps the editor open.
        QTreeWidgetItem* realTotal = itemFor("[d.RealTotal]");
        designer.tvFields->scrollToItem(realTotal);
        QTest::mouseClick(designer.tvFields->viewport(), Qt::LeftButton, {},
                          designer.tvFields->visualItemRect(realTotal).center());
        // The focus has left the editor and it still has to be open, unlike after a click on the
        // canvas. Otherwise a field could not be chosen with the mouse while a text is being
        // edited.
        QVERIFY(designer.tvFields->hasFocus());
        QVERIFY(canvas->editor());
        QTest::keyClick(designer.tvFields->viewport(), Qt::Key_Return);
        QVERIFY(canvas->editor());
        QCOMPARE(editor->text(), QStringLiteral("[d.mReceiptNo] [SUM(d.RealTotal"));
        QTest::keyClicks(editor, ")]");
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text,
                 QStringLiteral("[d.mReceiptNo] [SUM(d.RealTotal)]"));
        // A click on the canvas beside it ends the editing, keeping the text.
        QVERIFY(canvas->beginEdit(find(*doc, "txtReceiptNo")));
        QTest::keyClicks(canvas->editor(), "!");
        // The point is in the summary band, away from the edited text, so the click ends the
        // editing and the exclamation mark is kept.
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {},
                          canvas->toPixel(canvas->bandRect(summary).topLeft() + QPointF(170, 15)).toPoint());
        QVERIFY(!canvas->editor());
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text,
                 QStringLiteral("[d.mReceiptNo] [SUM(d.RealTotal)]!"));
    }

    // The expression builder lists datasets, fields, variables and functions and
    // inserts them at the cursor.
    void expressionBuilderInsertsWhatItLists()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtReceiptNo")});
        QStringList groups;
        // Captures by reference, which works because the handler runs during the click further
        // down, while the locals still exist.
        SetExpressionBuilderHandler([&](ExpressionBuilder& builder) {
            builder.show();
            for (int i = 0; i < builder.tvItems->topLevelItemCount(); ++i)
                groups << builder.tvItems->topLevelItem(i)->text(0);
            auto findItem = [&](const QString& text) {
                const auto found = builder.tvItems->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
                return found.isEmpty() ? nullptr : found.first();
            };
            // The builder opens with the object's present text, so the cursor is put at its end
            // and the new parts are appended.
            builder.edtExpression->moveCursor(QTextCursor::End);
            typeText(builder.edtExpression, " 合计");
            // A function by Enter: its brackets, with the cursor between them.
            QTreeWidgetItem* sum = findItem("SUM(表达式)");
            QVERIFY(sum);
            builder.tvItems->setFocus();
            builder.tvItems->setCurrentItem(sum);
            QTest::keyClick(builder.tvItems->viewport(), Qt::Key_Return);
            // A field by double-click goes inside them.
            QTreeWidgetItem* total = nullptr;
            for (QTreeWidgetItem* item : builder.tvItems->findItems("RealTotal", Qt::MatchExactly | Qt::MatchRecursive)) {
                if (item->parent() && item->parent()->text(0) == "数据集 d")
                    total = item;
            }
            QVERIFY(total);
            builder.tvItems->scrollToItem(total);
            const QPoint at = builder.tvItems->visualItemRect(total).center();
            QTest::mouseClick(builder.tvItems->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(builder.tvItems->viewport(), Qt::LeftButton, {}, at);
            QTreeWidgetItem* page = findItem("Page");
            QVERIFY(page);
            // The cursor is still inside the brackets of SUM after the field was inserted. Without
            // the jump to the end, [Page] would land between them.
            builder.edtExpression->moveCursor(QTextCursor::End);
            builder.tvItems->setCurrentItem(page);
            QTest::keyClick(builder.tvItems->viewport(), Qt::Key_Return);
            QVERIFY(builder.isVisible()); // Enter in the list does not close it
            QTest::mouseClick(builder.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
        QTest::mouseClick(designer.btnExpression, Qt::LeftButton);
        SetExpressionBuilderHandler({});
        QVERIFY(groups.contains("数据集 d"));
        QVERIFY(groups.contains("数据集 s"));
        QVERIFY(groups.contains("系统变量"));
        QVERIFY(groups.contains("函数"));
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").text,
                 QStringLiteral("[d.mReceiptNo] 合计[SUM(d.RealTotal)][Page]"));
        // Cancel changes nothing; the condition has a builder of its own.
        SetExpressionBuilderHandler([](ExpressionBuilder& builder) {
            QTest::keyClicks(builder.edtExpression, "[d.ChildCount > 0]");
            // Rejecting discards what was typed. The same input accepted below shows that the
            // difference lies in the way the builder was left.
            builder.reject();
        });
        QTest::mouseClick(designer.btnShowIfExpression, Qt::LeftButton);
        QVERIFY(objectNamed(*doc, "txtReceiptNo").showIf.isEmpty());
        SetExpressionBuilderHandler([](ExpressionBuilder& builder) {
            QTest::keyClicks(builder.edtExpression, "[d.ChildCount > 0]");
            builder.accept();
        });
        QTest::mouseClick(designer.btnShowIfExpression, Qt::LeftButton);
        SetExpressionBuilderHandler({});
        QCOMPARE(objectNamed(*doc, "txtReceiptNo").showIf, QStringLiteral("[d.ChildCount > 0]"));
        QCOMPARE(designer.edtShowIf->text(), QStringLiteral("[d.ChildCount > 0]"));
    }

    // The properties of the file format beyond the first designer's: vertical
    // text, padding, line colour, show-if, a barcode's level.
    void everyPropertyIsEditable()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        QVERIFY(showActive(designer));
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtReceiptNo")});
        // Vertical, padding, line colour, condition and wrap are set in turn, each making one undo
        // step, which gives the 5 counted below.
        designer.chkVertical->setChecked(true);
        designer.spnPadding->setValue(1.5);
        typeOver(designer.edtLineColor, "#123456");
        // A misspelt name in the condition is marked while typing.
        QTest::mouseClick(designer.edtShowIf, Qt::LeftButton);
        QTest::keyClicks(designer.edtShowIf, "[d.mReceiptNp]");
        QVERIFY(designer.edtShowIf->toolTip().contains("mReceiptNp"));
        // Two backspaces take away "]" and "p"; "o]" then completes the right name. The tool tip
        // has to empty while typing, before Return stores the condition.
        QTest::keyClick(designer.edtShowIf, Qt::Key_Backspace);
        QTest::keyClick(designer.edtShowIf, Qt::Key_Backspace);
        QTest::keyClicks(designer.edtShowIf, "o]");
        QVERIFY(designer.edtShowIf->toolTip().isEmpty());
        QTest::keyClick(designer.edtShowIf, Qt::Key_Return);
        designer.chkWrap->setChecked(true);
        const ReportObject& o = objectNamed(*doc, "txtReceiptNo");
        QVERIFY(o.vertical);
        QCOMPARE(o.padding, 1.5);
        QCOMPARE(o.lineColor, QColor("#123456"));
        QCOMPARE(o.showIf, QStringLiteral("[d.mReceiptNo]"));
        QVERIFY(o.wordWrap);
        QCOMPARE(doc->undoStack()->count(), 5);
        // The new barcode becomes the selection, so the panel now shows its properties: the level
        // can be chosen and vertical text cannot.
        const ObjectRef code = doc->insertNew(0, ObjectKind::Barcode, QPointF(150, 0));
        QVERIFY(designer.cbbQrLevel->isEnabled());
        QVERIFY(!designer.chkVertical->isEnabled());
        // The fourth entry is level H, the strongest error correction of a QR code.
        designer.cbbQrLevel->setCurrentIndex(3);
        QCOMPARE(doc->object(code)->qrLevel, QrLevel::H);
        QCOMPARE(doc->object(code)->text, QStringLiteral("[d.mReceiptNo]"));
    }

    // ---------------------------------------------------------------- objects

    // New ellipses and barcodes are placed with a click; a picture file chosen
    // anywhere is copied into the template folder.
    void ellipseBarcodeAndPictureFileFromTheToolbar()
    {
        TestHome home;
        InstallTemplates(home);
        TfrmDesigner designer(a4Path());
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerDocument* doc = designer.document();
        DesignerCanvas* canvas = designer.canvas();
        const int footer = int(doc->reportTemplate().bands.size()) - 2;
        // The action arms the insertion and the click on the canvas carries it out. The inserted
        // object is found as the new selection and returned as a copy.
        auto place = [&](const char* action, QPointF mm) {
            designer.findChild<QAction*>(action)->trigger();
            QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {},
                              canvas->toPixel(canvas->bandRect(footer).topLeft() + mm).toPoint());
            return *doc->object(doc->selection().value(0));
        };
        const ReportObject ellipse = place("actInsertEllipse", QPointF(100, 1));
        QCOMPARE(ellipse.kind, ObjectKind::Ellipse);
        QCOMPARE(ellipse.x, 100.0);
        const ReportObject code = place("actInsertBarcode", QPointF(150, 1));
        QCOMPARE(code.kind, ObjectKind::Barcode);
        QCOMPARE(code.text, QStringLiteral("[d.mReceiptNo]"));
        const ReportObject picture = place("actInsertPicture", QPointF(10, 1));
        QCOMPARE(picture.kind, ObjectKind::Picture);

        // A picture elsewhere: copied into the template folder, the object names it.
        const QString outside = home.path() + "/stamp.png";
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(outside));
        SetNextFileName(outside);
        QTest::mouseClick(designer.btnBrowseFile, Qt::LeftButton);
        QCOMPARE(doc->object(doc->selection().value(0))->file, QStringLiteral("stamp.png"));
        // A picture gets its content from a source expression or from a file. Choosing a file has
        // to clear the expression so that the two do not compete.
        QVERIFY(doc->object(doc->selection().value(0))->source.isEmpty());
        QCOMPARE(QImage(TemplateFolder() + "stamp.png").pixelColor(0, 0), QColor(Qt::red));
        // The same picture again is the same file; another of that name gets its own.
        SetNextFileName(outside);
        QTest::mouseClick(designer.btnBrowseFile, Qt::LeftButton);
        QVERIFY(!QFile::exists(TemplateFolder() + "stamp-2.png"));
        // The variable keeps its name but is filled with blue now: the same file name with other
        // content. The copy then gets the name stamp-2.png, and the red picture, which other
        // templates may use, has to stay as it is.
        red.fill(Qt::blue);
        QVERIFY(red.save(outside));
        SetNextFileName(outside);
        QTest::mouseClick(designer.btnBrowseFile, Qt::LeftButton);
        QCOMPARE(doc->object(doc->selection().value(0))->file, QStringLiteral("stamp-2.png"));
        QCOMPARE(QImage(TemplateFolder() + "stamp.png").pixelColor(0, 0), QColor(Qt::red));
        // A file that is no picture is refused.
        QFile text(home.path() + "/note.png");
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The name ends in .png but the content is plain text, so the refusal has to come from
        // reading the file and not from its extension.
        text.write("not a picture");
        text.close();
        {
            DialogRecorder dialogs;
            SetNextFileName(text.fileName());
            QTest::mouseClick(designer.btnBrowseFile, Qt::LeftButton);
            QCOMPARE(dialogs.shown.size(), 1);
        }
        // After the refusal the object still names the picture chosen before.
        QCOMPARE(doc->object(doc->selection().value(0))->file, QStringLiteral("stamp-2.png"));
        // Nothing marked: the files are there.
        QVERIFY2(!problemLines(designer).join('|').contains("stamp"),
                 qPrintable(problemLines(designer).join('|')));
    }

    // ---------------------------------------------------------------- files

    // 打开 reads another template of the folder; 还原 drops the unsaved edits.
    void openAndRevertInsideTheDesigner()
    {
        TestHome home;
        InstallTemplates(home);
        const ReportTemplate original = loadA4();
        TfrmDesigner designer(a4Path());
        DesignerDocument* doc = designer.document();
        doc->setSelection({find(*doc, "txtTitle")});
        doc->moveSelection(5, 0);
        {
            DialogRecorder dialogs;
            // Reverting drops work for good, so it asks first; the queued answer is Yes.
            dialogs.answers = {true};
            designer.findChild<QAction*>("actRevert")->trigger();
            QCOMPARE(dialogs.shown.size(), 1);
        }
        QCOMPARE(doc->reportTemplate(), loadA4());
        QVERIFY(!doc->isModified());
        // The history goes too. Its steps describe changes to a template that is no longer there.
        QVERIFY(!doc->undoStack()->canUndo());
        // Open: unsaved edits are asked about first; 取消 keeps everything.
        doc->setSelection({find(*doc, "txtTitle")});
        doc->moveSelection(5, 0);
        const QString other = TemplateFolder() + QStringLiteral("三联针式241x93") + kTemplateExtension;
        QVERIFY(QFile::exists(other));
        // Waits for the real question box and presses its cancel button, so it has to be set up
        // before the action is triggered.
        auto cancel = WhenModal([](QWidget* w) { return w->objectName() == "msgSaveChanges"; },
                                [](QWidget* w) { w->findChild<QPushButton*>("btnCancel")->click(); },
                                15000);
        SetNextFileName(other);
        QVERIFY(triggerAction(&designer, "actOpen"));
        QVERIFY(cancel->given());
        QCOMPARE(doc->path(), a4Path());
        QVERIFY(doc->isModified());
        // The first answer object still exists here, but its timer stopped when it gave its
        // answer, so it does not compete for the second question.
        auto discard = WhenModal([](QWidget* w) { return w->objectName() == "msgSaveChanges"; },
                                 [](QWidget* w) { w->findChild<QPushButton*>("btnDiscard")->click(); },
                                 15000);
        SetNextFileName(other);
        QVERIFY(triggerAction(&designer, "actOpen"));
        QVERIFY(discard->given());
        QCOMPARE(doc->path(), other);
        QVERIFY(!doc->isModified());
        QVERIFY(designer.windowTitle().contains("三联针式241x93"));
        // The height of the 241 × 93 form, which shows that the other template's content was read
        // and not just its path taken over.
        QCOMPARE(doc->reportTemplate().page.height, 93.0);
        // The A4 file was not touched.
        QCOMPARE(loadA4(), original);
        // A file outside the template folder is not opened.
        DialogRecorder dialogs;
        SetNextFileName(home.path() + "/x.fr3");
        QVERIFY(triggerAction(&designer, "actOpen"));
        QCOMPARE(dialogs.count(DialogKind::Notice), 1);
        QCOMPARE(doc->path(), other);
    }


    // A template made from 新建模板 entirely in the designer: bands, fields from the
    // field list, a text with SUM and COUNT typed in place, the receipt number's QR
    // code and a picture file; printed, every field is on the PDF, the QR code holds
    // the receipt number and the picture stands in its box.
    void newTemplateBuiltInTheDesignerPrintsAReceipt()
    {
        TestHome home;
        InstallTemplates(home);
        // The receipt is printed and the main window opened on behalf of a signed-in user.
        // cleanup() signs the user out again.
        CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("测试员"), QString(), PowerSuper,
                            QStringLiteral("有效")};
        const QString number = QStringLiteral("R20240518001");
        QVERIFY(ExecInsert(
            "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, MainName, "
            "RealTotal, Creator, PrintTimes) values (?, ?, ?, ?, ?, ?, ?, 0)",
            {QStringLiteral("有效"), number, QStringLiteral("2024-05-18 09:32:10"),
             QStringLiteral("黄山三日游"), QStringLiteral("王小明"), 3000, QStringLiteral("超级管理员")}));
        // Index, kind of guest, name and number. Two adults and one child make the summary's count
        // 3 and its sum over children 1.
        const QList<QStringList> guests = {{"1", "成人", "王小明", "110101199003071234"},
                                           {"2", "成人", "李丽", "110101199205081225"},
                                           {"3", "儿童", "王乐乐", "110101201503071236"}};
        for (const QStringList& g : guests)
            QVERIFY(ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, IDCard) "
                               "values (?, ?, ?, ?, ?)",
                               {g[0].toInt(), number, g[1], g[2], g[3]}));
        const QString picturePath = home.path() + "/green.png";
        // 40 × 20 pixels, the same 2:1 shape as the 20 × 10 mm box it gets later, so the picture
        // fills the box and its colour can be tested in the middle.
        QImage green(40, 20, QImage::Format_RGB32);
        green.fill(QColor(0, 200, 0));
        QVERIFY(green.save(picturePath));

        TfrmMain main;
        QString paper;
        SetNewTemplateHandler([&](TfrmNewTemplate& dialog) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            typeText(dialog.edtName, "自制收据");
            dialog.cbbPaper->setFocus();
            QTest::keyClick(dialog.cbbPaper, Qt::Key_Down); // A4 → A5
            paper = dialog.cbbPaper->currentText();
            QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
        // Set at the very end of the handler. A check that fails inside the handler just leaves
        // the handler, so this flag tells the test whether the design was completed.
        bool designed = false;
        SetDesignerHandler([&](TfrmDesigner& designer) {
            designer.show();
            QVERIFY(QTest::qWaitForWindowExposed(&designer));
            DesignerDocument* doc = designer.document();
            DesignerCanvas* canvas = designer.canvas();
            auto types = [doc] {
                QStringList names;
                for (const ReportBand& band : doc->reportTemplate().bands)
                    names << BandTypeName(band.type);
                return names;
            };
            QCOMPARE(types(), (QStringList{"ReportTitle", "PageHeader", "MasterData",
                                           "ReportSummary", "PageFooter"}));
            QCOMPARE(doc->reportTemplate().page.width, 148.0);
            // Gives a place in a band in millimetres from the band's corner. A click on an empty
            // spot also makes that band the current one, which decides where the next field goes.
            auto clickBand = [&](int band, QPointF mm) {
                QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {},
                                  canvas->toPixel(canvas->bandRect(band).topLeft() + mm).toPoint());
            };
            // Chooses the field in the list and presses Return, as a user without a mouse would.
            // It returns at the first match, and an unknown expression ends in QFAIL.
            auto insertField = [&](const QString& expression) {
                for (QTreeWidgetItemIterator it(designer.tvFields); *it; ++it) {
                    if ((*it)->data(0, Qt::UserRole).toString() == expression) {
                        designer.tvFields->setFocus();
                        designer.tvFields->setCurrentItem(*it);
                        QTest::keyClick(designer.tvFields, Qt::Key_Return);
                        return;
                    }
                }
                QFAIL(qPrintable("no field " + expression));
            };
            auto place = [&](const char* action, int band, QPointF mm) {
                designer.findChild<QAction*>(action)->trigger();
                clickBand(band, mm);
                return doc->selection().value(0);
            };
            // The double-click lands 1 mm inside the box's upper left corner, which works for
            // narrow boxes too. The old text is selected and typed over, and the editor must
            // report no unknown name before the text is kept.
            auto typeInPlace = [&](ObjectRef ref, const QString& text) {
                const QRectF box = ObjectBox(*doc->object(ref)).translated(canvas->bandRect(ref.band).topLeft());
                QTest::mouseDClick(canvas->viewport(), Qt::LeftButton, {},
                                   canvas->toPixel(box.topLeft() + QPointF(1, 1)).toPoint());
                QVERIFY(canvas->editor());
                QTest::keyClick(canvas->editor(), Qt::Key_A, Qt::ControlModifier);
                typeText(canvas->editor(), text);
                QVERIFY2(canvas->editor()->problems().isEmpty(),
                         qPrintable(canvas->editor()->problems().join('|')));
                QTest::keyClick(canvas->editor(), Qt::Key_Return, Qt::ControlModifier);
            };
            // Acts on the selected object, so it has to follow directly after the object was
            // placed.
            auto setSize = [&](double width, double height) {
                designer.spnWidth->setValue(width);
                designer.spnHeight->setValue(height);
            };

            // A column header below the page header.
            designer.tabProperties->setCurrentIndex(1);
            designer.cbbNewBand->setCurrentIndex(designer.cbbNewBand->findData(int(BandType::ColumnHeader)));
            QTest::mouseClick(designer.btnAddBand, Qt::LeftButton);
            QCOMPARE(types(), (QStringList{"ReportTitle", "PageHeader", "ColumnHeader", "MasterData",
                                           "ReportSummary", "PageFooter"}));
            // Title: the header's title and the receipt number from the field list,
            // the QR code of the number, the picture beside it.
            clickBand(0, QPointF(60, 15));
            insertField("[s.Title]");
            insertField("[d.mReceiptNo]");
            // A new barcode comes with the receipt number as its text, so no expression has to be
            // typed for it.
            const ObjectRef code = place("actInsertBarcode", 0, QPointF(100, 0));
            QCOMPARE(doc->object(code)->text, QStringLiteral("[d.mReceiptNo]"));
            setSize(18, 18);
            const ObjectRef picture = place("actInsertPicture", 0, QPointF(0, 8));
            setSize(20, 10);
            SetNextFileName(picturePath);
            QTest::mouseClick(designer.btnBrowseFile, Qt::LeftButton);
            QCOMPARE(doc->object(picture)->file, QStringLiteral("green.png"));
            // Column heads typed in place.
            const ObjectRef head = place("actInsertText", 2, QPointF(0, 0));
            typeInPlace(head, "姓名");
            // The guest lines: three fields of the row.
            clickBand(3, QPointF(120, 4));
            insertField("[d.Name]");
            insertField("[d.IDCard]");
            insertField("[d.Years]");
            // The summary: a count and a sum over the guest lines.
            const ObjectRef total = place("actInsertText", 4, QPointF(0, 2));
            setSize(125, 6);
            // COUNT gives 3. The sum adds 1 for each line whose kind is 儿童 and 0 otherwise, so it
            // gives 1. Together with the received amount the line reads 共3人，儿童1人，实收3000元.
            typeInPlace(total, "共[COUNT(d.Name)]人，儿童[SUM(IIF(d.Years = '儿童', 1, 0))]人，实收[d.RealTotal]元");
            QVERIFY2(problemLines(designer).isEmpty(), qPrintable(problemLines(designer).join('|')));
            designer.findChild<QAction*>("actSave")->trigger();
            QVERIFY(!doc->isModified());
            designed = true;
            // Closes the designer after the save. There are no unsaved edits at this point, so no
            // question box appears that nobody would answer.
            designer.reject();
        });
        DialogRecorder dialogs;
        // Runs the whole chain inside this one call: the dialog's handler first, then the
        // designer's. Both handlers therefore have to be in place already.
        main.findChild<QAction*>("mniNewTemplate")->trigger();
        SetDesignerHandler({});
        SetNewTemplateHandler({});
        QVERIFY(designed);
        QCOMPARE(paper, QStringLiteral("A5 (148 × 210)"));
        QCOMPARE(dialogs.shown.size(), 0);
        const QString path = TemplateFolder() + QStringLiteral("自制收据") + kTemplateExtension;
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::exists(TemplateFolder() + "green.png"));

        // The menu lists it at once; choosing it makes it the one that prints.
        QAction* choice = nullptr;
        // The entry must be there without restarting the main window or reading the menu again by
        // hand.
        for (QAction* action : main.findChild<QMenu*>("mniTemplate")->actions()) {
            if (action->text() == QStringLiteral("自制收据"))
                choice = action;
        }
        QVERIFY(choice);
        choice->trigger();
        const QString pdf = home.path() + "/receipt.pdf";
        // Gives the print code a printer that writes a PDF file, so the normal path to the printer
        // is used without a device and without a dialog.
        SetPrinterProvider([&] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        QVERIFY(PrintReceipt(number, false));
        SetPrinterProvider({});
        QCOMPARE(dialogs.shown.size(), 0);
        // The preview calculates the same.
        {
            // The same receipt again, this time as a preview: its calculated texts are compared
            // directly, without the way through a PDF.
            PreviewCatcher previews;
            QVERIFY(PrintReceipt(number, true));
            QCOMPARE(previews.count, 1);
            QStringList texts;
            for (const PreparedItem& item : previews.prepared->pages.at(0).items)
                texts << item.text;
            QVERIFY2(texts.contains(QStringLiteral("共3人，儿童1人，实收3000元")), qPrintable(texts.join('|')));
            QVERIFY(previews.prepared->warnings.isEmpty());
        }

        // Read separately from the print, to know the title that has to appear and to prepare the
        // same report once more below.
        std::vector<ReportDataset> datasets;
        QVERIFY(OpenReceiptDatasets(number, datasets));
        const QString title = datasets[0].value(0, datasets[0].fieldIndex("Title")).toString();
        QVERIFY(!title.isEmpty());
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        // Compatibility normalisation makes variant forms of a character equal, for example the
        // full-width comma and the plain one, and the blanks go because pdftotext derives them
        // from the layout. The expected texts are treated the same way before the search.
        const QString printed = QString::fromUtf8(text.readAllStandardOutput())
                                    .normalized(QString::NormalizationForm_KC)
                                    .remove(QLatin1Char(' '));
        // The receipt number is checked on the page's pixels below: Qt writes no text
        // mapping for some of its digits, so pdftotext cannot read them back.
        QStringList expected = {title, "姓名", "共3人，儿童1人，实收3000元"};
        for (const QStringList& g : guests)
            expected << g[2] << g[3] << g[1];
        for (const QString& want : std::as_const(expected))
            QVERIFY2(printed.contains(QString(want).normalized(QString::NormalizationForm_KC).remove(' ')),
                     qPrintable(want + "\n" + printed));

        // The page as printed, 10 dots per millimetre: the QR code's modules and the
        // picture where the design put them.
        ReportTemplate report;
        QVERIFY(LoadTemplateFile(path, report, nullptr));
        PrepareOptions options;
        options.templateFolder = TemplateFolder();
        // Preparing the saved template with the same data gives the place of each item on the
        // sheet in millimetres, against which the printed page is measured.
        const PreparedReport prepared = PrepareReport(report, datasets, options);
        // These pointers refer to items inside `prepared`, which therefore has to stay alive and
        // unchanged until the last check.
        const PreparedItem* qr = nullptr;
        const PreparedItem* pic = nullptr;
        for (const PreparedItem& item : prepared.pages.at(0).items) {
            if (item.kind == ObjectKind::Barcode)
                qr = &item;
            if (item.kind == ObjectKind::Picture)
                pic = &item;
        }
        const PreparedItem* numberText = nullptr;
        for (const PreparedItem& item : prepared.pages.at(0).items) {
            if (item.kind == ObjectKind::Text && item.object.text == "[d.mReceiptNo]")
                numberText = &item;
        }
        QVERIFY(qr && pic && numberText);
        QCOMPARE(numberText->text, number);
        QCOMPARE(qr->text, number);
        QProcess render;
        // 254 dots per inch are 10 dots per millimetre, so a position in millimetres times 10 is a
        // pixel of the page image. Just the first page is drawn.
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("254"),
                      QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                      QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                      home.path() + "/page"});
        QVERIFY(render.waitForFinished(60000));
        const QImage page(home.path() + "/page.png");
        QVERIFY(!page.isNull());
        // The expected code, one pixel per module. The level has to be the one the designer gives
        // a new barcode, because another level yields another pattern.
        const QImage modules = EncodeQrCode(number, QrLevel::M);
        // The code is square and centred in its box, so the shorter side counts. In the 18 mm box,
        // an image 21 modules wide would give modules of about 0.86 mm, or 8 to 9 dots.
        const double side = std::min(qr->rect.width(), qr->rect.height());
        const double module = side / modules.width();
        const QPointF corner(qr->rect.center().x() - side / 2, qr->rect.center().y() - side / 2);
        int wrong = 0;
        for (int y = 0; y < modules.height(); ++y) {
            for (int x = 0; x < modules.width(); ++x) {
                // Samples the middle of each module, where rounding to whole dots and smoothing at
                // the edges do no harm.
                const QPointF mm = corner + QPointF((x + 0.5) * module, (y + 0.5) * module);
                const bool dark = qGray(page.pixel(int(mm.x() * 10), int(mm.y() * 10))) < 128;
                wrong += dark != (qGray(modules.pixel(x, y)) < 128);
            }
        }
        QCOMPARE(wrong, 0);
        // The number's text box holds about as much ink as the same text drawn here.
        auto ink = [](const QImage& image, const QRectF& mm) {
            int dark = 0;
            for (int y = int(mm.top() * 10); y < int(mm.bottom() * 10); ++y) {
                for (int x = int(mm.left() * 10); x < int(mm.right() * 10); ++x)
                    dark += qGray(image.pixel(x, y)) < 128;
            }
            return dark;
        };
        const int printedInk = ink(page, numberText->rect);
        const int expectedInk = ink(RenderPageImage(prepared, 0, 254), numberText->rect);
        // More than 200 dots rule out that two empty boxes agree. The printed text may differ by
        // up to a fifth, since two different renderers draw the edges of the glyphs.
        QVERIFY2(expectedInk > 200 && std::abs(printedInk - expectedInk) < expectedInk / 5,
                 qPrintable(QStringLiteral("%1 / %2").arg(printedInk).arg(expectedInk)));
        // The picture is (0, 200, 0). The wide limits allow for colour changes on the way through
        // the PDF, yet white paper and black ink still fail.
        const QColor inPicture = page.pixelColor(int(pic->rect.center().x() * 10), int(pic->rect.center().y() * 10));
        QVERIFY2(inPicture.green() > 150 && inPicture.red() < 80 && inPicture.blue() < 80,
                 qPrintable(inPicture.name()));
    }


    // 新建模板 refuses names that are no plain file name or that a template has
    // already, and stays open for another; a good one gets the chosen paper.
    void newTemplateNeedsAFreePlainName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        // Blanks alone count as no name. The other refused names contain a path separator, contain
        // a colon, or exist already in the folder.
        QTest::newRow("empty") << "  " << false;
        QTest::newRow("a path") << "../收据" << false;
        QTest::newRow("a colon") << "a:b" << false;
        QTest::newRow("taken") << "收据A4" << false;
        QTest::newRow("free") << "团队收据" << true;
    }
    void newTemplateNeedsAFreePlainName()
    {
        QFETCH(QString, name);
        QFETCH(bool, created);
        TestHome home;
        InstallTemplates(home);
        const QStringList before = QDir(TemplateFolder()).entryList(QDir::Files);
        // Starts at -1 so that a handler that was not called at all is not mistaken for a dialog
        // without notices.
        int notices = -1;
        bool stillOpen = false;
        SetNewTemplateHandler([&](TfrmNewTemplate& dialog) {
            dialog.show();
            typeText(dialog.edtName, name);
            dialog.cbbOrientation->setFocus();
            QTest::keyClick(dialog.cbbOrientation, Qt::Key_Down); // landscape
            // Created inside the handler, so it records the notices of this one click on OK.
            DialogRecorder dialogs;
            QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
            notices = int(dialogs.shown.size());
            stillOpen = dialog.isVisible();
            // A refused name leaves the dialog open. Rejecting it ends the attempt, and
            // NewTemplate then gives an empty path.
            if (stillOpen)
                dialog.reject();
        });
        QString opened;
        SetDesignerHandler([&](TfrmDesigner& designer) { opened = designer.document()->path(); });
        const QString path = NewTemplate(nullptr);
        SetDesignerHandler({});
        SetNewTemplateHandler({});
        QCOMPARE(notices, created ? 0 : 1);
        QCOMPARE(stillOpen, !created);
        QCOMPARE(path.isEmpty(), !created);
        // Covers both outcomes: a new template is opened in the designer under the returned path,
        // and after a refusal both are empty because the designer was not opened.
        QCOMPARE(opened, path);
        const QStringList after = QDir(TemplateFolder()).entryList(QDir::Files);
        QCOMPARE(after.size(), before.size() + (created ? 1 : 0));
        if (!created)
            return;
        ReportTemplate report;
        QVERIFY(LoadTemplateFile(path, report, nullptr));
        QCOMPARE(report.name, name);
        // The sheet keeps its upright width of 210; turning it is expressed by the landscape flag
        // alone.
        QCOMPARE(report.page.width, 210.0);
        QVERIFY(report.page.landscape);
        QStringList types;
        for (const ReportBand& band : report.bands)
            types << BandTypeName(band.type);
        QCOMPARE(types, (QStringList{"ReportTitle", "PageHeader", "MasterData", "ReportSummary",
                                     "PageFooter"}));
    }


    // The printer's papers follow the usual forms; a size already listed (also
    // turned, or a fraction of a millimetre off) is not listed twice.
    void paperListAddsThePrintersPapers()
    {
        // Of the four papers the printer reports, A4 is listed already, 93.2 × 241 is the 241 × 93
        // form turned and 0.2 mm off, and 5 × 5 is too small to be offered. Letter remains, which
        // makes six with the five usual forms.
        const QList<PaperChoice> papers = PaperChoicesWith(
            {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter),
             QPageSize(QSizeF(93.2, 241), QPageSize::Millimeter, "241x93 tractor"),
             QPageSize(QSizeF(5, 5), QPageSize::Millimeter, "tiny")},
            "EPSON LQ-630K");
        QStringList names;
        for (const PaperChoice& paper : papers)
            names << paper.name;
        QCOMPARE(names.size(), 6);
        QCOMPARE(names.first(), QStringLiteral("A4 (210 × 297)"));
        QVERIFY2(names.last().contains("Letter") && names.last().contains("EPSON LQ-630K"),
                 qPrintable(names.last()));
        // Letter is 8.5 × 11 inches, that is 8.5 × 25.4 = 215.9 and 11 × 25.4 = 279.4 mm.
        QCOMPARE(papers.last().width, 215.9);
        QCOMPARE(papers.last().height, 279.4);
        // The new-template window and the designer's page tab offer this list.
        TestHome home;
        TfrmNewTemplate dialog;
        QCOMPARE(dialog.cbbPaper->count(), PaperChoices().size());
        // Index 4 is the fifth and last of the usual forms; papers from a printer come after it.
        QCOMPARE(dialog.cbbPaper->itemText(4), QStringLiteral("241 × 93"));
    }

    void designerPreviewPrintsAreCounted_data()
    {
        QTest::addColumn<int>("prints");
        QTest::newRow("looked at") << 0;
        QTest::newRow("printed once") << 1;
        QTest::newRow("printed twice") << 2;
    }
    // The row's number is how often the print button is pressed in the preview. The dialogs, the
    // refresh calls and the receipt's stored counter all have to arrive at that same number.
    void designerPreviewPrintsAreCounted()
    {
        QFETCH(int, prints);
        TestHome home;
        InstallTemplates(home);
        QVERIFY(WriteString("Main", "TemplateName", kA4));
        insertReceipt("R1", "王小明", "2024-05-18 09:32:10");
        int dialogs = 0;
        // Sends each print to a PDF of its own, d1.pdf and then d2.pdf, and accepts the dialog by
        // returning true. The counter in the file name also tells how often the dialog was asked
        // for.
        SetPrintDialogHandler([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(home.path() + QStringLiteral("/d%1.pdf").arg(++dialogs));
            return true;
        });
        SetPreviewHandler([prints](TfrmPreview& preview) {
            for (int i = 0; i < prints; ++i)
                preview.btnPrint->click();
        });
        SetDesignerHandler([](TfrmDesigner& designer) {
            designer.findChild<QAction*>("actPreview")->trigger();
        });
        int refreshed = 0;
        DialogRecorder recorder;
        // The three handlers nest: this call opens the designer, whose handler starts the preview,
        // whose handler prints. The callback is expected once per print, so a list of receipts can
        // show the new count.
        EditCurrentTemplate(nullptr, [&refreshed] { ++refreshed; }, "R1");
        SetDesignerHandler({});
        SetPreviewHandler({});
        SetPrintDialogHandler({});
        QCOMPARE(recorder.shown.size(), 0);
        QCOMPARE(dialogs, prints);
        QCOMPARE(refreshed, prints);
        QCOMPARE(GetList("select PrintTimes from tb_ReceiptMain where ReceiptNO = ?", {"R1"}),
                 QStringList{QString::number(prints)});
        // SQL gives 1 for true, so "1" means that the receipt has no last print time. Just looking
        // at the preview must leave it that way.
        QCOMPARE(GetList("select LastPrint is null from tb_ReceiptMain where ReceiptNO = ?", {"R1"}),
                 QStringList{prints == 0 ? "1" : "0"});
    }

    void previewUsesTheSelectedOrTheNewestReceipt()
    {
        TestHome home;
        InstallTemplates(home);
        // R2 is the newer by date. Without a chosen receipt the preview has to take it, and after
        // setPreviewReceipt() it has to use R1 instead.
        insertReceipt("R1", "王小明", "2024-05-18 09:32:10");
        insertReceipt("R2", "李丽", "2024-05-19 10:00:00");
        TfrmDesigner designer(a4Path());
        designer.document()->setSelection({find(*designer.document(), "txtTitle")});
        designer.document()->moveSelection(10, 0);
        PreviewCatcher previews;
        QVERIFY(triggerAction(&designer, "actPreview"));
        QCOMPARE(previews.count, 1);
        QCOMPARE(textOf(*previews.prepared, "txtMainName"), QStringLiteral("李丽"));
        // The unsaved design is what the preview shows.
        QCOMPARE(previews.prepared->itemsNamed("txtTitle").front()->rect.x(), 15.0 + 37);
        designer.setPreviewReceipt("R1");
        QVERIFY(triggerAction(&designer, "actPreview"));
        QCOMPARE(textOf(*previews.prepared, "txtMainName"), QStringLiteral("王小明"));
        // The preview works from the design in memory and must not save it on the way.
        QVERIFY(designer.document()->isModified());
    }

    void editCurrentTemplateOpensTheDesigner()
    {
        TestHome home;
        InstallTemplates(home);
        // Entry 1 is the A4 template, behind the dot-matrix form.
        QVERIFY(WriteInteger("Main", "TemplateIndex", 1));
        QString opened;
        SetDesignerHandler([&opened](TfrmDesigner& designer) {
            opened = designer.document()->path();
            QVERIFY(designer.isModal());
            QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 收据A4"));
        });
        DialogRecorder dialogs;
        EditCurrentTemplate(nullptr);
        SetDesignerHandler({});
        // Also proves that the handler ran; otherwise `opened` would still be empty.
        QCOMPARE(opened, a4Path());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void brokenTemplateIsReportedNotOpened()
    {
        TestHome home;
        // The delivered templates are not installed here, so the broken file is the one template
        // there is and becomes the current one.
        QDir().mkpath(TemplateFolder());
        QFile file(TemplateFolder() + "A.fr3");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Well-formed XML with an unknown band type: the refusal has to come from the template
        // reader and not from the XML parser. The user gets one error message and no designer
        // window.
        file.write("<Report><Band type=\"Nope\"/></Report>");
        file.close();
        int opened = 0;
        SetDesignerHandler([&opened](TfrmDesigner&) { ++opened; });
        DialogRecorder dialogs;
        EditCurrentTemplate(nullptr);
        SetDesignerHandler({});
        QCOMPARE(opened, 0);
        QCOMPARE(dialogs.errors(), 1);
    }

private:
    // Reads the template from the source tree, whose path the build passes in as a macro, and not
    // the copy in the test's template folder. It is therefore unaffected by saves made during a
    // test.
    static QByteArray fileBytesOfDelivered()
    {
        return fileBytes(QStringLiteral(TABIRO_SOURCE_DIR "/data/Template/收据A4.fr3"));
    }
    // Takes bytes instead of a path, so that a template can be compared without being placed in
    // the template folder. qFatal serves because a function with a result cannot use QVERIFY.
    static ReportTemplate loadTemplateBytes(const QByteArray& bytes)
    {
        ReportTemplate report;
        if (!ReadTemplate(bytes, report, nullptr))
            qFatal("unreadable template");
        return report;
    }
};

// Provides main() with a QApplication, which the widgets need. The included .moc file holds the
// meta-object code for the class, as it is declared in this source file and not in a header.
QTEST_MAIN(TestDesigner)
#include "tst_designer.moc"
