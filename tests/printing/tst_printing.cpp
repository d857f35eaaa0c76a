/*
 * Checks the printing units from the template's XML up to the finished PDF. Format, expression and
 * layout tests build a ReportTemplate in code or write template text, then look at what the reader
 * or PrepareReport returns; receipt tests set up a TestHome, put templates and database rows into
 * it and go through PrintReceipt. PrintHooks takes the place of the printer and the preview window
 * and keeps what was prepared, while DialogRecorder collects the messages shown. The order
 * matters: the home has to exist before rows and files are written, and the hooks have to be set
 * before PrintReceipt runs. Where the result on paper counts, the PDF is read back with poppler's
 * command-line tools.
 */
#include "support/TestSupport.h"

#include "ModalHelper.h"
#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "ui/FileDialogHelper.h"
#include "grids/DisplayFormat.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/ReportBarcode.h"
#include "printing/ReportRender.h"
#include "printing/ReportText.h"
#include "printing/SearchFileHelper.h"
#include "receipts/EditFrm.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QActionGroup>
#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// Base names of the delivered templates, without ".fr3". The same strings serve as file names, as
// menu texts and as the name read from the template itself, so renaming a delivered file means
// changing it here as well. The menu sorts kDotMatrix before kA4, which makes the dot-matrix form
// the current one wherever both are installed and no index is stored.
const QString kA4 = QStringLiteral("收据A4");
const QString kDotMatrix = QStringLiteral("三联针式241x93");

// The macro has to expand to a string literal, because it is joined with the path text at compile
// time. The folder lies in the source tree, so the tests read the templates as delivered and copy
// them before changing anything.
QString deliveredTemplateFolder()
{
    return QStringLiteral(TABIRO_SOURCE_DIR "/data/Template");
}

// Returns the folder without a trailing slash, so callers add one. TemplateFolder() of the tested
// code differs: it already ends in a separator, and the tests append file names to it directly.
QString templateFolder(const TestHome& home)
{
    return home.dataDir() + QStringLiteral("/Template");
}

// Copies the delivered templates into the test's data home.
void installTemplates(const TestHome& home, const QStringList& names = {kA4, kDotMatrix})
{
    // mkpath succeeds when the folder is already there, so a test may have created it earlier.
    QDir().mkpath(templateFolder(home));
    for (const QString& name : names) {
        const QString source = deliveredTemplateFolder() + "/" + name + ".fr3";
        const QString target = templateFolder(home) + "/" + name + ".fr3";
        // QFile::copy does not overwrite, so installing the same template twice into one home ends
        // here. qFatal stops the whole program; a QVERIFY in a helper would only return from the
        // helper and let the test go on without its template.
        if (!QFile::copy(source, target))
            qFatal("cannot copy the template %s", qPrintable(source));
    }
}

// Replaces a file's content. WriteOnly truncates what was there, and a short write counts as a
// failure just like a file that cannot be opened. The file is closed when the function returns, so
// the tested code can read it straight afterwards.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// One guest row of tb_ReceiptDetail, apart from the receipt number, which insertReceipt adds. It
// is an aggregate filled by position in braces, so reordering the members would silently swap
// columns in the test data: all but the first are strings.
struct GuestLine
{
    // The printing position, counted from 1. It goes into the [index] column and decides the order
    // on paper, whatever the order of insertion.
    int index;
    QString years;
    QString name;
    QString phone;
    QString idCard;
    QString remark;
};

// The default guest lines. Besides the mixed order they contain an empty phone and an empty
// remark, so blank cells get printed too. Tests that take a part of the list get it in this entry
// order: mid(0, 2) gives the lines with index 3 and 1.
const QList<GuestLine> kThreeLines = {
    // Entered out of order: printing must follow [index], not the row id.
    {3, "儿童", "王乐乐", "", "110101201503071236", "儿童免床位"},
    {1, "成人", "王小明", "13812345678", "110101199003071234", "领队"},
    {2, "成人", "李丽", "13912345678", "110101199205081225", ""},
};

// Stores one receipt and its guest lines. Only the number, the status and the lines vary; the head
// counts stay at 3, 2 and 1 even when other lines, or none, are passed. The amounts agree with
// each other: 2 x 1280 + 1 x 640 = 3200, of which 3000 is the real total that the printing tests
// look for.
void insertReceipt(const QString& number, const QString& status = QStringLiteral("有效"),
                   const QList<GuestLine>& lines = kThreeLines)
{
    // Twenty-one values are bound and PrintTimes is written as a literal 0, so later counts start
    // from a known value. LastPrint is not in the column list and stays null, which is how the
    // tests recognise a receipt that was not printed.
    const bool inserted = ExecInsert(
        "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, StartDate, Bus, "
        "Grouptype, MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, "
        "AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, Creator, "
        "PrintTimes) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
        {status,
         number,
         "2024-05-18 09:32:10",
         "黄山三日游（含门票）",
         "2024-05-20 07:30:00",
         "人民广场东门",
         "散客随团",
         "王小明",
         "13812345678",
         "110101199003071234",
         3,
         2,
         1,
         1280,
         640,
         3200,
         3000,
         "叁仟元整",
         "现金、微信",
         "请提前15分钟到达集合地点，携带身份证原件。",
         "超级管理员"});
    if (!inserted)
        qFatal("cannot insert the receipt");
    for (const GuestLine& line : lines) {
        // The brackets around index are needed because INDEX is a keyword in SQL. The receipt
        // number links the line to its receipt; the row id follows the order of this loop and so
        // differs from the printing order for kThreeLines.
        if (!ExecInsert(
                "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, Phone, "
                "IDCard, Remark) values (?, ?, ?, ?, ?, ?, ?)",
                {line.index, number, line.years, line.name, line.phone, line.idCard, line.remark}))
            qFatal("cannot insert a guest line");
    }
}

// Reads one column of one receipt. The column name is put into the statement as text, since SQL
// cannot bind identifiers, while the number is bound. A failed query, no row and more than one row
// all give the marker text, which makes a comparison fail with a readable message.
QVariant receiptValue(const QString& number, const QString& column)
{
    DbQuery q;
    if (!GetQuery(q, "select " + column + " from tb_ReceiptMain where ReceiptNO = ?", {number}) ||
        q.rowCount() != 1)
        return QStringLiteral("<no row>");
    return q.value(0, 0);
}

// Relies on receiptValue, whose marker text converts to 0. A number without a row therefore reads
// like a receipt that was not printed; tests that need to tell the two apart have to look at
// another column.
int printTimes(const QString& number)
{
    return receiptValue(number, "PrintTimes").toInt();
}

// Encodes the picture in memory. JPEG is lossy, so a picture that went through here can be
// compared by its size but not by exact colours; a test that needs an exact colour uses a PNG file
// instead.
QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes into bytes through the pointer, so bytes has to be declared first and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

// A logo and a QR-code-like picture for the settings row.
void storePictures()
{
    // Both pictures are drawn here rather than loaded, so the tests need no picture files. The
    // inner blocks matter: leaving them destroys the QPainter and ends the painting before the
    // image is copied and encoded further down.
    QImage logo(240, 240, QImage::Format_RGB32);
    logo.fill(Qt::white);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1E, 0x6F, 0xB8));
        p.setPen(Qt::NoPen);
        p.drawEllipse(10, 10, 220, 220);
        p.setPen(Qt::white);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(120);
        font.setBold(true);
        p.setFont(font);
        p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("旅"));
    }
    QImage code(210, 210, QImage::Format_RGB32);
    code.fill(Qt::white);
    {
        QPainter p(&code);
        // A constant seed gives the same pattern in each run. Bit 16 is taken because the low bits
        // of such a generator hardly vary: odd times odd plus odd is even, even times odd plus odd
        // is odd, so bit 0 would merely alternate. With 21 cells of 10 pixels the pattern fills
        // the 210-pixel picture.
        quint32 seed = 12345;
        for (int y = 0; y < 21; ++y) {
            for (int x = 0; x < 21; ++x) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) & 1)
                    p.fillRect(x * 10, y * 10, 10, 10, Qt::black);
            }
        }
        // The corner marks are painted last, over the random cells. Each is 7 cells wide: a black
        // square of 70 pixels, a white one of 50 and a black one of 30, set in by 10 each time.
        // The offset 140 is 210 - 70, which puts the mark against the far edge.
        for (QPoint corner : {QPoint(0, 0), QPoint(140, 0), QPoint(0, 140)}) {
            p.fillRect(QRect(corner, QSize(70, 70)), Qt::black);
            p.fillRect(QRect(corner + QPoint(10, 10), QSize(50, 50)), Qt::white);
            p.fillRect(QRect(corner + QPoint(20, 20), QSize(30, 30)), Qt::black);
        }
    }
    // The column name is used twice, as the column and as the named placeholder that the blob is
    // bound to, so the two cannot get out of step. The statement has no condition and so changes
    // every row of tb_Setting.
    for (const auto& [column, image] :
         {std::pair{QStringLiteral("Logo"), logo}, std::pair{QStringLiteral("QRCode"), code}}) {
        // A named, non-const array is needed because QBuffer takes a pointer to it and reads from
        // it while the update runs.
        QByteArray bytes = jpeg(image);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (!ExecUpdateBlob("update tb_Setting set " + column + "=:" + column, column, &buffer))
            qFatal("cannot store a picture");
    }
}

// Hooks of the printing units, restored when the test ends.
class PrintHooks
{
public:
    // Sets the global provider and preview handler. Both lambdas hold this, so the object must
    // stay where it is while they are set, and two objects at the same time would overwrite each
    // other's handlers. Tests create it as a local variable, before the first PrintReceipt, and
    // may replace a single handler afterwards.
    explicit PrintHooks(const QString& folder) : m_folder(folder)
    {
        // Setting noPrinter makes the provider return null, which is how a test presents a machine
        // without a printer. The flag is read at each request, so it may be set after
        // construction.
        SetPrinterProvider([this]() -> std::unique_ptr<QPrinter> {
            if (noPrinter)
                return nullptr;
            return pdfPrinter();
        });
        // Called in place of showing the preview to a user. The report and the warning label are
        // copied before onPreview runs, so the captured state is what the preview opened with, and
        // clicks made by a test do not change it. The copies are needed because tests look at them
        // after PrintReceipt has returned.
        SetPreviewHandler([this](TfrmPreview& preview) {
            ++previews;
            lastPrepared = preview.report().prepared();
            // isVisibleTo asks whether the label would show if the preview were shown. isVisible
            // would be false here whenever the window itself has not been shown, and warnings
            // would go unnoticed.
            lastWarningLabel =
                preview.lblWarning->isVisibleTo(&preview) ? preview.lblWarning->text() : QString();
            lastWarningFormat = preview.lblWarning->textFormat();
            if (onPreview)
                onPreview(preview);
        });
    }
    // An empty function takes each handler away again, so that no handler is left holding a
    // pointer to a destroyed object. The print dialog handler is cleared too, although it is the
    // tests that set it.
    ~PrintHooks()
    {
        SetPrinterProvider({});
        SetPreviewHandler({});
        SetPrintDialogHandler({});
    }

    // Makes a printer that writes job1.pdf, job2.pdf and so on into the folder. The name is listed
    // as soon as the printer is made, not when something has been printed. An empty list therefore
    // proves more than a missing file: no printer was even asked for.
    std::unique_ptr<QPrinter> pdfPrinter()
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        const QString file = m_folder + QStringLiteral("/job%1.pdf").arg(files.size() + 1);
        printer->setOutputFileName(file);
        files << file;
        return printer;
    }

    // Read by the provider at each request; true makes it answer with no printer.
    bool noPrinter = false;
    // Counts the previews opened. Refused receipts are expected to leave it at 0.
    int previews = 0;
    // Empty until a preview has opened. Tests dereference it only after a successful PrintReceipt
    // in preview mode; direct printing does not fill it and leaves the last preview's report in
    // place.
    std::optional<PreparedReport> lastPrepared;
    // The label's text as the preview opened, or an empty string when the label was hidden.
    QString lastWarningLabel;
    Qt::TextFormat lastWarningFormat = Qt::AutoText;
    // Runs inside PrintReceipt while the preview object exists, so this is where a test clicks
    // buttons or reads the window. Values needed later have to be stored in variables declared
    // outside, and those must live at least as long as the PrintReceipt call.
    std::function<void(TfrmPreview&)> onPreview;
    // The job files in the order in which the printers were requested; files.first() belongs to
    // the first job.
    QStringList files;

private:
    QString m_folder;
};

// Lists the texts of one band and row on one page as "name=text", in the order of the page's
// items. An empty list means that nothing was printed there, which is how tests check a hidden
// object or a row that must not exist.
QStringList texts(const PreparedPage& page, BandType band, int row)
{
    QStringList found;
    for (const PreparedItem& item : page.items) {
        if (item.kind == ObjectKind::Text && item.band == band && item.row == row)
            found << item.object.name + "=" + item.text;
    }
    return found;
}

// Finds the first match across the pages. The default row -1 is not a wildcard: it matches items
// that belong to no master row, so an object of a MasterData band is found only with its row
// number, counted from 0. The pointer leads into the report, which must outlive it; a temporary
// report would leave it dangling.
const PreparedItem* itemNamed(const PreparedReport& report, const QString& name, int row = -1)
{
    for (const PreparedPage& page : report.pages) {
        for (const PreparedItem& item : page.items) {
            if (item.object.name == name && item.row == row)
                return &item;
        }
    }
    return nullptr;
}

// A missing item comes back as a marker with its name instead of a null pointer, so a comparison
// fails with a message that says which object was not printed.
QString textOf(const PreparedReport& report, const QString& name, int row = -1)
{
    const PreparedItem* item = itemNamed(report, name, row);
    return item ? item->text : QStringLiteral("<missing %1>").arg(name);
}

// Fills in what the layout tests need; the other attributes keep the defaults of ReportObject. The
// position is in millimetres and relative to the band, so a prepared item stands at margin plus
// band top plus this offset.
ReportObject textObject(const QString& name, double x, double y, double w, double h,
                        const QString& text)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = name;
    o.x = x;
    o.y = y;
    o.width = w;
    o.height = h;
    o.text = text;
    return o;
}

// Builds a band from its objects. The objects come by value and are moved in, so callers can pass
// a braced list or keep their own copy to compare with. The dataset is only given for MasterData
// bands, whose rows it supplies.
ReportBand band(BandType type, double height, std::vector<ReportObject> objects,
                const QString& dataset = QString())
{
    ReportBand b;
    b.type = type;
    b.height = height;
    b.dataset = dataset;
    b.objects = std::move(objects);
    return b;
}

// Runs pdftotext and returns what it prints. The options in extra go before the file name, and "-"
// sends the result to standard output instead of a file. Without the tool the result is empty,
// like that of a PDF without text, so callers check for the tool first.
QString pdfText(const QString& path, const QStringList& extra = {})
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, extra + QStringList{path, QStringLiteral("-")});
    // Allows 60 seconds, in the milliseconds that QProcess expects; the output is read only after
    // the tool has ended, so it is complete.
    process.waitForFinished(60000);
    // Qt names some CJK glyphs by their Kangxi radical (⾝ for 身) in the PDF's text
    // map; compatibility normalisation gives the ordinary characters back.
    return QString::fromUtf8(process.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC);
}

// Skips the test, rather than letting it pass unchecked, where poppler is missing.
#define REQUIRE_PDFTOTEXT() REQUIRE_PROGRAM("pdftotext")
// A macro, because leaving the test has to happen in the test function itself. Checks placed above
// it have already run by then, so the ones that need no poppler belong before it.
#define REQUIRE_PDFINFO() REQUIRE_PROGRAM("pdfinfo")

// The page count by poppler; -1 when pdfinfo is not installed.
int pdfPages(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty())
        return -1;
    QProcess process;
    process.start(tool, {path});
    process.waitForFinished(60000);
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    // Takes the number from the "Pages:" line of the tool's report. If the line is missing, for
    // instance because the file could not be read, the result is 0, which differs from the -1 for
    // a missing tool and from any real count.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The first page's size in millimetres by poppler; empty when pdfinfo is missing.
QSizeF pdfPageSize(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {path});
    process.waitForFinished(60000);
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    // An unreadable file gives -1 by -1. The empty result above holds the same values, since that
    // is what a default QSizeF contains, so either failure lies far outside the half-millimetre
    // tolerance of the callers.
    if (!match.hasMatch())
        return QSizeF(-1, -1);
    // PDF sizes are in points, 72 to the inch of 25.4 mm. A4 is reported as 595.28 points wide:
    // 595.28 x 25.4 / 72 = 210 mm.
    const double mmPerPoint = 25.4 / 72;
    return QSizeF(match.captured(1).toDouble() * mmPerPoint,
                  match.captured(2).toDouble() * mmPerPoint);
}

// A template of one title line and the guest names, on the given paper.
QByteArray pageTemplate(double width, double height, bool landscape)
{
    // Width and height are those of the sheet held upright; landscape swaps them in the layout, so
    // 148 x 210 with landscape prints 210 x 148. The four margins are 5 mm, and the page setup
    // test expects to see that number in the dialog.
    return QStringLiteral("<Report name=\"纸张\"><Page width=\"%1\" height=\"%2\" orientation=\"%3\" "
                          "marginLeft=\"5\" marginTop=\"5\" marginRight=\"5\" marginBottom=\"5\"/>"
                          "<Band type=\"ReportTitle\" height=\"8\"><Text name=\"txtNo\" width=\"60\" "
                          "height=\"8\">[d.mReceiptNo]</Text></Band><Band type=\"MasterData\" "
                          "dataset=\"d\" height=\"6\"><Text name=\"rowName\" width=\"40\" "
                          "height=\"6\">[d.Name]</Text></Band></Report>")
        .arg(width)
        .arg(height)
        .arg(landscape ? "landscape" : "portrait")
        .toUtf8();
}

// The page settings of Qt's print dialog ("Properties"), as shown.
bool isPageSettings(QWidget* w)
{
    // Print dialogs are ruled out first because findChild searches through all levels: once the
    // settings window exists below the print dialog, the combo box would be found from there as
    // well, and the wrong window would be answered.
    return qobject_cast<QDialog*>(w) && !qobject_cast<QPrintDialog*>(w) &&
           w->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
}

// Looks for the button box among the dialog's direct children first, because a box further down
// may belong to a nested dialog; only if there is none does it search deeper. QVERIFY returns from
// this helper alone, so the calling test goes on and has to notice the unanswered dialog through
// its own checks.
void clickOk(QWidget* dialog)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!buttons)
        buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// Chooses a standard paper in the page settings, as from the list.
bool choosePaper(QWidget* settings, QPageSize::PageSizeId id)
{
    // Compares the QPageSize stored with each entry rather than its text, which depends on the
    // language. Entries whose data is no page size are passed over. The result is false when the
    // list does not offer the paper, and callers verify it.
    auto* combo = settings->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        if (data.canConvert<QPageSize>() && data.value<QPageSize>().id() == id) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Describes the paper a dialog shows. A standard paper is named by its key, such as "A4", which
// does not change with the language. Otherwise the two size fields are read in the dialog's
// current unit, giving for example "custom 241x93".
QString shownPaperName(QWidget* settings)
{
    const auto* combo = settings->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    const QVariant data = combo->currentData();
    if (data.canConvert<QPageSize>() && data.value<QPageSize>().isValid())
        return data.value<QPageSize>().key();
    const auto* w = settings->findChild<QDoubleSpinBox*>(QStringLiteral("pageWidth"));
    const auto* h = settings->findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
    return QStringLiteral("custom %1x%2").arg(w->value()).arg(h->value());
}

// The names are both the object names of the radio buttons and the words the tests compare with.
// An empty string means that neither button was found checked.
QString shownOrientation(QWidget* settings)
{
    for (const char* name : {"portrait", "landscape"}) {
        const auto* radio = settings->findChild<QRadioButton*>(QString::fromLatin1(name));
        if (radio && radio->isChecked())
            return QString::fromLatin1(name);
    }
    return {};
}

} // namespace

// Each private slot is one test. A slot with a twin ending in _data runs once per row of that
// twin, with the columns read by QFETCH under the same names and types. The tests share no state
// of their own: each builds its template, home and hooks as local variables.
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        // Qt Test calls this after each test function, and after each data row too, even when a
        // failed check has left the function early. Globals set by logging in, as the
        // save-and-print test does, therefore need no care in the test itself.
        CurrentUser = TUser{};
    }

    // ---------------------------------------------------------------- template format

    void roundTripOfEveryAttribute()
    {
        // Gives the attributes values that are easy to lose on the way through XML: blanks at both
        // ends, a line break, quotes and markup characters in the text, a negative offset,
        // fractions, a half-transparent fill and a padding of zero. An attribute added to the
        // model belongs in here as well, or nothing checks that it is written and read.
        ReportTemplate t;
        t.name = "测试 & <模板>";
        t.page = {241, 93, true, 1.5, 2.25, 3, 4};
        ReportObject text = textObject("txt", 1.25, -2, 30, 8, "  [d.Name] & <b> \"q\"\n第二行 ");
        text.fontFamily = "Noto Serif CJK SC";
        text.fontSize = 12.5;
        text.bold = text.italic = text.underline = true;
        text.color = QColor("#123456");
        text.align = HAlign::Justify;
        text.valign = VAlign::Bottom;
        text.wordWrap = text.vertical = text.autoShrink = true;
        text.padding = 0;
        text.numberFormat = "¥#,##0.00";
        text.dateFormat = "yyyy年MM月dd日";
        text.showIf = "[d.Name]";
        text.frame = FrameLeft | FrameBottom;
        text.lineWidth = 0.35;
        text.lineColor = QColor("#FF0000");
        text.lineStyle = LineStyle::Dot;
        text.fill = QColor(0, 0, 255, 128);
        ReportObject picture;
        picture.kind = ObjectKind::Picture;
        picture.name = "pic";
        picture.x = 5;
        picture.width = 20;
        picture.height = 10;
        picture.source = "[s.Logo]";
        picture.stretch = true;
        picture.frame = FrameAll;
        // A picture comes either from a field or from a file. The copy drops the source and names
        // a file, so that both kinds make the trip.
        ReportObject fromFile = picture;
        fromFile.source.clear();
        fromFile.file = "stamp.png";
        // A line may run to the left: its width of -5 is kept as it is. Other shapes may not, as
        // the "negative size" row of the damaged templates shows for a Rect.
        ReportObject line;
        line.kind = ObjectKind::Line;
        line.x = 10;
        line.y = 4;
        line.width = -5;
        line.height = 7;
        line.lineStyle = LineStyle::Dash;
        ReportObject rect;
        rect.kind = ObjectKind::Rect;
        rect.width = 3;
        rect.height = 4;
        rect.lineWidth = 0;
        rect.fill = QColor("#EEEEEE");
        t.bands.push_back(band(BandType::ReportTitle, 20, {text, picture, fromFile, line, rect}));
        t.bands.push_back(band(BandType::MasterData, 5.5, {textObject("", 0, 0, 1, 1, "")}, "d"));
        t.bands.push_back(band(BandType::Overlay, 0, {}));
        t.bands.push_back(band(BandType::ContinuationHeader, 7, {textObject("c", 0, 0, 9, 7, "续")}));

        // Three things are compared: the reader knows everything the writer produces, since there
        // is no warning; the model comes back equal; and a second writing gives the same bytes.
        // The last one would show up differences that the model's comparison does not see.
        const QByteArray xml = WriteTemplate(t);
        ReportTemplate back;
        QString error;
        QStringList warnings;
        QVERIFY2(ReadTemplate(xml, back, &error, &warnings), qPrintable(error));
        QCOMPARE(warnings, QStringList());
        QVERIFY(back == t);
        // Written once more, nothing changes.
        QCOMPARE(WriteTemplate(back), xml);
    }

    // One row per delivered file; a further delivered template needs a row here to be checked.
    void deliveredTemplatesReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("A4") << kA4;
        QTest::newRow("dot matrix") << kDotMatrix;
    }
    // Reads each delivered file without a warning and expects its name to equal the file name,
    // then sends it through text and through a file. The form has to survive both ways unchanged,
    // because saving it again must not alter what it prints.
    void deliveredTemplatesReadBackUnchanged()
    {
        QFETCH(QString, name);
        ReportTemplate t;
        QString error;
        QStringList warnings;
        QVERIFY2(
            LoadTemplateFile(deliveredTemplateFolder() + "/" + name + ".fr3", t, &error, &warnings),
            qPrintable(error));
        QCOMPARE(warnings, QStringList());
        QCOMPARE(t.name, name);
        // The band is checked before it is used on the next line. band() returns a pointer, and
        // QVERIFY leaves the test when it is null.
        QVERIFY(t.band(BandType::MasterData));
        QCOMPARE(t.band(BandType::MasterData)->dataset, QStringLiteral("d"));
        ReportTemplate back;
        QVERIFY(ReadTemplate(WriteTemplate(t), back, &error));
        QVERIFY(back == t);

        // The copy goes to a temporary folder, so the delivered file in the source tree is only
        // read.
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.fr3");
        QVERIFY(SaveTemplateFile(path, t, &error));
        ReportTemplate saved;
        QVERIFY(LoadTemplateFile(path, saved, &error));
        QVERIFY(saved == t);
    }

    // Each row is a file content together with a piece of the message it must lead to. The piece
    // is kept short, so the wording around it may change, but it has to name the actual trouble,
    // such as the bad value or the unknown element.
    void damagedTemplateIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // part of the message
        QTest::newRow("empty") << QByteArray() << "文件为空";
        // The length is given because the content begins with a zero byte. Without it the array
        // would end there and be empty, and the row would test the same as the one before. The 12
        // counts two control bytes and ten characters.
        QTest::newRow("not xml") << QByteArray("\x00\x01PK garbage", 12) << "第 1 行";
        QTest::newRow("truncated")
            << QByteArray("<Report version=\"1\"><Band type=\"MasterData\" height=\"5\">")
            << "第 1 行";
        QTest::newRow("wrong root") << QByteArray("<TfrxReport/>") << "<Report>";
        // The format version in these templates is 1; a file that claims a higher one is refused
        // instead of being read in part.
        QTest::newRow("newer version") << QByteArray("<Report version=\"2\"/>") << "版本";
        QTest::newRow("bad number")
            << QByteArray("<Report><Band type=\"PageHeader\" height=\"5\"><Text x=\"abc\"/></Band>"
                          "</Report>")
            << "“abc” 不是数字";
        QTest::newRow("negative size")
            << QByteArray("<Report><Band type=\"PageHeader\" height=\"5\"><Rect width=\"-3\"/>"
                          "</Band></Report>")
            << "超出范围";
        QTest::newRow("unknown band type")
            << QByteArray("<Report><Band type=\"DetailHeader\" height=\"5\"/></Report>")
            << "DetailHeader";
        // An unknown element inside a band is an error, while an unknown element below the root,
        // the page or an object only gives a warning, as unknownContentIsKeptThroughASave shows.
        QTest::newRow("unknown object")
            << QByteArray("<Report><Band type=\"PageHeader\" height=\"5\"><Script/></Band>"
                          "</Report>")
            << "<Script>";
        QTest::newRow("two title bands")
            << QByteArray("<Report><Band type=\"ReportTitle\" height=\"5\"/>"
                          "<Band type=\"ReportTitle\" height=\"5\"/></Report>")
            << "只能出现一次";
        // The left and right margins add up to 30 + 30 = 60 mm on a sheet of 50 mm, which leaves
        // no room to print. Each value alone would be acceptable, so the check has to look at the
        // sum.
        QTest::newRow("margins wider than paper")
            << QByteArray("<Report><Page width=\"50\" height=\"50\" marginLeft=\"30\" "
                          "marginRight=\"30\"/></Report>")
            << "页边距";
        // A document type declaration is refused as such, before entities could be expanded, even
        // though the report itself would be valid.
        QTest::newRow("entity declarations")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE Report [<!ENTITY a \"aaaa\">]>"
                          "<Report/>")
            << "DTD";
        QTest::newRow("element inside a text")
            << QByteArray("<Report><Band type=\"PageHeader\" height=\"5\"><Text>a<b/></Text>"
                          "</Band></Report>")
            << "第 1 行";
        QTest::newRow("bad colour")
            << QByteArray("<Report><Band type=\"PageHeader\" height=\"5\"><Text color=\"#zz\"/>"
                          "</Band></Report>")
            << "不是颜色";
    }
    // Tests the same content twice: first directly in the reader, then as the only template of a
    // home, through both ways of printing. The second half makes sure that the reader's message
    // reaches the user together with the file's name.
    void damagedTemplateIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        ReportTemplate t;
        QString error;
        QVERIFY(!ReadTemplate(content, t, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Each message starts with the place in the file, "第 … 行", and that holds for the empty
        // file too.
        QVERIFY2(error.startsWith(QStringLiteral("第 ")), qPrintable(error));

        // Printing through such a file names the file and prints nothing.
        TestHome home;
        QDir().mkpath(templateFolder(home));
        const QString path = templateFolder(home) + "/坏模板.fr3";
        writeFile(path, content);
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(!PrintReceipt("R1", false));
        QVERIFY(!PrintReceipt("R1", true));
        // One message for direct printing and one for the preview. The zeros below show that the
        // template is read before a printer is asked for, a preview opened or the receipt counted.
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.errors(), 2);
        QVERIFY(dialogs.lastText().contains(QStringLiteral("坏模板.fr3")));
        QVERIFY(dialogs.lastText().contains(reason));
        QCOMPARE(hooks.previews, 0);
        QCOMPARE(hooks.files.size(), 0);
        QCOMPARE(printTimes("R1"), 0);
    }

    // What the reader does not know is listed, kept in the model and written back
    // where it stood; what it cannot keep is named as lost.
    void unknownContentIsKeptThroughASave()
    {
        // Puts an unknown attribute, element or comment at each level: before and after the root,
        // in the report, the page, a band and an object. The only content that cannot be kept is
        // the comment inside a text and the loose word between the bands, because the model has no
        // place for them.
        const QByteArray xml =
            "<?xml version=\"1.0\"?>\n<!--lead--><?app x?>"
            "<Report colour=\"x\" xmlns:e=\"urn:e\" e:v=\"1\">"
            "<!--page--><Page width=\"100\" height=\"80\" tray=\"2\"><Feed/><!--in page--></Page>"
            "<Extra a=\"&lt;\"><Inner>t &amp; u</Inner></Extra>"
            "<Band type=\"PageHeader\" height=\"5\" keep=\"1\"><!--obj-->"
            "<Text sise=\"9\" x=\"3\">a<!--lost one-->b</Text>"
            "<Rect width=\"2\" height=\"2\"><Hint/></Rect><!--band end--></Band>"
            "stray<!--report end--></Report><!--after-->";
        ReportTemplate t;
        QString error;
        QStringList warnings;
        QStringList lost;
        QVERIFY2(ReadTemplate(xml, t, &error, &warnings, &lost), qPrintable(error));
        // The warnings are joined into one text, so the test asks whether a name is mentioned at
        // all and not in which entry or order.
        const QString listed = warnings.join('|');
        for (const char* name : {"colour", "e:v", "tray", "<Feed>", "<Extra>", "keep", "sise",
                                 "<Hint>"})
            QVERIFY2(listed.contains(QString::fromUtf8(name)), qPrintable(listed));
        // The list of lost content is separate from the warnings, so a caller can tell what saving
        // would drop from what is merely unknown.
        QCOMPARE(lost.size(), 2);
        QVERIFY(lost.at(0).contains("lost one"));
        QVERIFY(lost.at(1).contains("stray"));
        // The model reads as before.
        QCOMPARE(t.page.width, 100.0);
        // The known attribute x takes effect next to the unknown "sise". The misspelt one is not
        // taken for a font size, so the size stays at its default of 10 in the next check, and the
        // text closes up to "ab" around the lost comment.
        QCOMPARE(t.bands.at(0).objects.at(0).x, 3.0);
        QCOMPARE(t.bands.at(0).objects.at(0).fontSize, 10.0);
        QCOMPARE(t.bands.at(0).objects.at(0).text, QStringLiteral("ab"));

        const QString written = QString::fromUtf8(WriteTemplate(t));
        // Checks presence and order in one go. A marker that is missing gives -1, which is not
        // greater than the start value; one that is found must stand behind the one before it.
        // Since indexOf returns the first place, each marker has to occur just once in the text.
        int at = -1;
        for (const char* marker :
             {"<!--lead-->", "<?app x?>", "colour=\"x\"", "xmlns:e=\"urn:e\"", "e:v=\"1\"",
              "<!--page-->", "tray=\"2\"", "<Feed/>", "<!--in page-->", "<Extra a=\"&lt;\">",
              "<Inner>t &amp; u</Inner>", "keep=\"1\"", "<!--obj-->", "sise=\"9\"", "<Hint/>",
              "<!--band end-->", "<!--report end-->", "<!--after-->"}) {
            const int found = int(written.indexOf(QString::fromUtf8(marker)));
            QVERIFY2(found > at, qPrintable(QString::fromUtf8(marker) + "\n" + written));
            at = found;
        }
        QVERIFY(!written.contains("lost one"));
        // Read again, the same template, and written again, the same text.
        ReportTemplate back;
        // On the second reading nothing may be lost any more, since the first writing has already
        // left those parts out. From then on, saving and reading again changes nothing.
        QStringList lostAgain;
        QVERIFY(ReadTemplate(written.toUtf8(), back, &error, nullptr, &lostAgain));
        QCOMPARE(back, t);
        QCOMPARE(lostAgain, QStringList());
        QCOMPARE(QString::fromUtf8(WriteTemplate(back)), written);
    }

    // ---------------------------------------------------------------- expressions

    void expressionsResolve_data()
    {
        // Each row gives a text with the formats of its object, the printed result and, where the
        // reference is wrong, the part the warning must contain. The expressions read the two
        // datasets set up in the test below.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning"); // empty: none expected

        QTest::newRow("literal") << "收据"
                                 << ""
                                 << ""
                                 << "收据"
                                 << "";
        QTest::newRow("field") << "抬头：[s.Title]"
                               << ""
                               << ""
                               << "抬头：旅行社收据"
                               << "";
        QTest::newRow("case of names") << "[S.tItLe]"
                                       << ""
                                       << ""
                                       << "旅行社收据"
                                       << "";
        QTest::newRow("blanks inside") << "[ d . Name ]"
                                       << ""
                                       << ""
                                       << "王小明"
                                       << "";
        // A doubled bracket stands for a literal one: "[[s.Title]" prints "[s.Title]", with the
        // closing bracket as ordinary text, and nothing is looked up.
        QTest::newRow("escaped bracket") << "[[s.Title]"
                                         << ""
                                         << ""
                                         << "[s.Title]"
                                         << "";
        // An opening bracket without its partner is ordinary text as well, and gives no warning.
        QTest::newRow("unclosed") << "a [s.Title"
                                  << ""
                                  << ""
                                  << "a [s.Title"
                                  << "";
        // An unknown name prints as nothing while the text around it stays, so "x[d.Nope]y"
        // becomes "xy". The warning quotes the reference as it was written.
        QTest::newRow("unknown field") << "x[d.Nope]y"
                                       << ""
                                       << ""
                                       << "xy"
                                       << "[d.Nope]";
        QTest::newRow("unknown dataset") << "[q.Title]"
                                         << ""
                                         << ""
                                         << ""
                                         << "[q.Title]";
        QTest::newRow("unknown reference") << "[Title]"
                                           << ""
                                           << ""
                                           << ""
                                           << "[Title]";
        QTest::newRow("no code runs") << "[d.Name; drop table x]"
                                      << ""
                                      << ""
                                      << ""
                                      << "[d.Name; drop table x]";
        // The value itself contains "[s.Title]". Replacement runs once over the template's text
        // and not over what was put in, so what a user types into a remark cannot act as an
        // expression.
        QTest::newRow("value is not re-read") << "[d.Remark]"
                                              << ""
                                              << ""
                                              << "见[s.Title]说明"
                                              << "";
        // An empty field prints as nothing. That is an ordinary case and gives no warning, unlike
        // an unknown field, which prints the same.
        QTest::newRow("null") << "<[d.Empty]>"
                              << ""
                              << ""
                              << "<>"
                              << "";
        // Binary content has no text form, so it prints nothing instead of stray characters.
        QTest::newRow("blob") << "<[s.Logo]>"
                              << ""
                              << ""
                              << "<>"
                              << "";
        QTest::newRow("integer") << "[d.Count]"
                                 << ""
                                 << ""
                                 << "3"
                                 << "";
        QTest::newRow("real") << "[d.Price]"
                              << ""
                              << ""
                              << "1280.5"
                              << "";
        QTest::newRow("number format") << "[d.Price]"
                                       << "¥#,##0.00"
                                       << ""
                                       << "¥1,280.50"
                                       << "";
        // The database may hold amounts as text, so a text that reads as a number is formatted
        // like one: "99" becomes "99.0元". A text that is no number stays as it is, as the next row
        // shows.
        QTest::newRow("number format on text") << "[d.PriceText]"
                                               << "0.0元"
                                               << ""
                                               << "99.0元"
                                               << "";
        QTest::newRow("number format skips words") << "[d.Name]"
                                                   << "0.00"
                                                   << ""
                                                   << "王小明"
                                                   << "";
        QTest::newRow("date format") << "[d.Start]"
                                     << ""
                                     << "yyyy年M月d日 HH:mm"
                                     << "2024年5月20日 07:30"
                                     << "";
        QTest::newRow("date format on a date") << "[d.Day]"
                                               << ""
                                               << "dd/MM"
                                               << "20/05"
                                               << "";
        // Date and time come from the options' clock and have default formats when the object sets
        // none. [Line] counts from 1 although the row index starts at 0, so the first row prints
        // "#1".
        QTest::newRow("builtins") << "[Date] [Time] [Page]/[TotalPages] #[Line]"
                                  << ""
                                  << ""
                                  << "2024-05-18 09:30:00 1/1 #1"
                                  << "";
        QTest::newRow("builtin date format") << "[Date]"
                                             << ""
                                             << "yyyy.MM.dd"
                                             << "2024.05.18"
                                             << "";
    }
    // Puts the text into a one-row MasterData band, because the d fields need a current row to
    // read from. The result is then found at row 0.
    void expressionsResolve()
    {
        QFETCH(QString, text);
        QFETCH(QString, numberFormat);
        QFETCH(QString, dateFormat);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        ReportTemplate t;
        ReportObject o = textObject("txt", 0, 0, 100, 10, text);
        o.numberFormat = numberFormat;
        o.dateFormat = dateFormat;
        t.bands.push_back(band(BandType::MasterData, 10, {o}, "d"));
        // The s dataset stands for values read in any band, d for the rows of the band. Their
        // fields cover the kinds a value can have: text, binary, null, integer, real, a number
        // held as text, and dates with and without a time.
        const std::vector<ReportDataset> data = {
            ReportDataset("s", {"Title", "Logo"}, {{"旅行社收据", QByteArray("\xFF\xD8jpeg")}}),
            ReportDataset(
                "d", {"Name", "Remark", "Empty", "Count", "Price", "PriceText", "Start", "Day"},
                {{"王小明", "见[s.Title]说明", QVariant(), 3, 1280.5, "99", "2024-05-20 07:30:00",
                  "2024-05-20"}}),
        };
        PrepareOptions options;
        // Without a given time the builtin rows would print the moment of the run and could not be
        // compared.
        options.now = QDateTime(QDate(2024, 5, 18), QTime(9, 30));
        const PreparedReport prepared = PrepareReport(t, data, options);
        QCOMPARE(textOf(prepared, "txt", 0), expected);
        if (warning.isEmpty()) {
            QCOMPARE(prepared.warnings, QStringList());
        } else {
            // One mistake leads to one warning, which names the object as well as the expression;
            // without the object's name it would be hard to find in a large form.
            QCOMPARE(prepared.warnings.size(), 1);
            QVERIFY2(prepared.warnings.first().contains(warning),
                     qPrintable(prepared.warnings.first()));
            QVERIFY(prepared.warnings.first().contains("txt"));
        }
    }

    // The format's digits work like a mask: 0 prints a digit in any case, # only where it is
    // needed, and the text around them is kept as prefix and suffix.
    void numberFormats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two places") << 3000.0 << "0.00"
                                    << "3000.00";
        QTest::newRow("thousands") << 1234567.5 << "#,##0.00"
                                   << "1,234,567.50";
        // Unused # places vanish, and with them the decimal point: 2.5 in "0.##" prints "2.5", and
        // 2.0 in the next row just "2".
        QTest::newRow("optional places") << 2.5 << "0.##"
                                         << "2.5";
        QTest::newRow("no places left") << 2.0 << "0.##"
                                        << "2";
        QTest::newRow("rounding") << 2.675 << "0.0"
                                  << "2.7";
        QTest::newRow("leading digit optional") << 0.5 << "#.##"
                                                << ".5";
        // The minus sign stands between the prefix and the digits, and it does not count as a
        // digit for the grouping: -1200 gives "¥-1,200".
        QTest::newRow("negative") << -1200.0 << "¥#,##0"
                                  << "¥-1,200";
        // The sign is decided after rounding. -0.001 rounds to zero at two places and must not
        // print as "-0.00".
        QTest::newRow("negative rounds to zero") << -0.001 << "0.00"
                                                 << "0.00";
        QTest::newRow("prefix and suffix") << 88.0 << "共 0 元"
                                           << "共 88 元";
        QTest::newRow("small with thousands") << 999.0 << "#,##0"
                                              << "999";
    }
    void numberFormats()
    {
        QFETCH(double, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(FormatNumber(value, format), expected);
    }

    void showIfHidesAnObjectWhenItsExpressionIsEmpty()
    {
        // The middle row has no name, so its number is hidden, but the row still exists and
        // counts: the third row prints "num=3", not 2. Numbering follows the rows and not what was
        // printed.
        ReportTemplate t;
        ReportObject number = textObject("num", 0, 0, 10, 5, "[Line]");
        number.showIf = "[d.Name]";
        t.bands.push_back(band(BandType::MasterData, 5, {number}, "d"));
        const PreparedReport prepared =
            PrepareReport(t, {ReportDataset("d", {"Name"}, {{"甲"}, {QVariant()}, {"丙"}})});
        QCOMPARE(texts(prepared.pages.at(0), BandType::MasterData, 0), QStringList{"num=1"});
        QCOMPARE(texts(prepared.pages.at(0), BandType::MasterData, 1), QStringList());
        QCOMPARE(texts(prepared.pages.at(0), BandType::MasterData, 2), QStringList{"num=3"});
    }

    // Calculations in brackets: arithmetic, comparisons, IIF, text functions and the
    // aggregates over the master rows, in a text of the summary band.
    void expressionsCalculate_data()
    {
        // The texts stand in the summary band, after the last row. A plain field there reads that
        // last row, with count 3 and price 0.1, while aggregates go over the three rows.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning"); // empty: none expected

        // Rows: 甲 2 × 100.5, (no name) 1 × 30, 丙 3 × 0.1.
        QTest::newRow("precedence") << "[1 + 2 * 3 - (4 - 2) / 4]" << "" << "6.5" << "";
        // The sign belongs to the field: -3 x 2 = -6.
        QTest::newRow("unary minus") << "[-d.Count * 2]" << "" << "-6" << "";
        QTest::newRow("fields of the row the band reads") << "[d.Count * d.Price]" << "" << "0.3"
                                                         << "";
        // In plain binary arithmetic the sum would show as 0.30000000000000004. The result has to
        // come out the way a person would add amounts.
        QTest::newRow("money stays money") << "[0.1 + 0.2]" << "" << "0.3" << "";
        QTest::newRow("number format of a result") << "[d.Count * 1000]" << "¥#,##0.00"
                                                   << "¥3,000.00" << "";
        // The prices are 100.5 as text, 30 as an integer and 0.1 as a real; the sum 130.6 shows
        // that they are added as numbers whatever their type.
        QTest::newRow("sum of a column") << "[SUM(d.Price)]" << "" << "130.6" << "";
        // The product is formed in each row and then added: 2 x 100.5 + 1 x 30 + 3 x 0.1 = 231.3.
        // Multiplying the sums instead would give 6 x 130.6.
        QTest::newRow("sum of a product") << "共 [SUM(d.Count * d.Price)] 元" << "0.00"
                                          << "共 231.30 元" << "";
        QTest::newRow("count of rows") << "[COUNT()]" << "" << "3" << "";
        // With an argument, COUNT takes only rows where the value is not empty. One of the three
        // rows has no name, which gives 2, while COUNT() above gives 3.
        QTest::newRow("guest count: rows with a name") << "[COUNT(d.Name)] 人" << "" << "2 人"
                                                        << "";
        QTest::newRow("average, least, greatest") << "[AVG(d.Count)] [MIN(d.Price)] [MAX(d.Price)]"
                                                  << "" << "2 0.1 100.5" << "";
        QTest::newRow("IIF with a comparison") << "[IIF(SUM(d.Count) >= 6, '团队', '散客')]" << ""
                                               << "团队" << "";
        // "and" binds more tightly than "or". The left side is true, since 3 > 2 and the name is
        // not empty, so the false comparison after "or" does not matter.
        QTest::newRow("and, or, not") << "[IIF(d.Count > 2 and not (d.Name = '') or 1 = 0, 'y', 'n')]"
                                      << "" << "y" << "";
        // Compared by character code, 丙 (U+4E19) comes after 丁 (U+4E01), so the condition is false
        // and "b" is printed. An order by pronunciation would give "a".
        QTest::newRow("texts compare as texts") << "[IIF(d.Name < '丁', 'a', 'b')]" << "" << "b"
                                                << "";
        QTest::newRow("a condition prints as 是 or 否") << "[d.Count = 3][d.Count <> 3]" << ""
                                                       << "是否" << "";
        QTest::newRow("joining texts") << "['No.' & d.Name & '-' & d.Count]" << "" << "No.丙-3"
                                       << "";
        // With a text on one side, + joins the two. The other arithmetic signs do not: the row
        // further down that multiplies a name prints nothing.
        QTest::newRow("plus joins a text") << "[d.Name + 1]" << "" << "丙1" << "";
        // A closing bracket inside quotes does not end the expression, so the parser has to follow
        // the quotes while it looks for the end.
        QTest::newRow("brackets inside a quoted text") << "[IIF(1, ']', '[')]x" << "" << "]x" << "";
        QTest::newRow("doubled quote") << "['it''s']" << "" << "it's" << "";
        QTest::newRow("FORMAT of a number") << "[FORMAT(SUM(d.Price), '¥#,##0.00')]" << ""
                                            << "¥130.60" << "";
        QTest::newRow("FORMAT of a date") << "[FORMAT(d.Start, 'yyyy年M月d日')]" << ""
                                          << "2024年5月20日" << "";
        // 2.675 has no exact binary form and lies slightly below, so plain rounding would give
        // 2.67. The expected 2.68 treats the number as it is written, and -2.5 goes to -3, away
        // from zero.
        QTest::newRow("ROUND half away from zero") << "[ROUND(2.675, 2)] [ROUND(-2.5)]" << ""
                                                  << "2.68 -3" << "";
        // The parts print without separators. LEN counts the blanks, so ' ab ' gives 4, while TRIM
        // removes them.
        QTest::newRow("text functions") << "[LEFT('旅行社收据', 3)][RIGHT('abc', 1)][LEN(' ab ')][TRIM(' ab ')][UPPER('x')]"
                                        << "" << "旅行社c4abX" << "";
        // These counts do not fit into an integer, so they have to be limited before they are
        // converted. Too many characters means the whole text, and a negative count means none,
        // which leaves "abc", "xyz" and nothing.
        QTest::newRow("counts beyond any text") << "[LEFT('abc', 99999999999999999999999)]"
                                                   "[RIGHT('xyz', 1000000000000)][LEFT('q', -100000000000000000000)]"
                                                << "" << "abcxyz" << "";
        // The template is right and only the data is unlucky, so there is no warning; the receipt
        // prints with a blank in this place.
        QTest::newRow("division by zero prints nothing") << "<[1 / 0]>" << "" << "<>" << "";
        QTest::newRow("a text in arithmetic prints nothing") << "<[d.Name * 2]>" << "" << "<>" << "";
        QTest::newRow("names in any case") << "[sum(D.price)] [Iif(1, 'a', 'b')]" << "" << "130.6 a"
                                           << "";
        QTest::newRow("a value is not calculated") << "[d.Remark]" << "" << "[SUM(d.Price)]" << "";
        // From here on the rows are mistakes in the template itself. They print as nothing and
        // give a warning, and the test also expects CheckTemplate to report them.
        QTest::newRow("unknown function") << "<[FOO(1)]>" << "" << "<>" << "未知的函数：FOO";
        QTest::newRow("wrong number of arguments") << "<[IIF(1, 2)]>" << "" << "<>" << "IIF 需要 3 个参数";
        QTest::newRow("aggregate in an aggregate") << "<[SUM(COUNT())]>" << "" << "<>"
                                                   << "不能写在另一个汇总函数里";
        QTest::newRow("unfinished") << "<[d.Count +]>" << "" << "<>" << "表达式有误：[d.Count +]";
        // An unknown field adds nothing to the sum, so the result is 0 and not blank. The warning
        // is what tells it from a real zero.
        QTest::newRow("unknown field in an aggregate") << "<[SUM(d.Nope)]>" << "" << "<0>"
                                                       << "未知的字段：[d.Nope]";
        QTest::newRow("unknown name") << "<[Total * 2]>" << "" << "<>" << "无法识别的引用：[Total]";
        // Nesting beyond any real template would exhaust the stack (found by fuzzing);
        // such an expression is an error like any other.
        QTest::newRow("deep brackets")
            << "<[" + QString("(").repeated(20000) + "1" + QString(")").repeated(20000) + "]>" << ""
            << "<>" << "表达式嵌套太深";
        // The chain has no brackets, yet its length alone counts as depth: 20001 terms are refused
        // with the same message as 20000 brackets.
        QTest::newRow("long chain of operators")
            << "<[" + QString("1 + ").repeated(20000) + "1]>" << "" << "<>" << "表达式嵌套太深";
        QTest::newRow("many signs") << "<[" + QString("- + ").repeated(20000) + "1]>" << "" << "<>"
                                    << "表达式嵌套太深";
        QTest::newRow("many nots") << "<[" + QString("not ").repeated(20000) + "1]>" << "" << "<>"
                                   << "表达式嵌套太深";
        QTest::newRow("nested calls")
            << "<[" + QString("ABS(").repeated(20000) + "1" + QString(")").repeated(20000) + "]>"
            << "" << "<>" << "表达式嵌套太深";
        // The limit must leave room for real formulas. Forty brackets around forty additions still
        // work out, and the forty-one ones add up to 41.
        QTest::newRow("deep but within reason")
            << "[" + QString("(").repeated(40) + QString("1 + ").repeated(40) + "1" +
                   QString(")").repeated(40) + "]"
            << "" << "41" << "";
    }
    // Evaluates each text in a summary band and, for the faulty ones, asks CheckTemplate about the
    // same template. Both have to agree, since the check is what stops direct printing before any
    // paper is used.
    void expressionsCalculate()
    {
        QFETCH(QString, text);
        QFETCH(QString, numberFormat);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        ReportTemplate t;
        ReportObject o = textObject("txt", 0, 0, 150, 10, text);
        o.numberFormat = numberFormat;
        // The wide page leaves room for a box of 150 mm, so the expected results fit on one line
        // and are not cut short by the text fitting.
        t.page.width = 297;
        // The band has no objects, but it is needed: it names d as the master dataset, and the
        // aggregates go over its rows.
        t.bands.push_back(band(BandType::MasterData, 5, {}, "d"));
        t.bands.push_back(band(BandType::ReportSummary, 10, {o}));
        // The types are mixed on purpose, with numbers also given as text. The remark holds an
        // expression, which must come out as plain text, and the middle row has nulls for the
        // name, the date and the remark.
        const std::vector<ReportDataset> data = {ReportDataset(
            "d", {"Name", "Count", "Price", "Start", "Remark"},
            {{"甲", 2, "100.5", "2024-05-20 07:30:00", "[SUM(d.Price)]"},
             {QVariant(), 1, 30, QVariant(), QVariant()},
             {"丙", "3", 0.1, "2024-05-20 07:30:00", "[SUM(d.Price)]"}})};
        const PreparedReport prepared = PrepareReport(t, data);
        QCOMPARE(textOf(prepared, "txt"), expected);
        if (warning.isEmpty()) {
            QCOMPARE(prepared.warnings, QStringList());
        } else {
            QVERIFY2(prepared.warnings.join('|').contains(warning),
                     qPrintable(prepared.warnings.join('|')));
            // Found before printing as well: such a template does not print.
            const std::vector<TemplateFault> faults = CheckTemplate(t, data, QString());
            // One mistake gives exactly one fault, and the fault names the object. The template
            // folder is empty here because no picture is involved.
            QCOMPARE(int(faults.size()), 1);
            QVERIFY2(faults.front().text().contains(warning), qPrintable(faults.front().text()));
            QCOMPARE(faults.front().object, QStringLiteral("txt"));
        }
    }

    // Aggregates add up the rows of their group in group bands, of their page in the
    // page footer, and all rows anywhere else; showIf takes a condition.
    void aggregatesCountTheRowsTheirBandCovers()
    {
        // One template shows the same aggregates in five places: the title, the group header, the
        // group footer, the page footer and the summary. What they add up depends only on the band
        // they stand in.
        ReportTemplate t;
        t.page = {120, 100, false, 10, 10, 10, 10};
        ReportBand header = band(BandType::GroupHeader, 6,
                                 {textObject("gh", 0, 0, 90, 6, "[d.Years] [COUNT()] 人")});
        // A new group starts where this value changes from one row to the next.
        header.condition = "[d.Years]";
        ReportObject child = textObject("child", 60, 0, 20, 8, "儿童");
        // The condition is worked out for each row and hides the object where it is false. Only
        // the third row matches, so the mark appears once, at row index 2.
        child.showIf = "[d.Years = '儿童']";
        t.bands.push_back(band(BandType::ReportTitle, 8,
                               {textObject("all", 0, 0, 90, 8, "[COUNT()]/[SUM(d.Price)]")}));
        t.bands.push_back(header);
        t.bands.push_back(
            band(BandType::MasterData, 8, {textObject("row", 0, 0, 50, 8, "[d.Name]"), child}, "d"));
        t.bands.push_back(band(BandType::GroupFooter, 6,
                               {textObject("gf", 0, 0, 90, 6, "小计 [SUM(d.Price)]")}));
        t.bands.push_back(
            band(BandType::ReportSummary, 8, {textObject("sum", 0, 0, 90, 8, "合计 [SUM(d.Price)]")}));
        t.bands.push_back(band(BandType::PageFooter, 8,
                               {textObject("pf", 0, 0, 90, 8, "本页 [SUM(d.Price)]")}));
        // Page: 80 mm between the margins, less the footer: 72. Title 8, then each
        // group 6 + 8n + 6.
        QList<QVariantList> rows;
        rows << QVariantList{"甲", "成人", 100} << QVariantList{"乙", "成人", 100}
             << QVariantList{"丙", "儿童", 50} << QVariantList{"丁", "成人", 100}
             << QVariantList{"戊", "成人", 100} << QVariantList{"己", "成人", 100};
        const PreparedReport prepared =
            PrepareReport(t, {ReportDataset("d", {"Name", "Years", "Price"}, rows)});
        // Collects the texts of one object across the pages in printing order. The name is a
        // parameter here; the object called "all" is just one of those asked for.
        auto all = [&](const QString& name) {
            QStringList found;
            for (const PreparedItem* item : prepared.itemsNamed(name))
                found << item->text;
            return found;
        };
        // The title prints before the first row and still shows the totals, 6 rows and 550, so the
        // aggregates cannot be added up while the rows are being printed.
        QCOMPARE(all("all"), QStringList{"6/550"});
        // Groups are runs of equal values in the rows' order.
        QCOMPARE(all("gh"), (QStringList{"成人 2 人", "儿童 1 人", "成人 3 人"}));
        // The footer closes its own group: 100 + 100, then 50, then 3 x 100. The adults after the
        // child form a third group instead of joining the first.
        QCOMPARE(all("gf"), (QStringList{"小计 200", "小计 50", "小计 300"}));
        QCOMPARE(all("sum"), QStringList{"合计 550"});
        QCOMPARE(all("child"), QStringList{"儿童"});
        QCOMPARE(prepared.itemsNamed("child").front()->row, 2);
        // Page 1 (72 mm): title 8, group 6 + 16 + 6, group 6 + 8 + 6, then the third
        // group's header and 丁 (80 of 82 from the top); 戊 goes on page 2.
        QCOMPARE(int(prepared.pages.size()), 2);
        // Page 1 holds the first four rows, 100 + 100 + 50 + 100 = 350, and page 2 the other two.
        // The two pages add up to the summary's 550, even though the third group is split between
        // them.
        QCOMPARE(all("pf"), (QStringList{"本页 350", "本页 200"}));
        QCOMPARE(all("row"), (QStringList{"甲", "乙", "丙", "丁", "戊", "己"}));
        // The fifth row starts right at the top margin of page 2: a group header is not printed
        // again when its group goes on.
        QCOMPARE(prepared.itemsNamed("row")[4]->rect.top(), 10.0);
        QVERIFY(prepared.warnings.isEmpty());
    }

    // Band options: columns heads where rows stand, page bands left off the first
    // page, bands that start a page, groups kept together, bands that grow and shrink.
    void bandOptionsShapeThePages()
    {
        // Makes rows N1, N2 and so on; the first half is in group A, the rest in group B. For six
        // rows that is three and three.
        auto rowsOf = [](int count) {
            QList<QVariantList> rows;
            for (int i = 0; i < count; ++i)
                rows << QVariantList{QStringLiteral("N%1").arg(i + 1), i < count / 2 ? "A" : "B"};
            return ReportDataset("d", {"N", "G"}, rows);
        };
        // Gives the page number of each occurrence of an object. {1, 1, 2} therefore means two on
        // page 1 and one on page 2, which shows both the count and the distribution.
        auto pageOf = [](const PreparedReport& report, const QString& name) {
            QList<int> pages;
            for (const PreparedPage& page : report.pages) {
                for (const PreparedItem& item : page.items) {
                    if (item.object.name == name)
                        pages << page.number;
                }
            }
            return pages;
        };
        // The base for the blocks below, which copy it and change bands by index: 0 title, 1 page
        // header, 2 column heads, 3 rows, 4 summary, 5 page footer. Another band put in between
        // would shift these numbers. Of the 80 mm between the margins, the footer takes 10 and
        // leaves 70.
        ReportTemplate base;
        base.page = {120, 100, false, 10, 10, 10, 10};
        base.bands.push_back(band(BandType::ReportTitle, 10, {textObject("title", 0, 0, 50, 10, "T")}));
        base.bands.push_back(band(BandType::PageHeader, 5, {textObject("head", 0, 0, 50, 5, "H")}));
        base.bands.push_back(band(BandType::ColumnHeader, 5, {textObject("cols", 0, 0, 50, 5, "C")}));
        base.bands.push_back(band(BandType::MasterData, 10, {textObject("row", 0, 0, 50, 10, "[d.N]")}, "d"));
        base.bands.push_back(band(BandType::ReportSummary, 30, {textObject("sum", 0, 0, 50, 30, "S")}));
        base.bands.push_back(band(BandType::PageFooter, 10, {textObject("foot", 0, 0, 50, 10, "[Page]")}));

        {
            // Rows fill page 1 (10 + 5 + 5 + 5 × 10 = 70); the summary does not fit
            // below the last row nor with it, so it stands alone on page 2: no
            // column heads there, the page header all the same.
            ReportTemplate t = base;
            // On page 2 the page header's 5 mm and the summary's 65 fill the 70 exactly. Taking a
            // row along would need 10 more, so here the summary goes over without one.
            t.bands[4].height = 65;
            const PreparedReport prepared = PrepareReport(t, {rowsOf(5)});
            QCOMPARE(pageOf(prepared, "cols"), QList<int>{1});
            QCOMPARE(pageOf(prepared, "head"), (QList<int>{1, 2}));
            QCOMPARE(pageOf(prepared, "sum"), QList<int>{2});
            // Ten rows: the column heads repeat where the rows go on: five rows on
            // page 1, four on page 2, and the last one with the summary on page 3.
            const PreparedReport ten = PrepareReport(base, {rowsOf(10)});
            // Page 2 has room for heads and rows, 5 + 5 + 5 x 10 = 60, but the summary needs
            // another 30. It moves to page 3 and takes the last row with it, leaving four on page
            // 2.
            QCOMPARE(pageOf(ten, "row"), (QList<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 3}));
            QCOMPARE(pageOf(ten, "cols"), (QList<int>{1, 2, 3}));
        }
        {
            ReportTemplate t = base;
            // Turning off both bands also frees their space on page 1, which the row count at the
            // end of this block proves; on page 2 they appear as usual.
            t.bands[1].printOnFirstPage = false; // page header
            t.bands[5].printOnFirstPage = false; // page footer
            const PreparedReport prepared = PrepareReport(t, {rowsOf(8)});
            QCOMPARE(pageOf(prepared, "head"), QList<int>{2});
            QCOMPARE(pageOf(prepared, "foot"), QList<int>{2});
            // Without header and footer page 1 holds 10 + 5 + 6 rows = 75 of 80.
            QCOMPARE(pageOf(prepared, "row").count(1), 6);
        }
        {
            ReportTemplate t = base;
            // With 5 mm the summary would fit below the two rows, at 20 + 20 + 5 of 70, so nothing
            // but the option can send it to page 2. The rows stay together on page 1, and none is
            // taken along.
            t.bands[4].startNewPage = true;
            t.bands[4].height = 5;
            t.bands[4].objects[0].height = 5;
            const PreparedReport prepared = PrepareReport(t, {rowsOf(2)});
            QCOMPARE(pageOf(prepared, "sum"), QList<int>{2});
            QCOMPARE(pageOf(prepared, "row"), (QList<int>{1, 1}));
        }
        {
            // Two groups of three rows; the second does not fit below the first
            // (20 + 3 × 10 + 3 × 10 > 70) and moves whole to page 2.
            ReportTemplate t = base;
            // A group header of height 0 prints nothing and takes no room; it is there only to say
            // where groups begin and that they stay together.
            ReportBand group = band(BandType::GroupHeader, 0, {});
            group.condition = "[d.G]";
            group.keepTogether = true;
            // Inserted before the rows at index 3, it pushes the summary from index 4 to 5. The
            // erase on the next line counts on that, so the two lines cannot change places.
            t.bands.insert(t.bands.begin() + 3, group);
            t.bands.erase(t.bands.begin() + 5); // no summary
            const PreparedReport prepared = PrepareReport(t, {rowsOf(6)});
            QCOMPARE(pageOf(prepared, "row"), (QList<int>{1, 1, 1, 2, 2, 2}));
            // The same data without the option fills page 1 with five rows, 20 + 50 = 70, and
            // splits the second group. That shows it was the option that moved the group above.
            t.bands[3].keepTogether = false;
            const PreparedReport split = PrepareReport(t, {rowsOf(6)});
            QCOMPARE(pageOf(split, "row"), (QList<int>{1, 1, 1, 1, 1, 2}));
        }
        {
            // A wrapped text that needs three lines makes its row taller; the cell
            // beside it, which reaches the row's lower edge, grows with it; the next
            // row follows below.
            ReportTemplate t;
            t.page = {120, 200, false, 10, 10, 10, 10};
            // Wrapping is turned on and shrinking left at its default, so the text can only fit by
            // making the row taller. The font size of 10 has to remain, as checked below.
            ReportObject remark = textObject("remark", 0, 0, 20, 6, "[d.N]");
            remark.wordWrap = true;
            remark.fontSize = 10;
            ReportObject cell = textObject("cell", 20, 0, 20, 6, "x");
            cell.frame = FrameAll;
            ReportObject mark = textObject("mark", 40, 0, 10, 3, "m");
            ReportBand rows = band(BandType::MasterData, 6, {remark, cell, mark}, "d");
            // The option belongs to the band. It decides whether a long text makes the row taller
            // or is cut to the box.
            rows.canGrow = true;
            t.bands.push_back(rows);
            t.bands.push_back(band(BandType::ReportSummary, 5, {textObject("after", 0, 0, 20, 5, "A")}));
            const ReportDataset data("d", {"N"}, {{"一二三四五六七八九十一二三四五六七八九十一二"}, {"短"}});
            const PreparedReport prepared = PrepareReport(t, {data});
            const PreparedItem* grown = itemNamed(prepared, "remark", 0);
            QVERIFY(grown->rect.height() > 12);
            QVERIFY(!grown->text.endsWith(kEllipsis));
            QCOMPARE(grown->fontSize, 10.0);
            // The neighbouring cell ends at the band's lower edge and so grows along, which keeps
            // the frames of a table row level. The small mark ends at 3 of 6 mm and keeps its
            // height.
            QCOMPARE(itemNamed(prepared, "cell", 0)->rect.height(), grown->rect.height());
            QCOMPARE(itemNamed(prepared, "mark", 0)->rect.height(), 3.0);
            QCOMPARE(itemNamed(prepared, "remark", 1)->rect.top(), grown->rect.bottom());
            QCOMPARE(itemNamed(prepared, "remark", 1)->rect.height(), 6.0);
            // Without canGrow the row keeps its height and the text is cut.
            t.bands[0].canGrow = false;
            const PreparedReport fixed = PrepareReport(t, {data});
            QCOMPARE(itemNamed(fixed, "remark", 0)->rect.height(), 6.0);
            // The row keeps its 6 mm, so the second one starts at 10 + 6 = 16, under the top
            // margin of 10.
            QCOMPARE(itemNamed(fixed, "remark", 1)->rect.top(), 16.0);
        }
        {
            // A band that may shrink ends at its lowest object that prints: an empty
            // remark at the bottom takes no room, and prints no frame.
            ReportTemplate t;
            t.page = {120, 200, false, 10, 10, 10, 10};
            ReportObject remark = textObject("remark", 0, 8, 50, 6, "[d.R]");
            remark.frame = FrameAll;
            ReportBand rows = band(BandType::MasterData, 14,
                                   {textObject("name", 0, 0, 50, 8, "[d.N]"), remark}, "d");
            rows.canShrink = true;
            t.bands.push_back(rows);
            const ReportDataset data("d", {"N", "R"}, {{"甲", QVariant()}, {"乙", "备注"}, {"丙", ""}});
            const PreparedReport prepared = PrepareReport(t, {data});
            // The first row's remark is empty, so the row ends with the name at 8 mm and the next
            // starts at 10 + 8 = 18. The second row has its remark and takes the full 14, which
            // puts the third at 32.
            QCOMPARE(itemNamed(prepared, "name", 1)->rect.top(), 18.0);
            QCOMPARE(itemNamed(prepared, "name", 2)->rect.top(), 32.0);
            QVERIFY(!itemNamed(prepared, "remark", 0));
            QCOMPARE(textOf(prepared, "remark", 1), QStringLiteral("备注"));
        }
    }

    // A barcode prints the QR code of its expression's value; an empty value prints
    // nothing; the ellipse is drawn inside its box.
    void barcodesAndEllipsesPrint()
    {
        // Covers the code's value, its picture and the drawing on the page. The value mixes a
        // field with an aggregate, so it goes through the same evaluation as a text.
        ReportTemplate t;
        ReportObject qr;
        qr.kind = ObjectKind::Barcode;
        qr.name = "qr";
        qr.width = 20;
        qr.height = 20;
        qr.text = "[d.No]-[SUM(d.P)]";
        qr.qrLevel = QrLevel::H;
        ReportObject ellipse;
        ellipse.kind = ObjectKind::Ellipse;
        ellipse.name = "oval";
        ellipse.x = 30;
        ellipse.width = 40;
        ellipse.height = 20;
        ellipse.lineWidth = 1;
        ellipse.fill = QColor(Qt::black);
        t.bands.push_back(band(BandType::MasterData, 25, {qr, ellipse}, "d"));
        const PreparedReport prepared =
            PrepareReport(t, {ReportDataset("d", {"No", "P"}, {{"R20240518001", 5}, {QVariant(), 7}})});
        const auto codes = prepared.itemsNamed("qr");
        QCOMPARE(int(codes.size()), 2);
        // The sum covers both rows, 5 + 7 = 12. In the second row the field is null, but the dash
        // and the sum remain, so the value is not empty and a code is still made.
        QCOMPARE(codes[0]->text, QStringLiteral("R20240518001-12"));
        QCOMPARE(codes[0]->image, EncodeQrCode("R20240518001-12", QrLevel::H));
        QVERIFY(!codes[0]->image.isNull());
        QCOMPARE(codes[1]->text, QStringLiteral("-12"));
        QVERIFY(prepared.warnings.isEmpty());

        // At 254 dots to the inch of 25.4 mm, one millimetre is exactly 10 dots, and positions can
        // be turned into pixels without rounding. The 10 added in the calls below is the page's
        // margin.
        const QImage page = RenderPageImage(prepared, 0, 254); // 10 dots per mm
        // Takes millimetres from the paper's corner. The threshold in the middle of the grey scale
        // keeps softened edges from mattering.
        auto dark = [&page](double xMm, double yMm) {
            return qGray(page.pixel(int(xMm * 10), int(yMm * 10))) < 128;
        };
        // The ellipse is filled at its centre and empty in its box's corners.
        QVERIFY(dark(10 + 50, 10 + 10));
        // The ellipse's box reaches from 30 to 70 mm across and 0 to 20 down. The points 1 mm
        // inside two opposite corners lie within the box but outside the curve, so a plain filled
        // rectangle would fail here.
        QVERIFY(!dark(10 + 31, 10 + 1));
        QVERIFY(!dark(10 + 69, 10 + 19));
        // The QR code: the finder pattern's dark corner at the box's corner.
        QVERIFY(dark(10.3, 10.3));
        // Too much for a QR code: nothing printed, and said.
        QVERIFY(EncodeQrCode(QString(3000, QChar('x')), QrLevel::H).isNull());
        // Uses the same template with a value that exceeds what a QR code can hold. The item stays
        // in the page without a picture, and the warning names the object.
        t.bands[0].objects[0].text = QString(3000, QChar('x'));
        const PreparedReport tooLong = PrepareReport(t, {ReportDataset("d", {"No", "P"}, {{"x", 1}})});
        QVERIFY(tooLong.itemsNamed("qr").front()->image.isNull());
        QVERIFY(tooLong.warnings.join('|').contains("qr"));
    }

    // ---------------------------------------------------------------- pagination

    void pagesOverflowWithHeaderAndFooterOnEveryPage_data()
    {
        // The columns are the number of rows and the rows expected on each page, so the length of
        // the list is also the expected number of pages.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("rowsPerPage");
        // Page 100 mm tall, margins 10: title 20, continuation header 5, header 10,
        // footer 10, rows 10 each. Page 1 holds 4 rows (40..80), later pages 5
        // (25..75); the summary (10) follows, and takes the last row along when it
        // does not fit below it.
        QTest::newRow("no rows") << 0 << QList<int>{0};
        // Three rows end at 70 mm and the summary takes 70 to 80, right above the footer, so this
        // is the fullest single page.
        QTest::newRow("fits one page") << 3 << QList<int>{3};
        // Four rows would fit by themselves, 40 to 80, but leave no room for the summary, so the
        // fourth goes over with it.
        QTest::newRow("last row goes over with the summary") << 4 << QList<int>{3, 1};
        QTest::newRow("row that does not fit") << 5 << QList<int>{4, 1};
        QTest::newRow("two pages") << 7 << QList<int>{4, 3};
        // The three full pages take 4 + 5 + 5 = 14 rows. The fifteenth has a page to itself,
        // together with the summary.
        QTest::newRow("three pages and one row") << 15 << QList<int>{4, 5, 5, 1};
        QTest::newRow("four pages") << 16 << QList<int>{4, 5, 5, 2};
    }
    // Places each kind of band and checks the exact position of its object on every page. The
    // counters further down make sure that a band appears just as often as it should: the title
    // once at the start, the continuation header on later pages, the summary once at the end.
    void pagesOverflowWithHeaderAndFooterOnEveryPage()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, rowsPerPage);
        ReportTemplate t;
        t.page = {120, 100, false, 10, 10, 10, 10};
        t.bands.push_back(
            band(BandType::ReportTitle, 20, {textObject("title", 0, 0, 50, 20, "T")}));
        t.bands.push_back(band(BandType::ContinuationHeader, 5,
                               {textObject("cont", 0, 0, 50, 5, "续页 [d.N]")}));
        t.bands.push_back(band(BandType::PageHeader, 10, {textObject("head", 0, 0, 50, 10, "H")}));
        t.bands.push_back(
            band(BandType::MasterData, 10, {textObject("row", 5, 1, 50, 8, "[d.N]")}, "d"));
        t.bands.push_back(
            band(BandType::ReportSummary, 10, {textObject("sum", 0, 0, 50, 10, "S")}));
        t.bands.push_back(band(BandType::PageFooter, 10,
                               {textObject("foot", 0, 2, 50, 8, "[Page]/[TotalPages]")}));
        QList<QVariantList> data;
        for (int i = 0; i < rows; ++i)
            data << QVariantList{QStringLiteral("N%1").arg(i + 1)};
        const PreparedReport prepared = PrepareReport(t, {ReportDataset("d", {"N"}, data)});

        const int pages = int(rowsPerPage.size());
        QCOMPARE(int(prepared.pages.size()), pages);
        // Goes on counting over the page breaks, so a row that is lost or printed twice at a break
        // shows up at once.
        int next = 0;
        for (int p = 0; p < pages; ++p) {
            const PreparedPage& page = prepared.pages.at(size_t(p));
            QCOMPARE(page.number, p + 1);
            // Page 1 begins with margin 10, title 20 and header 10, so rows start at 40. Later
            // pages have the 5 mm continuation header in place of the title: 10 + 5 + 10 = 25.
            const double headTop = p == 0 ? 40 : 25; // where the rows start
            QStringList rowsHere;
            int titles = 0, conts = 0, heads = 0, feet = 0, sums = 0;
            for (const PreparedItem& item : page.items) {
                const QString name = item.object.name;
                if (name == "title") {
                    ++titles;
                    QCOMPARE(item.rect, QRectF(10, 10, 50, 20));
                } else if (name == "cont") {
                    ++conts;
                    QCOMPARE(item.rect, QRectF(10, 10, 50, 5));
                    // It reads the row about to be printed, like the page's rows.
                    QCOMPARE(item.text, QStringLiteral("续页 N%1").arg(next + 1));
                } else if (name == "head") {
                    ++heads;
                    QCOMPARE(item.rect.top(), headTop - 10);
                } else if (name == "foot") {
                    ++feet;
                    // The footer stands at the bottom whatever the rows leave free: 100 - 10
                    // margin - 10 height = 80, plus the object's own offset of 2.
                    QCOMPARE(item.rect.top(), 82.0);
                    QCOMPARE(item.text, QStringLiteral("%1/%2").arg(p + 1).arg(pages));
                } else if (name == "sum") {
                    ++sums;
                    // rowsHere holds the rows met so far, so this relies on the summary's items
                    // coming after the rows in the page's list.
                    QCOMPARE(item.rect.top(), headTop + 10 * rowsHere.size());
                } else if (name == "row") {
                    QCOMPARE(item.row, next);
                    // The object sits 5 mm to the right and 1 mm down in its band, added to the
                    // margin and to the rows already on the page. The row is appended only
                    // afterwards, so the count is still that of the rows above.
                    QCOMPARE(item.rect, QRectF(15, headTop + 1 + 10 * rowsHere.size(), 50, 8));
                    rowsHere << item.text;
                    ++next;
                }
            }
            QCOMPARE(titles, p == 0 ? 1 : 0);
            QCOMPARE(conts, p == 0 ? 0 : 1);
            QCOMPARE(heads, 1);
            QCOMPARE(feet, 1);
            QCOMPARE(sums, p == pages - 1 ? 1 : 0);
            QCOMPARE(int(rowsHere.size()), rowsPerPage.at(p));
        }
        QCOMPARE(next, rows);
    }

    // Long texts: smaller down to 7 pt where the object may shrink, then wrapped
    // within the box where it holds more lines, then cut with "…"; never below 7 pt
    // unless the template itself asks for less.
    void textsFitTheirBoxes_data()
    {
        // The rows set the size of a box, its font size and its options, together with one of four
        // outcomes: unchanged, smaller, wrapped or cut.
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("shrink");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome"); // same, smaller, wrapped, cut
        // The route has 26 full-width characters, which take about 26 x 7 pt = 64 mm at the
        // smallest size. That fits the 70 mm box once it is shrunk, but not the 40 mm ones, which
        // must wrap if they are tall enough and are cut otherwise.
        const QString route = QStringLiteral("黄山、宏村、西递三日游（含门票、往返大巴、导游服务）");
        QTest::newRow("fits as it is") << 60.0 << 6.0 << 10.0 << true << false << false
                                       << QStringLiteral("黄山三日游") << "same";
        QTest::newRow("shrinks a little") << 70.0 << 6.0 << 12.0 << true << false << false << route
                                          << "smaller";
        QTest::newRow("too long to shrink, wraps in a tall box")
            << 40.0 << 14.0 << 12.0 << true << false << false << route << "wrapped";
        QTest::newRow("too long for one line, cut") << 40.0 << 5.0 << 12.0 << true << false
                                                    << false << route << "cut";
        // Without permission to shrink, the size stays at 10 even though a smaller one would show
        // more of the text.
        QTest::newRow("fixed size, cut") << 40.0 << 5.0 << 10.0 << false << false << false
                                         << route << "cut";
        QTest::newRow("wrapping box, cut after its lines")
            << 30.0 << 9.0 << 10.0 << true << true << false << route + route << "cut";
        // The template asks for 6 pt, which is below the usual limit. That size is respected and
        // neither raised to 7 nor made smaller.
        QTest::newRow("designed below 7 pt stays") << 20.0 << 3.0 << 6.0 << true << false << false
                                                    << route << "cut";
        QTest::newRow("long number, cut") << 20.0 << 4.0 << 9.0 << true << false << false
                                          << QStringLiteral("110101199003071234") << "cut";
        QTest::newRow("vertical, cut") << 5.0 << 30.0 << 10.0 << true << false << true
                                       << QStringLiteral("①存根(白)  ②客户(红)  ③财务(黄)")
                                       << "cut";
    }
    // Works out the text once and then asks TextFits about the result and about the next larger
    // alternative. In this way the test proves that the outcome is the best possible one without
    // depending on exact font measures.
    void textsFitTheirBoxes()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, size);
        QFETCH(bool, shrink);
        QFETCH(bool, wrap);
        QFETCH(bool, vertical);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        ReportObject o = textObject("t", 0, 0, width, height, "[d.Text]");
        o.fontSize = size;
        o.autoShrink = shrink;
        o.wordWrap = wrap;
        o.vertical = vertical;
        ReportTemplate t;
        t.bands.push_back(band(BandType::ReportTitle, 20, {o}));
        const PreparedReport prepared = PrepareReport(t, {ReportDataset("d", {"Text"}, {{text}})});
        const PreparedItem* item = itemNamed(prepared, "t");
        QVERIFY(item);
        // The lower limit is the smaller of the object's own size and the general minimum, so that
        // a form designed below the minimum keeps its size.
        const double floor = qMin(size, kMinFontSize);
        QVERIFY2(item->fontSize >= floor && item->fontSize <= size,
                 qPrintable(QString::number(item->fontSize)));
        // What is printed fits, as it is laid out.
        QVERIFY(TextFits(o, item->text, item->fontSize, item->wrap));
        if (outcome == "same") {
            QCOMPARE(item->text, text);
            QCOMPARE(item->fontSize, size);
            QCOMPARE(item->wrap, wrap);
        } else if (outcome == "smaller") {
            QCOMPARE(item->text, text);
            // Being smaller is not enough: the next check makes sure that the size was not reduced
            // further than needed.
            QVERIFY(item->fontSize < size);
            // Half a point more would not have fitted.
            QVERIFY(!TextFits(o, text, item->fontSize + 0.5, wrap));
        } else if (outcome == "wrapped") {
            QCOMPARE(item->text, text);
            // Wrapping comes only after shrinking, so a wrapped text has the smallest size. The
            // item wraps although the object itself does not ask for it, which is why wrap is kept
            // in the prepared item.
            QCOMPARE(item->fontSize, kMinFontSize);
            QVERIFY(item->wrap);
            QVERIFY(!TextFits(o, text, kMinFontSize, false));
        } else {
            QCOMPARE(item->fontSize, shrink ? floor : size);
            QVERIFY2(item->text.endsWith(kEllipsis), qPrintable(item->text));
            // What is left after removing the ellipsis must be the beginning of the text and not
            // empty; a box with nothing but "…" would tell the reader nothing.
            const QString kept = item->text.chopped(kEllipsis.size());
            QVERIFY2(text.startsWith(kept) && !kept.isEmpty(), qPrintable(item->text));
            // As much as fits: one more character would not.
            const QString longer = text.left(kept.size() + 1) + kEllipsis;
            QVERIFY2(!TextFits(o, longer, item->fontSize, item->wrap), qPrintable(longer));
        }
    }

    void picturesFromFieldsAndFiles()
    {
        // Covers the sources a picture can have: a field, a missing value, damaged data, a file
        // next to the template or in a folder below it, and files outside, which are refused
        // whether the path is relative or absolute.
        QTemporaryDir dir;
        QImage stamp(20, 10, QImage::Format_RGB32);
        stamp.fill(Qt::red);
        QVERIFY(stamp.save(dir.filePath("stamp.png")));
        QDir(dir.path()).mkdir("sub");
        QVERIFY(stamp.save(dir.filePath("sub/stamp2.png")));
        QTemporaryDir outside;
        QVERIFY(stamp.save(outside.filePath("secret.png")));

        ReportTemplate t;
        // Sets either the source or the file; the one that does not apply is passed as an empty
        // string.
        auto picture = [](const QString& name, const QString& source, const QString& file) {
            ReportObject o;
            o.kind = ObjectKind::Picture;
            o.name = name;
            o.width = o.height = 10;
            o.source = source;
            o.file = file;
            return o;
        };
        // Gives a path that climbs out of the template folder with "..". The file exists and is a
        // valid picture, so only the rule about folders can keep it off the page.
        const QString escape = QDir(dir.path()).relativeFilePath(outside.filePath("secret.png"));
        t.bands.push_back(
            band(BandType::ReportTitle, 10,
                 {picture("logo", "[s.Logo]", ""), picture("none", "[s.Empty]", ""),
                  picture("broken", "[s.Broken]", ""), picture("file", "", "stamp.png"),
                  picture("sub", "", "sub/stamp2.png"), picture("escape", "", escape),
                  picture("absolute", "", outside.filePath("secret.png"))}));
        const std::vector<ReportDataset> data = {
            ReportDataset("s", {"Logo", "Empty", "Broken"},
                          {{jpeg(stamp), QVariant(), QByteArray("no picture")}})};
        PrepareOptions options;
        // File names in the template are resolved from this folder, and it is also the limit they
        // may not leave.
        options.templateFolder = dir.path();
        const PreparedReport prepared = PrepareReport(t, data, options);
        // The picture from the field went through JPEG, so only its size is compared. The one from
        // the PNG file, further down, can be checked for its exact colour.
        QCOMPARE(itemNamed(prepared, "logo")->image.size(), QSize(20, 10));
        QVERIFY(itemNamed(prepared, "none")->image.isNull());
        QVERIFY(itemNamed(prepared, "broken")->image.isNull());
        QCOMPARE(itemNamed(prepared, "file")->image.pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(!itemNamed(prepared, "sub")->image.isNull());
        QVERIFY(itemNamed(prepared, "escape")->image.isNull());
        QVERIFY(itemNamed(prepared, "absolute")->image.isNull());
        // Three pictures are reported: the damaged one and the two outside the folder. The empty
        // field is left out without a warning, since a receipt without a logo is an ordinary case.
        QCOMPARE(prepared.warnings.size(), 3);
        QVERIFY(prepared.warnings.join('|').contains("broken"));
        QVERIFY(prepared.warnings.join('|').contains("escape"));
        QVERIFY(prepared.warnings.join('|').contains("absolute"));
    }

    // ---------------------------------------------------------------- receipt printing

    void receiptDatasetHasTheColumnsInOrder()
    {
        // The templates refer to the datasets by these short names and to the fields by their
        // column names, so both are part of the template format and cannot be changed without
        // breaking existing forms.
        TestHome home;
        insertReceipt("R1");
        std::vector<ReportDataset> datasets;
        QVERIFY(OpenReceiptDatasets("R1", datasets));
        QCOMPARE(int(datasets.size()), 3);
        QCOMPARE(datasets[0].name(), QStringLiteral("s"));
        QCOMPARE(datasets[1].name(), QStringLiteral("t"));
        QCOMPARE(datasets[2].name(), QStringLiteral("d"));
        QCOMPARE(datasets[0].value(0, datasets[0].fieldIndex("Title")).toString(),
                 QStringLiteral("Quvona软件收据"));
        // The captions come from the row with Id 2 of the translation table;
        // renamedInterfaceTextsPrint shows the effect on paper.
        QCOMPARE(datasets[1].value(0, datasets[1].fieldIndex("Id")).toInt(), 2);

        // The expected list is read from the database's own schema: the columns of the receipt,
        // then those of the guest lines. A column added to either table is thereby expected as a
        // field without a change here.
        QStringList expected;
        for (const QString& table :
             {QStringLiteral("tb_ReceiptMain"), QStringLiteral("tb_ReceiptDetail")}) {
            DbQuery info;
            QVERIFY(GetQuery(info, "pragma table_info(" + table + ")"));
            for (int r = 0; r < info.rowCount(); ++r)
                expected << info.text(r, "name");
        }
        // Both tables have a receipt number and a remark, and a name that occurs twice cannot say
        // which one is meant. These extra names do: m for the receipt's own value and d for the
        // guest line's.
        expected << "mReceiptNo"
                 << "mRemark"
                 << "dRemark";
        QCOMPARE(datasets[2].fields(), expected);
    }

    // Runs a whole receipt through the A4 template and compares what the page shows with the
    // stored values, from the guest rows to the formatted amount and date.
    void threeGuestLinesPrintInLineOrder()
    {
        TestHome home;
        installTemplates(home, {kA4});
        insertReceipt("R1");
        // A second receipt with its own line. If the query did not filter by number, that line
        // would appear as a fourth row, which the check on row 3 below rules out.
        insertReceipt("R2", "有效", {{1, "成人", "别的单据", "", "", ""}});
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(hooks.previews, 1);
        const PreparedReport& prepared = *hooks.lastPrepared;
        QCOMPARE(prepared.warnings, QStringList());
        QCOMPARE(int(prepared.pages.size()), 1);
        const PreparedPage& page = prepared.pages.at(0);
        const QStringList names = {"王小明", "李丽", "王乐乐"};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(textOf(prepared, "rowName", row), names.at(row));
            QCOMPARE(textOf(prepared, "rowLine", row), QString::number(row + 1));
        }
        QCOMPARE(textOf(prepared, "rowdRemark", 2), QStringLiteral("儿童免床位"));
        QCOMPARE(texts(page, BandType::MasterData, 3), QStringList());
        // Header fields come from the receipt, not from a guest line.
        QCOMPARE(textOf(prepared, "txtReceiptNo"), QStringLiteral("R1"));
        QCOMPARE(textOf(prepared, "txtRemark"),
                 QStringLiteral("请提前15分钟到达集合地点，携带身份证原件。"));
        QCOMPARE(textOf(prepared, "txtRealTotal"), QStringLiteral("¥3,000.00"));
        QCOMPARE(textOf(prepared, "txtRealTotalBig"), QStringLiteral("叁仟元整"));
        QCOMPARE(textOf(prepared, "txtStartDate"), QStringLiteral("2024-05-20 07:30"));
        QCOMPARE(textOf(prepared, "txtTitle"), QStringLiteral("Quvona软件收据"));
        QCOMPARE(textOf(prepared, "txtLabel"), QStringLiteral("①存根(白)  ②客户(红)  ③财务(黄)"));
        // Looking at the preview is no print job, so the counter stays at 0.
        QCOMPARE(printTimes("R1"), 0);
    }

    // A logo stored damaged (cut short, not a picture, a decompression bomb) is
    // left out of the page with a note in the preview; the receipt still prints.
    void damagedStoredLogoIsLeftOut_data()
    {
        // The damaged pictures differ in how far a decoder gets. A PNG's signature and header take
        // 33 bytes, so 60 bytes still tell the picture's size but lack its data; the plain text
        // already fails at the first bytes.
        QTest::addColumn<QByteArray>("logo");
        QTest::newRow("not a picture") << QByteArray("not a picture");
        QTest::newRow("PNG cut short") << PictureBytes(300, 200, Qt::green, "PNG").left(60);
        QTest::newRow("JPEG cut in its header") << PictureBytes(300, 200, Qt::red, "JPG").left(100);
        QTest::newRow("decompression bomb") << PictureBomb();
    }
    // The logo comes from the settings and not from the template. Damage to it is therefore a note
    // and not a template fault, and unlike the cases in faultyTemplateStopsDirectPrinting it does
    // not stop direct printing.
    void damagedStoredLogoIsLeftOut()
    {
        QFETCH(QByteArray, logo);
        TestHome home;
        installTemplates(home, {kA4});
        insertReceipt("R1");
        QVERIFY(ExecUpdate("update tb_Setting set Logo = ? where id = 1", {logo}));
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(hooks.previews, 1);
        QVERIFY2(hooks.lastWarningLabel.contains(QStringLiteral("图片无法识别")) &&
                     hooks.lastWarningLabel.contains("s.Logo"),
                 qPrintable(hooks.lastWarningLabel));
        const PreparedReport& prepared = *hooks.lastPrepared;
        // The item is still on the page, only without a picture, so the layout around it is the
        // same as with a logo.
        QVERIFY(itemNamed(prepared, "picLogo")->image.isNull());
        QCOMPARE(textOf(prepared, "txtReceiptNo"), QStringLiteral("R1"));

        // Printed directly as well: a file is written, the receipt is counted, and no error is
        // shown, as the last check confirms.
        QVERIFY(PrintReceipt("R1", false));
        QCOMPARE(hooks.files.size(), 1);
        QVERIFY(fileBytes(hooks.files.last()).startsWith("%PDF"));
        QCOMPARE(printTimes("R1"), 1);
        QCOMPARE(dialogs.errors(), 0);
    }

    // A receipt without guest lines still has to show its head, which the templates read from the
    // same dataset as the lines. The dataset therefore gives one row with the receipt's columns
    // filled and the guest's columns empty.
    void receiptWithoutLinesGivesOneRow()
    {
        TestHome home;
        installTemplates(home);
        insertReceipt("R1", "有效", {});
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(dialogs.shown.size(), 0);
        const PreparedReport& prepared = *hooks.lastPrepared;
        QCOMPARE(textOf(prepared, "rowName", 0), QString());
        QCOMPARE(textOf(prepared, "txtMainName"), QStringLiteral("王小明"));
        // The row is there, empty, and unnumbered.
        QVERIFY(itemNamed(prepared, "rowLineFrame", 0));
        QVERIFY(!itemNamed(prepared, "rowLine", 0));
        QVERIFY(!itemNamed(prepared, "rowName", 1));
    }

    // Every text object of the dot-matrix template lands where the template puts
    // it, counted from the paper's corner: margin + band top + offset.
    void textObjectsLandAtTheirMillimetrePositions()
    {
        TestHome home;
        installTemplates(home, {kDotMatrix});
        // Two lines are enough to show the height of a row as an offset between them. The
        // receipt's head keeps its three guests, which does not matter for positions.
        insertReceipt("R1", "有效", kThreeLines.mid(0, 2));
        PrintHooks hooks(home.path());
        QVERIFY(PrintReceipt("R1", true));
        const PreparedReport& prepared = *hooks.lastPrepared;
        QCOMPARE(prepared.page.layoutWidth(), 241.0);
        QCOMPARE(prepared.page.layoutHeight(), 93.0);
        QCOMPARE(int(prepared.pages.size()), 1);

        // Reads the same file a second time, so that the expected positions are worked out from
        // the template itself and stay right when the form is edited.
        ReportTemplate t;
        QString error;
        QVERIFY(LoadTemplateFile(templateFolder(home) + "/" + kDotMatrix + ".fr3", t, &error));
        // A band that the template does not have counts as 0 mm, so the sums below hold with or
        // without it.
        auto height = [&t](BandType type) {
            const ReportBand* b = t.band(type);
            return b ? b->height : 0.0;
        };
        const double top = t.page.marginTop;
        const double rowsTop = top + height(BandType::ReportTitle) + height(BandType::PageHeader);
        const double rowHeight = height(BandType::MasterData);
        const double footerTop = rowsTop + 2 * rowHeight;
        // Repeats the order of the bands on a single page: title, page header, rows, master
        // footer, summary, each starting where the one before ends. The overlay starts at the top
        // margin, and the page footer is counted from the paper's lower edge. A band without a
        // place gives -1, which fails the comparison.
        auto bandTop = [&](BandType type, int row) {
            switch (type) {
            case BandType::ReportTitle:
            case BandType::Overlay:
                return top;
            case BandType::PageHeader:
                return top + height(BandType::ReportTitle);
            case BandType::MasterData:
                return rowsTop + row * rowHeight;
            case BandType::MasterFooter:
                return footerTop;
            case BandType::ReportSummary:
                return footerTop + height(BandType::MasterFooter);
            case BandType::PageFooter:
                return 93 - t.page.marginBottom - height(BandType::PageFooter);
            case BandType::ContinuationHeader:
                break; // later pages only
            case BandType::ColumnHeader:
            case BandType::GroupHeader:
            case BandType::GroupFooter:
                break; // the delivered templates have none
            }
            return -1.0;
        };
        int checked = 0;
        for (const ReportBand& b : t.bands) {
            if (b.type == BandType::ContinuationHeader) {
                // Everything fits on one page, so the continuation header must not be there; its
                // first object stands for the whole band.
                QVERIFY(!itemNamed(prepared, b.objects.front().name));
                continue;
            }
            for (const ReportObject& o : b.objects) {
                if (o.kind != ObjectKind::Text)
                    continue;
                const int rows = b.type == BandType::MasterData ? 2 : 1;
                for (int row = 0; row < rows; ++row) {
                    // Objects of the rows are looked up by row number, the others under -1,
                    // following the convention of itemNamed.
                    const PreparedItem* item =
                        itemNamed(prepared, o.name, b.type == BandType::MasterData ? row : -1);
                    QVERIFY2(item, qPrintable(o.name));
                    QCOMPARE(item->band, b.type);
                    const QRectF expected(t.page.marginLeft + o.x, bandTop(b.type, row) + o.y,
                                          o.width, o.height);
                    // The positions are sums of fractions and may differ in the last digits, so
                    // they are compared with a tiny tolerance. The size is taken over without
                    // arithmetic and has to be equal.
                    QVERIFY2(std::abs(item->rect.x() - expected.x()) < 1e-9 &&
                                 std::abs(item->rect.y() - expected.y()) < 1e-9 &&
                                 item->rect.size() == expected.size(),
                             qPrintable(QStringLiteral("%1 at %2,%3 instead of %4,%5")
                                            .arg(o.name)
                                            .arg(item->rect.x())
                                            .arg(item->rect.y())
                                            .arg(expected.x())
                                            .arg(expected.y())));
                    QVERIFY2(item->rect.right() <= 241 && item->rect.bottom() <= 93,
                             qPrintable(o.name));
                    ++checked;
                }
            }
        }
        // Guards against a test that passes because it found nothing to compare, for example when
        // the template loses its text objects.
        QVERIFY(checked > 40);
    }

    void renamedInterfaceTextsPrint_data()
    {
        // Each row names a column of the translation table, the new caption, the object that
        // prints it and the full text expected there. Some objects add to the caption, such as the
        // colon after the remark's or the creator's value behind it.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("expected");
        QTest::newRow("route") << "Destination"
                               << "线路名称"
                               << "txtDestinationCaption"
                               << "线路名称";
        QTest::newRow("pickup") << "Bus"
                                << "集合地点"
                                << "txtBusCaption"
                                << "集合地点";
        QTest::newRow("guest name head") << "MainName"
                                         << "姓名"
                                         << "hdrMainName"
                                         << "姓名";
        QTest::newRow("bottom remark") << "BottomRemark"
                                       << "注意事项"
                                       << "txtBottomRemarkCaption"
                                       << "注意事项：";
        // The apostrophe would end a string in an SQL statement put together as text; it has to
        // arrive on paper unchanged.
        QTest::newRow("with apostrophe") << "Creator"
                                         << "O'Neil 经办"
                                         << "txtCreator"
                                         << "O'Neil 经办：超级管理员";
    }
    void renamedInterfaceTextsPrint()
    {
        QFETCH(QString, column);
        QFETCH(QString, caption);
        QFETCH(QString, object);
        QFETCH(QString, expected);
        TestHome home;
        installTemplates(home, {kA4});
        insertReceipt("R1");
        // The receipt has a column of the same name as the caption. Renaming a caption must leave
        // the stored value alone, which the last line compares.
        const QString before = receiptValue("R1", "Creator").toString();
        QVERIFY(
            ExecUpdate("update tb_Translate set " + column + " = ? where Id = ?", {caption, 2}));
        PrintHooks hooks(home.path());
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(textOf(*hooks.lastPrepared, object), expected);
        // Row 1, the designed texts, is not what prints.
        QVERIFY(
            ExecUpdate("update tb_Translate set " + column + " = ? where Id = ?", {"设计文字", 1}));
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(textOf(*hooks.lastPrepared, object), expected);
        QCOMPARE(receiptValue("R1", "Creator").toString(), before);
    }

    void voidOrMissingReceiptIsRefused_data()
    {
        // A void receipt and one that does not exist are refused alike, in the preview as well as
        // in direct printing.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("preview");
        QTest::newRow("void, preview") << "作废"
                                       << "R1" << true;
        QTest::newRow("void, print") << "作废"
                                     << "R1" << false;
        QTest::newRow("missing") << "有效"
                                 << "R9" << false;
        // Put into a statement as text, this number would match every receipt, including R1, which
        // is valid here. Bound as a value it matches none.
        QTest::newRow("quote in number") << "有效"
                                         << "R1' or '1'='1" << true;
    }
    void voidOrMissingReceiptIsRefused()
    {
        QFETCH(QString, status);
        QFETCH(QString, number);
        QFETCH(bool, preview);
        TestHome home;
        installTemplates(home);
        insertReceipt("R1", status);
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(!PrintReceipt(number, preview));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        // The message is the same for a void receipt and for a missing one, so it gives no hint as
        // to which of the two it was.
        QCOMPARE(dialogs.lastText(), kVoidReceiptMessage);
        QCOMPARE(hooks.previews, 0);
        QCOMPARE(hooks.files.size(), 0);
        QCOMPARE(printTimes("R1"), 0);
    }

    void emptyNumberAsksForAReceipt_data()
    {
        // Blanks and tabs count as empty, so the number has to be trimmed before it is checked.
        QTest::addColumn<QString>("number");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  \t ";
    }
    void emptyNumberAsksForAReceipt()
    {
        QFETCH(QString, number);
        TestHome home;
        installTemplates(home);
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(!PrintReceipt(number, true));
        QVERIFY(!PrintReceipt(number, false));
        QCOMPARE(dialogs.shown.size(), 2);
        for (const DialogRequest& shown : dialogs.shown) {
            // This is a notice and not an error: nothing went wrong, the user has merely not
            // chosen a receipt yet. It is also told apart from the message for an unknown number.
            QCOMPARE(shown.kind, DialogKind::Notice);
            QCOMPARE(shown.text, kNoReceiptSelectedMessage);
        }
        QCOMPARE(hooks.previews, 0);
        QCOMPARE(hooks.files.size(), 0);
    }

    // Follows one receipt through two direct prints and checks that the count, the time and the
    // callback move together, and that the other receipt in the table is not touched.
    void printingToPdfCountsOncePerJob()
    {
        TestHome home;
        installTemplates(home);
        insertReceipt("R1");
        insertReceipt("R2");
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        int refreshed = 0;
        // Sets the clock, so that the stored time can be compared to the second. The last second
        // of a year also shows that date and time come from the same moment.
        ScopedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        // The callback is how the receipt list learns that it should reload. The counter goes up
        // before the check inside, since a failed QCOMPARE there leaves only the lambda.
        QVERIFY(PrintReceipt("R1", false, [&] {
            ++refreshed;
            // The list re-reads after the update, so it sees the new count.
            QCOMPARE(printTimes("R1"), 1);
        }));
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(refreshed, 1);
        QCOMPARE(printTimes("R1"), 1);
        const QString lastPrint = receiptValue("R1", "LastPrint").toString();
        QCOMPARE(lastPrint, QStringLiteral("2026-12-31 23:59:59"));
        QCOMPARE(printTimes("R2"), 0);
        // The second receipt has no time at all, so the update went to the printed receipt only.
        QVERIFY(receiptValue("R2", "LastPrint").isNull());

        QCOMPARE(hooks.files.size(), 1);
        QVERIFY(QFileInfo(hooks.files.first()).size() > 1000);
        REQUIRE_PDFINFO();
        QCOMPARE(pdfPages(hooks.files.first()), 1);
        REQUIRE_PDFTOTEXT();
        const QString text = pdfText(hooks.files.first());
        QVERIFY2(text.contains(QStringLiteral("王乐乐")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("叁仟元整")));

        // Printing again adds one to the stored count and does not set it to 1.
        QVERIFY(PrintReceipt("R1", false, [&] { ++refreshed; }));
        QCOMPARE(printTimes("R1"), 2);
        QCOMPARE(refreshed, 2);
    }

    void copiesStillCountOneJob()
    {
        TestHome home;
        installTemplates(home, {kA4});
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        // Replaces the provider set by the hooks but still takes the printer from them, so the
        // file is named and listed as usual. The reference is valid because hooks lives until the
        // end of the test, and its destructor clears this provider too.
        SetPrinterProvider([&hooks] {
            auto printer = hooks.pdfPrinter();
            printer->setCopyCount(3);
            return printer;
        });
        QVERIFY(PrintReceipt("R1", false));
        QCOMPARE(printTimes("R1"), 1);
        REQUIRE_PDFINFO();
        // Three copies of a one-page receipt make three pages in the file, while the counter above
        // has gone up by one: it counts jobs and not sheets.
        QCOMPARE(pdfPages(hooks.files.first()), 3);
    }

    void previewCountsOnlyWhatIsPrinted_data()
    {
        // The first column is what the user does in the preview, the second what the print dialog
        // answers. Without a click the dialog does not open, so its answer is without effect in
        // the first row.
        QTest::addColumn<int>("prints");          // clicks on the print button
        QTest::addColumn<bool>("dialogAccepted"); // answer of the print dialog
        QTest::addColumn<int>("expected");
        QTest::newRow("only looked at") << 0 << true << 0;
        QTest::newRow("printed once") << 1 << true << 1;
        QTest::newRow("printed twice") << 2 << true << 2;
        QTest::newRow("dialog cancelled") << 1 << false << 0;
    }
    void previewCountsOnlyWhatIsPrinted()
    {
        QFETCH(int, prints);
        QFETCH(bool, dialogAccepted);
        QFETCH(int, expected);
        TestHome home;
        installTemplates(home, {kA4});
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        int dialogs = 0;
        // Takes the place of the print dialog. Returning false means that the user cancelled, and
        // it is also the answer when the paper is not A4, so a wrong paper makes the expected
        // counts fail. The output is sent to a file named after the number of the dialog.
        SetPrintDialogHandler([&](QPrinter& printer) {
            ++dialogs;
            // The dialog is shown the report's paper.
            const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
            if (std::abs(paper.width() - 210) > 0.5 || std::abs(paper.height() - 297) > 0.5)
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(home.path() + QStringLiteral("/dialog%1.pdf").arg(dialogs));
            return dialogAccepted;
        });
        int refreshed = 0;
        // Checks the window as it opens and then clicks the print button as often as the row says.
        // These checks run inside PrintReceipt, so a failed one leaves the lambda but not the
        // test.
        hooks.onPreview = [&](TfrmPreview& preview) {
            // Opens at the page's width, and keeps to it when the window grows.
            QCOMPARE(preview.cbbZoom->currentText(), QStringLiteral("页宽"));
            preview.resize(700, 600);
            preview.show();
            QVERIFY(QTest::qWaitForWindowExposed(&preview));
            // The zoom is adjusted when the window handles its events, not at the call, so it has
            // to be waited for. The same goes for the second resize.
            QTRY_VERIFY(preview.zoom() != 1.0);
            const double narrow = preview.zoom();
            preview.resize(1000, 600);
            // The window becomes 1000 / 700 = 1.43 times as wide; a zoom that has grown by more
            // than 1.3 shows that it follows the width and did not stay where it was.
            QTRY_VERIFY(preview.zoom() > narrow * 1.3);
            // The outline has one entry below its root for the receipt's single page.
            QCOMPARE(preview.tvOutline->topLevelItem(0)->childCount(), 1);
            QVERIFY(preview.isModal());
            for (int i = 0; i < prints; ++i)
                preview.btnPrint->click();
        };
        DialogRecorder recorder;
        QVERIFY(PrintReceipt("R1", true, [&] { ++refreshed; }));
        QCOMPARE(recorder.shown.size(), 0);
        QCOMPARE(dialogs, prints);
        QCOMPARE(printTimes("R1"), expected);
        QCOMPARE(refreshed, expected);
        // The time of the last print is set exactly when something was printed; a cancelled dialog
        // leaves it null.
        QCOMPARE(receiptValue("R1", "LastPrint").isNull(), expected == 0);
        for (int i = 1; i <= expected; ++i)
            QVERIFY(QFile::exists(home.path() + QStringLiteral("/dialog%1.pdf").arg(i)));
    }

    // The provider returns no printer, as on a machine where none is installed. The user gets an
    // error, and neither the counter nor the list's callback is touched.
    void noPrinterIsAnErrorAndCountsNothing()
    {
        TestHome home;
        installTemplates(home);
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        hooks.noPrinter = true;
        DialogRecorder dialogs;
        int refreshed = 0;
        QVERIFY(!PrintReceipt("R1", false, [&] { ++refreshed; }));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        QCOMPARE(dialogs.lastText(), kNoPrinterMessage);
        QCOMPARE(printTimes("R1"), 0);
        QCOMPARE(refreshed, 0);
    }

    void noTemplateIsANotice_data()
    {
        // The special entry "-" means that the folder is not even created, while an empty list
        // creates it and leaves it empty. The last column removes the file once the menu has been
        // built.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("removeAfterLoading");
        QTest::newRow("no folder") << QStringList{"-"} << 0 << false;
        QTest::newRow("empty folder") << QStringList{} << 0 << false;
        // The extension is compared with its case, so "A.FR3" is no template even though its
        // content is one.
        QTest::newRow("only other files") << QStringList{"readme.txt", "A.FR3"} << 0 << false;
        QTest::newRow("file removed since the menu was built") << QStringList{"A.fr3"} << 0 << true;
    }
    void noTemplateIsANotice()
    {
        QFETCH(QStringList, files);
        QFETCH(int, index);
        QFETCH(bool, removeAfterLoading);
        TestHome home;
        if (files != QStringList{"-"}) {
            QDir().mkpath(templateFolder(home));
            for (const QString& name : files)
                QFile::copy(deliveredTemplateFolder() + "/" + kA4 + ".fr3",
                            templateFolder(home) + "/" + name);
        }
        QVERIFY(WriteInteger("Main", "TemplateIndex", index));
        QMenu menu;
        // Building the menu is what determines the current template. Removing the file has to come
        // after it, or the template would simply not be listed.
        LoadTemplateMenu(&menu);
        if (removeAfterLoading)
            QVERIFY(QFile::remove(templateFolder(home) + "/" + files.first()));
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(!PrintReceipt("R1", true));
        QVERIFY(!PrintReceipt("R1", false));
        // Editing needs a template just as printing does and shows the same message, so together
        // with the two calls above there are three dialogs.
        EditCurrentTemplate(nullptr);
        QCOMPARE(dialogs.shown.size(), 3);
        // A template that was current and is gone is named.
        const QString expected = removeAfterLoading
                                     ? MissingTemplateMessage(TemplateFolder() + files.first())
                                     : kNoTemplateMessage;
        for (const DialogRequest& shown : dialogs.shown) {
            QCOMPARE(shown.kind, DialogKind::Notice);
            QCOMPARE(shown.text, expected);
        }
        if (removeAfterLoading)
            QVERIFY(expected.contains(QDir::toNativeSeparators(TemplateFolder() + "A.fr3")));
        QCOMPARE(hooks.previews, 0);
        QCOMPARE(hooks.files.size(), 0);
        QCOMPARE(printTimes("R1"), 0);
    }

    // A misspelt field and an unknown element in a template of its own. The misspelling in the
    // template has to stay as it is, since the test depends on a name that does not exist.
    void unknownFieldIsEmptyAndShownAsAWarning()
    {
        TestHome home;
        QDir().mkpath(templateFolder(home));
        writeFile(templateFolder(home) + "/A.fr3",
                  "<Report><b>x</b><Band type=\"MasterData\" dataset=\"d\" height=\"8\">"
                  "<Text name=\"known\" width=\"50\" height=\"8\">[d.MainName]</Text>"
                  "<Text name=\"unknown\" width=\"50\" height=\"8\">([d.MainNmae])</Text>"
                  "</Band></Report>");
        insertReceipt("R1", "有效", {});
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(textOf(*hooks.lastPrepared, "known", 0), QStringLiteral("王小明"));
        // The brackets around the reference make the blank visible: nothing is printed between
        // them, and the rest of the text remains.
        QCOMPARE(textOf(*hooks.lastPrepared, "unknown", 0), QStringLiteral("()"));
        QVERIFY2(hooks.lastWarningLabel.contains("[d.MainNmae]"),
                 qPrintable(hooks.lastWarningLabel));
        QVERIFY(hooks.lastWarningLabel.contains("unknown"));
        // The unknown element is named as written; the label shows it as text, not
        // as bold markup.
        QVERIFY(hooks.lastWarningLabel.contains("<b>"));
        QCOMPARE(hooks.lastWarningFormat, Qt::PlainText);
    }

    // ---------------------------------------------------------------- rendering

    // What the printer receives: an object x mm from the paper edge is x mm from
    // the edge of the PDF page, read back by an independent reader.
    void printedPdfPutsTextAtItsMillimetres_data()
    {
        // Tells the printer to count positions from the paper's corner or from the printable area.
        // The result on paper must be the same for both.
        QTest::addColumn<bool>("fullPage");
        QTest::newRow("paper origin") << true;
        QTest::newRow("printable-area origin") << false;
    }
    void printedPdfPutsTextAtItsMillimetres()
    {
        QFETCH(bool, fullPage);
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        ReportTemplate t;
        // The margins are given as left, top, right, bottom. With 12 and 9 here and the object at
        // 40 and 20, the word has to start at 52 mm across and 29 mm down. The four numbers are
        // all different from those of the printer's margins below, so a mix-up would show.
        t.page = {241, 93, false, 12, 9, 5, 5};
        ReportObject mark = textObject("mark", 40, 20, 60, 10, "MARK");
        // No padding, alignment at the top: the word then starts as close to the corner of its box
        // as the font allows, and the box's position can be read from the PDF.
        mark.padding = 0;
        mark.valign = VAlign::Top;
        mark.fontFamily = "DejaVu Sans";
        t.bands.push_back(band(BandType::ReportTitle, 40, {mark}));
        Report report;
        // The template is set first and then prepared; print works with the prepared pages.
        report.setTemplate(t);
        report.prepare();
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("mark.pdf"));
        // Puts the template's paper on the printer. The changes in the block below must come after
        // it, or they would be overwritten.
        report.setUpPrinter(printer);
        if (!fullPage) {
            // The origin now lies 7 mm from the left and 11 mm from the top edge. Printing has to
            // subtract that, otherwise the word would land at 59 and 40 mm.
            printer.setFullPage(false);
            QVERIFY(printer.setPageMargins(QMarginsF(7, 11, 7, 7), QPageLayout::Millimeter));
        }
        int printed = 0;
        report.afterPrint = [&printed] {
            ++printed;
        };
        QString error;
        QVERIFY2(report.print(printer, &error), qPrintable(error));
        // afterPrint is called once for the job; this is the hook that counting a printed receipt
        // depends on.
        QCOMPARE(printed, 1);

        REQUIRE_PDFTOTEXT();
        // With -bbox the tool writes each word with its rectangle, in points from the upper left
        // corner of the page.
        const QString html = pdfText(dir.filePath("mark.pdf"), {"-bbox"});
        const QRegularExpression page(R"re(<page width="([\d.]+)" height="([\d.]+)")re");
        const QRegularExpression word(R"re(xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>MARK<)re");
        const auto pageMatch = page.match(html);
        const auto wordMatch = word.match(html);
        QVERIFY2(pageMatch.hasMatch() && wordMatch.hasMatch(), qPrintable(html));
        const double mmPerPoint = 25.4 / 72;
        QVERIFY(std::abs(pageMatch.captured(1).toDouble() * mmPerPoint - 241) < 0.2);
        QVERIFY(std::abs(pageMatch.captured(2).toDouble() * mmPerPoint - 93) < 0.2);
        const double x = wordMatch.captured(1).toDouble() * mmPerPoint;
        const double y = wordMatch.captured(2).toDouble() * mmPerPoint;
        // The glyph box starts a hair inside the text box.
        QVERIFY2(x >= 52 - 0.1 && x < 52 + 0.6, qPrintable(QString::number(x)));
        QVERIFY2(y >= 29 - 0.1 && y < 29 + 1.2, qPrintable(QString::number(y)));
    }

    // Clicks the export button twice inside the preview: once with a file chosen and once
    // cancelled. The second click is there to see which folder is proposed.
    void exportPdfFromThePreview()
    {
        TestHome home;
        installTemplates(home, {kDotMatrix});
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        const QString target = home.path() + "/导出.pdf";
        hooks.onPreview = [&](TfrmPreview& preview) {
            // Gives the answer for the next file dialog in advance; an empty name stands for a
            // cancelled dialog.
            SetNextFileName(target);
            preview.btnExportPdf->click();
            // Named after the receipt, in a folder that exists.
            QCOMPARE(LastFileDialogRequest().proposedPath, QStringLiteral("R1.pdf"));
            QVERIFY(QFileInfo(LastFileDialogRequest().folder).isDir());
            // The next export proposes the folder this one went to.
            SetNextFileName(QString());
            preview.btnExportPdf->click();
            // The cancelled export writes no file, but the request it made shows that the folder
            // of the first one was remembered.
            QCOMPARE(LastFileDialogRequest().folder, home.path());
        };
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(QFileInfo(target).size() > 1000);
        REQUIRE_PDFTOTEXT();
        QVERIFY(pdfText(target).contains(QStringLiteral("李丽")));
        // An export is no print job.
        QCOMPARE(printTimes("R1"), 0);
    }

    // Both delivered templates print a full receipt; TABIRO_KEEP_PDF names a
    // folder to keep the files in for a look.
    void deliveredTemplatesPrintAFullReceipt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("A4") << kA4;
        QTest::newRow("dot matrix") << kDotMatrix;
    }
    // Fills the settings with a long title, a remark of two lines and both pictures, and expects
    // everything on one page without a warning. The file is then printed and searched for texts
    // from the different parts of the form.
    void deliveredTemplatesPrintAFullReceipt()
    {
        QFETCH(QString, name);
        TestHome home;
        installTemplates(home, {name});
        insertReceipt("NO20240518-0007");
        storePictures();
        QVERIFY(ExecUpdate("update tb_Setting set Title = ?, Remark = ? where id = ?",
                           {"山海国际旅行社 游客收款收据",
                            "1. 本收据为收款凭证，请妥善保管。\n2. 行程如有变动，以旅行社通知为准。"
                            "退团请于出发前48小时办理。",
                            1}));
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("NO20240518-0007", true));
        // A copy of the whole report, independent of what the hooks hold after the second print.
        const PreparedReport prepared = *hooks.lastPrepared;
        QCOMPARE(prepared.warnings, QStringList());
        QCOMPARE(int(prepared.pages.size()), 1);
        // Without storePictures these would be empty; here they prove that a stored picture gets
        // as far as the page.
        QVERIFY(!itemNamed(prepared, "picLogo")->image.isNull());
        QVERIFY(!itemNamed(prepared, "picQRCode")->image.isNull());
        // Nothing leaves the paper.
        for (const PreparedItem& item : prepared.pages.at(0).items) {
            // Only the edges of the paper count here; deliveredTemplatesHoldTheirLines checks the
            // margins more strictly.
            QVERIFY2(item.rect.left() >= 0 && item.rect.right() <= prepared.page.layoutWidth() &&
                         item.rect.top() >= 0 && item.rect.bottom() <= prepared.page.layoutHeight(),
                     qPrintable(item.object.name));
        }

        QVERIFY(PrintReceipt("NO20240518-0007", false));
        QCOMPARE(dialogs.shown.size(), 0);
        const QString pdf = hooks.files.last();
        const QString keep = qEnvironmentVariable("TABIRO_KEEP_PDF");
        if (!keep.isEmpty()) {
            // An earlier run may have left the file, and QFile::copy does not replace an existing
            // one.
            QFile::remove(keep + "/" + name + ".pdf");
            QVERIFY(QFile::copy(pdf, keep + "/" + name + ".pdf"));
        }
        REQUIRE_PDFINFO();
        QCOMPARE(pdfPages(pdf), 1);
        REQUIRE_PDFTOTEXT();
        const QString text = pdfText(pdf);
        for (const QString& expected :
             {QStringLiteral("山海国际旅行社"), QStringLiteral("三日游"), QStringLiteral("王乐乐"),
              QStringLiteral("叁仟元整"), QStringLiteral("温馨提示")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
    }

    // ---------------------------------------------------------------- paper in dialogs

    // The preview's "打印" goes through Qt's own print dialog, accepted as the user
    // would. That dialog offers the printer's default paper (US Letter when printing
    // to a file); the template's paper is printed unless the user chose another.
    void printDialogKeepsTheTemplatePaper_data()
    {
        // The sizes are those written into the template, while the last column is the size
        // expected on paper, after any swap for landscape and any choice of the user.
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("choice"); // "": dialog only; "keep": settings opened, OK; else a paper
        QTest::addColumn<QString>("shown");  // what the settings open on
        QTest::addColumn<QSizeF>("printed");
        QTest::newRow("241 x 93") << 241.0 << 93.0 << false << "" << "" << QSizeF(241, 93);
        QTest::newRow("A5") << 148.0 << 210.0 << false << "" << "" << QSizeF(148, 210);
        QTest::newRow("A5 landscape") << 148.0 << 210.0 << true << "" << "" << QSizeF(210, 148);
        QTest::newRow("241 x 93, settings opened and kept")
            << 241.0 << 93.0 << false << "keep" << "custom 241x93" << QSizeF(241, 93);
        // The settings must show the paper as A5 in landscape and not as a custom size of 210 x
        // 148, so both paper and orientation have to reach the dialog.
        QTest::newRow("A5 landscape, settings opened and kept")
            << 148.0 << 210.0 << true << "keep" << "A5 landscape" << QSizeF(210, 148);
        QTest::newRow("241 x 93, the user chooses A4")
            << 241.0 << 93.0 << false << "A4" << "custom 241x93" << QSizeF(210, 297);
        QTest::newRow("A4, the user chooses A5")
            << 210.0 << 297.0 << false << "A5" << "A4" << QSizeF(148, 210);
    }
    // Uses Qt's real dialogs, one opened from the other, and compares the size of the finished PDF
    // page. It checks for pdfinfo at the start, since without the page size the test would have
    // nothing to show.
    void printDialogKeepsTheTemplatePaper()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, landscape);
        QFETCH(QString, choice);
        QFETCH(QString, shown);
        QFETCH(QSizeF, printed);
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QSKIP("pdfinfo is not installed");
        TestHome home;
        QDir().mkpath(templateFolder(home));
        writeFile(templateFolder(home) + "/纸张.fr3", pageTemplate(width, height, landscape));
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        QString settingsShown;
        // Declared outside the lambda so that it is still there after PrintReceipt, when the test
        // asks whether the dialog was really answered.
        std::unique_ptr<ModalAnswer> answer;
        hooks.onPreview = [&](TfrmPreview& preview) {
            // The answer has to be registered before the button is clicked: the click opens a
            // modal dialog and does not return until it is closed.
            answer = WhenModal(IsA<QPrintDialog>, [&](QWidget* dialog) {
                // Print to a file (the last entry), whatever printers the machine has.
                auto* printers = dialog->findChild<QComboBox*>("printers");
                auto* file = dialog->findChild<QLineEdit*>("filename");
                QVERIFY(printers && file);
                printers->setCurrentIndex(printers->count() - 1);
                QVERIFY(printers->currentText().contains("PDF"));
                // The preview has already asked the provider for a printer by the time its dialog
                // opens, so the list of files has its first entry. Writing to that name keeps the
                // output inside the test's home.
                file->setText(hooks.files.first());
                if (!choice.isEmpty()) {
                    // The same pattern one level deeper: the answer for the settings is registered
                    // first, then "properties" is clicked, and the click returns when the settings
                    // are closed. Only then is the print dialog itself confirmed.
                    auto settings = WhenModal(isPageSettings, [&](QWidget* page) {
                        settingsShown = shownPaperName(page);
                        if (shownOrientation(page) == "landscape")
                            settingsShown += " landscape";
                        if (choice == "A4")
                            QVERIFY(choosePaper(page, QPageSize::A4));
                        else if (choice == "A5")
                            QVERIFY(choosePaper(page, QPageSize::A5));
                        clickOk(page);
                    });
                    auto* properties = dialog->findChild<QPushButton*>("properties");
                    QVERIFY(properties);
                    properties->click();
                    QVERIFY(settings->given());
                }
                clickOk(dialog);
            });
            preview.btnPrint->click();
        };
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QVERIFY(answer && answer->given());
        QCOMPARE(dialogs.shown.size(), 0);
        // Empty in the rows that do not open the settings, and the paper's name where they do.
        QCOMPARE(settingsShown, shown);
        QCOMPARE(hooks.files.size(), 1);
        QVERIFY2(QFileInfo(hooks.files.first()).size() > 0,
                 qPrintable(QDir(home.path()).entryList().join(' ')));
        REQUIRE_PDFINFO();
        const QSizeF size = pdfPageSize(hooks.files.first());
        QVERIFY2(std::abs(size.width() - printed.width()) < 0.5 &&
                     std::abs(size.height() - printed.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        QCOMPARE(printTimes("R1"), 1);
    }

    // "页面设置" in the preview opens on the template's paper, orientation and margins;
    // OK without a change changes nothing, a change applies to this preview.
    void pageSetupOpensOnTheTemplatePaper_data()
    {
        // The expected text combines the paper and the orientation the dialog opens with. The
        // change column says what is altered before OK; an empty one confirms the dialog as it is.
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("change"); // "", "A5", "margin"
        QTest::addColumn<QString>("shown");
        QTest::newRow("241 x 93, OK") << 241.0 << 93.0 << false << "" << "custom 241x93 portrait";
        QTest::newRow("A5 landscape, OK") << 148.0 << 210.0 << true << "" << "A5 landscape";
        QTest::newRow("241 x 93, A5 chosen") << 241.0 << 93.0 << false << "A5"
                                             << "custom 241x93 portrait";
        QTest::newRow("A5, left margin changed") << 148.0 << 210.0 << false << "margin"
                                                 << "A5 portrait";
    }
    // Compares the page of the preview's report before and after the dialog. The file on disk
    // plays no part: a change applies to this preview alone.
    void pageSetupOpensOnTheTemplatePaper()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, landscape);
        QFETCH(QString, change);
        QFETCH(QString, shown);
        TestHome home;
        QDir().mkpath(templateFolder(home));
        writeFile(templateFolder(home) + "/纸张.fr3", pageTemplate(width, height, landscape));
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        QString opened;
        double marginShown = -1;
        ReportPage before;
        ReportPage after;
        // Despite its name this holds the layout width of the prepared pages in whole millimetres,
        // or 0 when there are none. It shows whether the pages were prepared again after the
        // change.
        int pagesAfter = 0;
        bool answered = false;
        hooks.onPreview = [&](TfrmPreview& preview) {
            before = preview.report().reportTemplate().page;
            auto answer = WhenModal(IsA<QPageSetupDialog>, [&](QWidget* dialog) {
                opened = shownPaperName(dialog) + " " + shownOrientation(dialog);
                auto* left = dialog->findChild<QDoubleSpinBox*>("leftMargin");
                QVERIFY(left);
                marginShown = left->value();
                if (change == "A5")
                    QVERIFY(choosePaper(dialog, QPageSize::A5));
                else if (change == "margin")
                    left->setValue(12);
                clickOk(dialog);
            });
            preview.btnPageSetup->click();
            // Read inside the lambda because the answer object lives only there; the result is
            // kept for the check after PrintReceipt.
            answered = answer->given();
            after = preview.report().reportTemplate().page;
            pagesAfter = preview.report().prepared().pages.empty()
                             ? 0
                             : int(preview.report().prepared().page.layoutWidth());
        };
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt("R1", true));
        QVERIFY(answered);
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(opened, shown);
        QCOMPARE(marginShown, 5.0);
        // Starts from the page as it was and changes only what the user changed. Comparing the
        // whole page makes sure that choosing a paper leaves the margins alone, and the other way
        // round.
        ReportPage expected = before;
        if (change == "A5") {
            expected.width = 148;
            expected.height = 210;
        } else if (change == "margin") {
            expected.marginLeft = 12;
        }
        QCOMPARE(after, expected);
        // The preview shows the page as it now is.
        QCOMPARE(pagesAfter, int(expected.layoutWidth()));
        QCOMPARE(printTimes("R1"), 0);
    }

    // ---------------------------------------------------------------- template faults

    // A reference that would print blank stops direct printing with a message that
    // names the template, the object and the name; nothing is printed or counted.
    // The preview shows the receipt and lists the same faults.
    void faultyTemplateStopsDirectPrinting_data()
    {
        // The first two columns go into the template, the other two must be found in the message:
        // the object, or the band where there is no object, and the name that is wrong.
        QTest::addColumn<QString>("objects"); // of the title band
        QTest::addColumn<QString>("dataset"); // of the master band
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        // A pattern with places for the name, further attributes and the content. The three
        // arguments are passed in one call, so they are replaced together and not searched for
        // places again.
        const QString text = "<Text name=\"%1\" width=\"40\" height=\"8\"%2>%3</Text>";
        QTest::newRow("unknown field") << text.arg("txtX", "", "([d.MainNmae])") << "d"
                                       << "txtX"
                                       << "d.MainNmae";
        QTest::newRow("unknown dataset") << text.arg("txtY", "", "[x.Title]") << "d"
                                         << "txtY"
                                         << "x.Title";
        QTest::newRow("unknown field in showIf")
            << text.arg("txtS", " showIf=\"[d.Nope]\"", "有") << "d"
            << "txtS"
            << "d.Nope";
        QTest::newRow("unknown reference") << text.arg("txtP", "", "[Pgae]") << "d"
                                           << "txtP"
                                           << "Pgae";
        QTest::newRow("missing picture file")
            << "<Picture name=\"picStamp\" width=\"10\" height=\"10\" file=\"stamp.png\"/>"
            << "d"
            << "picStamp"
            << "stamp.png";
        // A picture's source needs a reference in brackets. A bare "Logo" would give no picture,
        // and so it is reported although a field of that name exists.
        QTest::newRow("picture source not a field")
            << "<Picture name=\"picLogo\" width=\"10\" height=\"10\" source=\"Logo\"/>"
            << "d"
            << "picLogo"
            << "Logo";
        // The fault lies in the band and not in an object, so the message names the band. There is
        // no object to name in that case.
        QTest::newRow("unknown master dataset") << QString() << "dd"
                                                << "MasterData 带区"
                                                << "dd";
    }
    // Prints the same faulty form both ways. Direct printing is refused, because nobody would see
    // the gap before the paper is used; the preview opens and shows the faults next to the
    // receipt.
    void faultyTemplateStopsDirectPrinting()
    {
        QFETCH(QString, objects);
        QFETCH(QString, dataset);
        QFETCH(QString, object);
        QFETCH(QString, name);
        TestHome home;
        QDir().mkpath(templateFolder(home));
        // The title band holds the faulty object and a correct one beside it. The correct one is
        // checked at the end, to show that a fault does not keep the rest of the form from being
        // previewed.
        writeFile(templateFolder(home) + "/坏的.fr3",
                  QStringLiteral("<Report name=\"坏的\"><Band type=\"ReportTitle\" height=\"20\">%1"
                                 "<Text name=\"txtNo\" y=\"10\" width=\"40\" height=\"8\">"
                                 "[d.mReceiptNo]</Text></Band><Band type=\"MasterData\" "
                                 "dataset=\"%2\" height=\"5\"><Text name=\"rowName\" width=\"20\" "
                                 "height=\"5\">[d.Name]</Text></Band></Report>")
                      .arg(objects, dataset)
                      .toUtf8());
        insertReceipt("R1");
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        int refreshed = 0;
        QVERIFY(!PrintReceipt("R1", false, [&refreshed] { ++refreshed; }));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        const QString message = dialogs.lastText();
        QVERIFY2(message.contains(QStringLiteral("坏的")) && message.contains(object) &&
                     message.contains(name),
                 qPrintable(message));
        // The first line is fixed text: nothing from the template can turn the
        // message into markup.
        QVERIFY(!message.section('\n', 0, 0).contains('<'));
        QCOMPARE(hooks.files.size(), 0);
        QCOMPARE(printTimes("R1"), 0);
        QCOMPARE(refreshed, 0);

        QVERIFY(PrintReceipt("R1", true));
        // Still one dialog, the one from direct printing: the preview reports the faults in its
        // label and not in a message.
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(hooks.lastWarningLabel.contains(name) && hooks.lastWarningLabel.contains(object),
                 qPrintable(hooks.lastWarningLabel));
        QCOMPARE(textOf(*hooks.lastPrepared, "txtNo"), QStringLiteral("R1"));
        QCOMPARE(printTimes("R1"), 0);
    }

    // Every reference checked before printing, whether or not the receipt's data
    // would reach it; each fault once, with its band and object.
    void checkTemplateFindsEveryBlankReference()
    {
        // The faults are compared as a complete list, so an extra one fails the test just as a
        // missing one does, and the order is that of the bands and objects in the template.
        ReportTemplate t;
        ReportObject hidden = textObject("hidden", 0, 0, 10, 5, "[d.Gone]");
        hidden.showIf = "[d.Empty]"; // never printed for this data, still wrong
        // Holds the same unknown field twice and a valid one. It gives a single fault, and since
        // it has no name it is described by its band and position.
        ReportObject twice = textObject("", 0, 0, 10, 5, "[d.Gone] [d.Gone] [s.Title]");
        ReportObject picture;
        picture.kind = ObjectKind::Picture;
        picture.name = "pic";
        picture.file = "../outside.png";
        t.bands.push_back(band(BandType::ReportTitle, 10, {hidden, twice}));
        t.bands.push_back(band(BandType::MasterData, 5, {picture}, "q"));
        const std::vector<ReportDataset> data = {ReportDataset("d", {"Empty"}, {{QVariant()}}),
                                                 ReportDataset("s", {"Title"}, {{"T"}})};
        QTemporaryDir folder;
        using Kind = TemplateFault::Kind;
        // The last two numbers are the band's and the object's index from 0, with -1 for a fault
        // of the band itself. The wording for people counts from 1: the object with index 1 is
        // called the second.
        const std::vector<TemplateFault> expected = {
            {Kind::UnknownField, "hidden", "d.Gone", 0, 0},
            {Kind::UnknownField, "ReportTitle 带区第 2 个对象", "d.Gone", 0, 1},
            {Kind::UnknownDataset, "MasterData 带区", "q", 1, -1},
            {Kind::PictureOutside, "pic", "../outside.png", 1, 0},
        };
        QCOMPARE(CheckTemplate(t, data, folder.path()), expected);
        QVERIFY(expected[1].text().contains("ReportTitle 带区第 2 个对象"));
    }

    // "保存并打印" with a faulty template: the receipt is saved, the print is refused
    // with the message, and nothing is counted.
    void saveAndPrintWithAFaultyTemplateKeepsTheReceipt()
    {
        // Goes through the real windows from login to the edit form, since saving and printing are
        // joined only there.
        TestHome home;
        QDir().mkpath(templateFolder(home));
        writeFile(templateFolder(home) + "/坏的.fr3",
                  "<Report><Band type=\"ReportTitle\" height=\"10\"><Text name=\"txtBad\" "
                  "width=\"40\" height=\"8\">[d.MainNmae]</Text></Band></Report>");
        // The form takes the destination and the payment type from these tables, so the rows must
        // exist before the windows are opened.
        QVERIFY(ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                           "ChildPrice, Remark) values ('黄山二日游', '2024-05-01 07:30:00', "
                           "'火车站', 580, 290, '')"));
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('现金')"));
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        {
            // The block ends the login window before the main window is created. The user who logs
            // in is kept in a global, which cleanup() resets.
            TfrmLogin login;
            child<QPushButton>(&login, "btnLogin")->click();
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        TfrmMain main;
        TfrmEdit* e = main.frmEdit;
        // The destination is set first and the tour loaded from it; the guest, the contact, the
        // head count and the payment type complete the receipt.
        e->cbbDestination->setCurrentText("黄山二日游");
        e->ShowTours();
        e->sgGuest->item(0, 1)->setText("成人");
        e->sgGuest->item(0, 2)->setText("张三");
        e->edtMainName->setText("张三");
        e->edtAdultCount->setText("1");
        e->cbbPaytype->setChecked(0, true);
        // Saves first and prints afterwards. The checks below show that a refused print does not
        // undo the saving.
        e->btnSave_Print->click();
        // The number is given when the receipt is saved.
        const QString number = GetList("select ReceiptNO from tb_ReceiptMain").value(0);
        QVERIFY(!number.isEmpty());
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("txtBad"));
        QVERIFY(dialogs.lastText().contains("d.MainNmae"));
        QVERIFY(dialogs.lastText().contains("坏的"));
        QCOMPARE(GetList("select MainName from tb_ReceiptMain where ReceiptNO = ?", {number}),
                 QStringList{"张三"});
        QCOMPARE(printTimes(number), 0);
        QCOMPARE(hooks.files.size(), 0);
    }

    // ---------------------------------------------------------------- delivered templates

    // One receipt per form: the dot-matrix form holds up to eight guest lines, A4 up
    // to thirty, with everything the receipt must show; more lines continue on pages
    // that repeat the title and the number and say 续页. No text under 7 pt, none cut
    // that must be read whole, nothing off the paper.
    void deliveredTemplatesHoldTheirLines_data()
    {
        // The last column gives the rows on each page. Together with the number of lines it
        // describes the capacity of the form, so a change of a band's height in a delivered
        // template may have to be followed here.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("rowsPerPage");
        QTest::newRow("dot matrix, 1") << kDotMatrix << 1 << QList<int>{1};
        QTest::newRow("dot matrix, 8") << kDotMatrix << 8 << QList<int>{8};
        // Nine rows would fit by themselves, as page 1 of the 30-line case shows with eleven, but
        // not together with the closing bands. The last row goes over with them and leaves eight.
        QTest::newRow("dot matrix, 9") << kDotMatrix << 9 << QList<int>{8, 1};
        // Page 1 has the title and the head and takes 11 rows; page 2 has only the short
        // continuation header and takes 18. The last row moves on with the closing part: 11 + 18 +
        // 1 = 30.
        QTest::newRow("dot matrix, 30") << kDotMatrix << 30 << QList<int>{11, 18, 1};
        QTest::newRow("A4, 1") << kA4 << 1 << QList<int>{1};
        QTest::newRow("A4, 30") << kA4 << 30 << QList<int>{30};
        QTest::newRow("A4, 31") << kA4 << 31 << QList<int>{30, 1};
    }
    // Fills the forms with long but realistic values, since short ones would hide texts that do
    // not fit. It checks which objects stand on which page, then the rows, then the readability
    // and position of each item, and finally the printed file.
    void deliveredTemplatesHoldTheirLines()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(QList<int>, rowsPerPage);
        TestHome home;
        installTemplates(home, {name});
        QList<GuestLine> guests;
        const QStringList names = {"欧阳晓明", "李丽", "王乐乐", "司马相如", "钱多多"};
        // Numbers have their real length: 139 and eight digits make 11 for a phone, and 13
        // characters and five digits make 18 for an identity card. The names repeat after five
        // lines, with a child in every third.
        for (int i = 0; i < lines; ++i)
            guests << GuestLine{i + 1, i % 3 == 2 ? "儿童" : "成人", names.at(i % names.size()),
                                QStringLiteral("139%1").arg(10000000 + 7919 * i),
                                QStringLiteral("1101011990030%1").arg(71234 + i),
                                i == 0 ? "领队，需靠窗座位" : ""};
        const QString number = "NO20240518-0007";
        insertReceipt(number, "有效", guests);
        QVERIFY(ExecUpdate("update tb_ReceiptMain set Destination = ?, Bus = ?, Paytype = ?, "
                           "RealTotalBig = ? where ReceiptNO = ?",
                           {"黄山、宏村、西递三日游（含门票、往返大巴）", "人民广场东门（地铁1号线2号口）",
                            "现金、微信、支付宝", "壹万贰仟叁佰肆拾伍元陆角柒分", number}));
        storePictures();
        QVERIFY(ExecUpdate("update tb_Setting set Title = ?, Remark = ? where id = ?",
                           {"山海国际旅行社 游客收款收据",
                            "1. 本收据为收款凭证，请妥善保管。2. 行程如有变动，以旅行社通知为准；"
                            "退团请于出发前48小时办理，逾期按合同约定收取损失费。",
                            1}));
        PrintHooks hooks(home.path());
        DialogRecorder dialogs;
        QVERIFY(PrintReceipt(number, true));
        QCOMPARE(dialogs.shown.size(), 0);
        const PreparedReport prepared = *hooks.lastPrepared;
        QCOMPARE(prepared.warnings, QStringList());
        QCOMPARE(int(prepared.pages.size()), int(rowsPerPage.size()));
        const ReportPage& paper = prepared.page;
        const int pages = int(prepared.pages.size());

        // Finds an object on one page, whatever its row. The cast at the end gives both return
        // statements the same type, which a lambda without a declared return type requires.
        const auto on = [](const PreparedPage& page, const QString& object) {
            for (const PreparedItem& item : page.items) {
                if (item.object.name == object)
                    return &item;
            }
            return static_cast<const PreparedItem*>(nullptr);
        };
        const PreparedPage& first = prepared.pages.front();
        const PreparedPage& last = prepared.pages.back();
        // What a receipt has to show on its first page. The QVERIFY2 also protects the lines after
        // the loop, which use the found items without asking again.
        for (const char* object :
             {"txtTitle", "picLogo", "picQRCode", "txtReceiptDate", "txtReceiptNo",
              "txtDestination", "txtStartDate", "txtBus", "txtGrouptype", "txtMainName",
              "txtMainPhone", "txtMainIDCard", "txtHeadCount", "txtAdultCount",
              "txtAdultUnitPrice", "txtTotalDue", "txtChildCount", "txtChildUnitPrice",
              "txtRealTotal", "txtRealTotalBig", "txtPaytype", "txtRemark", "hdrMainName"})
            QVERIFY2(on(first, QString::fromLatin1(object)), object);
        QVERIFY(on(first, "txtReceiptNo")->text.contains(number));
        QVERIFY(!on(first, "picLogo")->image.isNull());
        // The closing part belongs on the last page. The heads of the columns are there too, since
        // the last page has at least one guest row.
        for (const char* object :
             {"txtCreator", "txtSignCaption", "linSign", "txtBottomRemark", "hdrMainName"})
            QVERIFY2(on(last, QString::fromLatin1(object)), object);
        QCOMPARE(on(last, "txtSignCaption")->text, QStringLiteral("客户签字："));
        // Starts at 1 because the first page is no continuation; for a single page the loop does
        // not run at all.
        for (int p = 1; p < pages; ++p) {
            const PreparedPage& page = prepared.pages.at(size_t(p));
            QVERIFY(on(page, "txtContTitle"));
            QVERIFY(on(page, "txtContReceiptNo")->text.contains(number) ||
                    on(page, "txtContReceiptNo")->text == number);
            QCOMPARE(on(page, "txtContinued")->text,
                     QStringLiteral("续页　第 %1/%2 页").arg(p + 1).arg(pages));
            QVERIFY(!on(page, "txtTitle"));
            QVERIFY(!on(page, "txtRealTotalBig"));
        }
        QVERIFY(!on(first, "txtContTitle"));

        // Every guest line once, in order, as many on each page as expected.
        int next = 0;
        // next runs on across the pages and here starts again on each one. The first proves the
        // order and that no line is lost, the second the distribution.
        for (int p = 0; p < pages; ++p) {
            int here = 0;
            for (const PreparedItem& item : prepared.pages.at(size_t(p)).items) {
                if (item.object.name != "rowName")
                    continue;
                QCOMPARE(item.row, next);
                QCOMPARE(item.text, names.at(next % names.size()));
                ++next;
                ++here;
            }
            QVERIFY2(here == rowsPerPage.at(p), qPrintable(QStringLiteral("page %1: %2 rows").arg(p + 1).arg(here)));
        }
        QCOMPARE(next, lines);

        // Readable, whole where it must be, on the paper and inside the margins.
        const QStringList whole = {"txtReceiptNo", "txtContReceiptNo", "txtMainIDCard",
                                   "txtMainPhone", "txtRealTotal", "txtTotalDue",
                                   "txtRealTotalBig", "txtTitle", "rowName", "rowPhone",
                                   "rowIDCard", "txtDestination", "txtStartDate", "txtPaytype",
                                   "txtLabel", "txtBottomRemark"};
        for (const PreparedPage& page : prepared.pages) {
            for (const PreparedItem& item : page.items) {
                const QString object = item.object.name;
                // An empty text has no size that anyone could read, so it is left out of this
                // check.
                if (item.kind == ObjectKind::Text && !item.text.isEmpty())
                    QVERIFY2(item.fontSize >= kMinFontSize,
                             qPrintable(object + " " + QString::number(item.fontSize)));
                if (whole.contains(object))
                    QVERIFY2(!item.text.endsWith(kEllipsis), qPrintable(object + " " + item.text));
                // A line object may have a negative width or height. Turning the rectangle the
                // right way round makes left and top the smaller values, so the comparison with
                // the margins holds for it too.
                const QRectF r = item.rect.normalized();
                QVERIFY2(r.left() >= paper.marginLeft - 1e-6 &&
                             r.right() <= paper.layoutWidth() - paper.marginRight + 1e-6 &&
                             r.top() >= paper.marginTop - 1e-6 &&
                             r.bottom() <= paper.layoutHeight() - paper.marginBottom + 1e-6,
                         qPrintable(object));
            }
        }

        // On paper: as many pages of the template's size, the continuation marked.
        QVERIFY(PrintReceipt(number, false));
        const QString pdf = hooks.files.last();
        const QString keep = qEnvironmentVariable("TABIRO_KEEP_PDF");
        if (!keep.isEmpty())
            QFile::copy(pdf, QStringLiteral("%1/%2-%3.pdf").arg(keep, name).arg(lines));
        REQUIRE_PDFINFO();
        QCOMPARE(pdfPages(pdf), pages);
        const QSizeF size = pdfPageSize(pdf);
        QVERIFY(std::abs(size.width() - paper.layoutWidth()) < 0.5);
        QVERIFY(std::abs(size.height() - paper.layoutHeight()) < 0.5);
        // (Qt maps a few characters to radical forms in the PDF's text, 页 and 角 among
        // them; what is looked for avoids them.)
        REQUIRE_PDFTOTEXT();
        const QString text = pdfText(pdf);
        // The mark appears once on each page after the first, so a single page has none.
        QCOMPARE(int(text.count(QStringLiteral("续"))), pages - 1);
        QVERIFY(text.contains(QStringLiteral("壹万贰仟叁佰肆拾伍元陆")));
        QVERIFY(text.contains(QStringLiteral("签字")));
        // Counted once for the job, however many pages it took.
        QCOMPARE(printTimes(number), 1);
    }

    // ---------------------------------------------------------------- template menu

    void searchFilesListsMatchingFilesOnly_data()
    {
        // The expected lists are sorted without regard to case, with "b" between "A" and "C". The
        // extension, however, is compared with its case.
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("withoutExtension");
        QTest::addColumn<QStringList>("expected");
        // Only the last extension is removed, so "x.fr3.fr3" becomes "x.fr3" and not "x".
        QTest::newRow("templates") << ".fr3" << true << QStringList{"A", "b", "x.fr3"};
        QTest::newRow("whole names")
            << ".fr3" << false << QStringList{"A.fr3", "b.fr3", "x.fr3.fr3"};
        QTest::newRow("other case") << ".FR3" << true << QStringList{"C"};
        QTest::newRow("any file") << "" << false
                                  << QStringList{"A.fr3", "b.fr3", "C.FR3", "readme.txt",
                                                 "x.fr3.fr3"};
    }
    void searchFilesListsMatchingFilesOnly()
    {
        QFETCH(QString, extension);
        QFETCH(bool, withoutExtension);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        for (const char* name : {"x.fr3.fr3", "readme.txt", "b.fr3", "C.FR3", "A.fr3"})
            writeFile(dir.filePath(name), "<Report/>");
        // A folder whose name ends like a template, and files in a folder below, must not be
        // listed: the search looks at the files of one folder only.
        QDir(dir.path()).mkdir("old.fr3");
        QDir(dir.path()).mkpath("sub/D.fr3");
        writeFile(dir.filePath("sub/E.fr3"), "<Report/>");
        QCOMPARE(SearchFiles(dir.path(), extension, withoutExtension), expected);
        // The second form fills a list given by the caller. The old entry shows that the list is
        // replaced and not added to.
        QStringList reused{"stale"};
        SearchFiles(reused, dir.path(), extension, withoutExtension);
        QCOMPARE(reused, expected);
        // A folder that does not exist gives an empty list and no error, so callers need not check
        // for it.
        QCOMPARE(SearchFiles(dir.filePath("missing"), extension, withoutExtension), QStringList());
    }

    // The index is stored as text, so it can be missing, negative or too large. Each row says
    // which entry is then checked and what is in the configuration afterwards.
    void loadTemplateMenuSettlesTheIndex_data()
    {
        QTest::addColumn<int>("templates");
        QTest::addColumn<QString>("stored"); // "" : no key
        QTest::addColumn<int>("checked");    // -1: nothing
        QTest::addColumn<QString>("written");
        // Without a stored index the first entry is used, but the index is not written, so this
        // key stays absent.
        QTest::newRow("no key") << 2 << "" << 0 << "";
        QTest::newRow("second") << 2 << "1" << 1 << "1";
        QTest::newRow("too large") << 2 << "5" << 0 << "0";
        // With two templates the valid positions are 0 and 1, so 2 is the smallest value that is
        // too large.
        QTest::newRow("just past the end") << 2 << "2" << 0 << "0";
        QTest::newRow("negative") << 2 << "-1" << 0 << "0";
        // With nothing to choose from no template is current, which is reported as -1, while the
        // stored value is set back to 0 and not to -1.
        QTest::newRow("no templates") << 0 << "3" << -1 << "0";
        QTest::newRow("no templates, zero") << 0 << "0" << -1 << "0";
    }
    void loadTemplateMenuSettlesTheIndex()
    {
        QFETCH(int, templates);
        QFETCH(QString, stored);
        QFETCH(int, checked);
        QFETCH(QString, written);
        TestHome home;
        QDir().mkpath(templateFolder(home));
        const QStringList names = {"A收据", "b三联"}; // in the menu's order
        for (int i = 0; i < templates; ++i)
            writeFile(templateFolder(home) + "/" + names.at(i) + ".fr3", "<Report/>");
        if (!stored.isEmpty())
            QVERIFY(WriteString("Main", "TemplateIndex", stored));

        QMenu menu;
        // An entry from before has to go, so that the menu holds the templates and nothing else.
        menu.addAction("leftover");
        LoadTemplateMenu(&menu);
        const QList<QAction*> items = menu.actions();
        QCOMPARE(int(items.size()), templates);
        for (int i = 0; i < templates; ++i) {
            QCOMPARE(items.at(i)->text(), names.at(i));
            // The position is kept with the entry, which lets a click tell which template was
            // chosen without comparing names.
            QCOMPARE(items.at(i)->data().toInt(), i);
            QVERIFY(items.at(i)->isCheckable());
            QVERIFY(items.at(i)->actionGroup());
            // The exclusive group is what unchecks the old entry when another is clicked.
            QVERIFY(items.at(i)->actionGroup()->isExclusive());
            QCOMPARE(items.at(i)->isChecked(), i == checked);
        }
        QVERIFY(menu.menuAction()->isChecked());
        QCOMPARE(ReadString("Main", "TemplateIndex", ""), written);
        QCOMPARE(CurrentTemplateIndex(), checked);
        QCOMPARE(CurrentTemplateName(), checked >= 0 ? names.at(checked) : QString());
        QCOMPARE(CurrentTemplateFile(),
                 checked >= 0 ? TemplateFolder() + names.at(checked) + ".fr3" : QString());

        // Built again, the menu holds each template once.
        LoadTemplateMenu(&menu);
        QCOMPARE(int(menu.actions().size()), templates);
        // The group belongs to the menu. Building the menu again must remove the old group as
        // well, or one more would remain after each refresh.
        QCOMPARE(int(menu.findChildren<QActionGroup*>().size()), 1);
    }

    // The two forms are told apart by their height, 93 and 297 mm, so the previews prove that the
    // next print uses the chosen template and not only that the menu shows it.
    void clickingATemplateMakesItCurrent()
    {
        TestHome home;
        installTemplates(home);
        insertReceipt("R1");
        QMenu menu;
        LoadTemplateMenu(&menu);
        QCOMPARE(menu.actions().size(), 2);
        // Names sorted: the dot-matrix template first.
        QCOMPARE(menu.actions().at(0)->text(), kDotMatrix);
        PrintHooks hooks(home.path());

        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(hooks.lastPrepared->page.layoutHeight(), 93.0);

        // trigger() does what a click does: it checks the entry and runs its action, which stores
        // the choice.
        menu.actions().at(1)->trigger();
        QVERIFY(menu.actions().at(1)->isChecked());
        QVERIFY(!menu.actions().at(0)->isChecked());
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), 1);
        QCOMPARE(CurrentTemplateName(), kA4);
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(hooks.lastPrepared->page.layoutHeight(), 297.0);

        menu.actions().at(0)->trigger();
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), 0);
        QVERIFY(PrintReceipt("R1", true));
        QCOMPARE(hooks.lastPrepared->page.layoutHeight(), 93.0);
    }

    // The menu does not watch the folder. A new file is listed only after a refresh, and until
    // then menu and current template stay as they were.
    void newTemplatesShowAfterRefresh()
    {
        TestHome home;
        installTemplates(home, {kA4});
        QMenu menu;
        LoadTemplateMenu(&menu);
        QCOMPARE(menu.actions().size(), 1);
        QVERIFY(QFile::copy(deliveredTemplateFolder() + "/" + kA4 + ".fr3",
                            templateFolder(home) + "/0新模板.fr3"));
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(CurrentTemplateName(), kA4);
        RefreshTemplateList(&menu);
        QCOMPARE(menu.actions().size(), 2);
        // The new file sorts first; the current template is still the same one, now
        // at position 1, which is written for copies that read only the index.
        QCOMPARE(menu.actions().at(0)->text(), QStringLiteral("0新模板"));
        QCOMPARE(CurrentTemplateName(), kA4);
        QVERIFY(menu.actions().at(1)->isChecked());
        QVERIFY(!menu.actions().at(0)->isChecked());
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), 1);
        QCOMPARE(ReadString("Main", "TemplateName", ""), kA4);
    }

    // The current template is kept by its name; the index only stands in when
    // there is no name (a configuration from an older copy) or the file is gone.
    void currentTemplateIsKeptByName_data()
    {
        // The stored values are what the configuration holds before the first reading; files are
        // added or removed between that reading and the refresh. The last two columns are the
        // state after it.
        QTest::addColumn<QString>("storedName"); // "" : no key
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QStringList>("filesAdded"); // after the first reading
        QTest::addColumn<QStringList>("filesRemoved");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("index");
        // The index 0 would mean "A", but the name says "B", and the name decides. The index is
        // then brought into line with it and becomes 1.
        QTest::newRow("name wins over index") << "B" << 0 << QStringList() << QStringList() << "B"
                                              << 1;
        QTest::newRow("older configuration: index, then name written")
            << "" << 2 << QStringList() << QStringList() << "C" << 2;
        QTest::newRow("file added before it") << "B" << 1 << QStringList{"0A"} << QStringList()
                                              << "B" << 2;
        QTest::newRow("file added after it") << "B" << 1 << QStringList{"D"} << QStringList()
                                             << "B" << 1;
        // With "A" gone the list is B, C. The current "C" is found by its name and moves from
        // position 2 to 1.
        QTest::newRow("file before it removed") << "C" << 2 << QStringList() << QStringList{"A"}
                                                << "C" << 1;
        // With "B" gone the list is A, C, and the old position 1 now holds "C", which becomes the
        // current template.
        QTest::newRow("its file removed: the index stands in")
            << "B" << 1 << QStringList() << QStringList{"B"} << "C" << 1;
        QTest::newRow("unknown name, index too large")
            << "X" << 7 << QStringList() << QStringList() << "A" << 0;
    }
    void currentTemplateIsKeptByName()
    {
        QFETCH(QString, storedName);
        QFETCH(int, storedIndex);
        QFETCH(QStringList, filesAdded);
        QFETCH(QStringList, filesRemoved);
        QFETCH(QString, current);
        QFETCH(int, index);
        TestHome home;
        QDir().mkpath(templateFolder(home));
        for (const char* name : {"A", "B", "C"})
            writeFile(templateFolder(home) + "/" + name + ".fr3", "<Report/>");
        if (!storedName.isEmpty())
            QVERIFY(WriteString("Main", "TemplateName", storedName));
        QVERIFY(WriteInteger("Main", "TemplateIndex", storedIndex));
        QMenu menu;
        // The first reading has to come before the files change: it settles the current template
        // and stores its name, which the refresh then looks for.
        LoadTemplateMenu(&menu);
        for (const QString& name : filesAdded)
            writeFile(templateFolder(home) + "/" + name + ".fr3", "<Report/>");
        for (const QString& name : filesRemoved)
            QVERIFY(QFile::remove(templateFolder(home) + "/" + name + ".fr3"));
        RefreshTemplateList(&menu);
        QCOMPARE(CurrentTemplateName(), current);
        QCOMPARE(CurrentTemplateIndex(), index);
        QCOMPARE(menu.actions().at(index)->text(), current);
        QVERIFY(menu.actions().at(index)->isChecked());
        // Name and index are both written back after the refresh, so the two agree with each other
        // whichever of them was used to find the template.
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), index);
        QCOMPARE(ReadString("Main", "TemplateName", ""), current);

        // Clicking another template stores both its name and its position.
        QAction* other = menu.actions().at(index == 0 ? 1 : 0);
        // Choosing by hand must replace both stored values. If the old name stayed behind, it
        // would win over the new index at the next reading.
        other->trigger();
        QCOMPARE(ReadString("Main", "TemplateName", ""), other->text());
        QCOMPARE(ReadInteger("Main", "TemplateIndex", -9), other->data().toInt());
        QCOMPARE(CurrentTemplateName(), other->text());
    }
};

// Supplies main() with the application object that the widgets need and runs the slots in the
// order of their declaration. The include after it is needed because a class with Q_OBJECT that is
// defined in a source file has its generated code compiled in here.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
