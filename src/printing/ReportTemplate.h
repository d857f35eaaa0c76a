#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A report template: the page, the bands and the objects on them, every length in
// millimetres. This is the in-memory form of a ".fr3" file (our own XML format,
// documented in docs/templates.md); ReadTemplate and WriteTemplate convert.

inline const QString kDefaultReportFont = QStringLiteral("Noto Sans CJK SC");

enum class BandType
{
    ReportTitle,        // once, at the top of the first page
    ContinuationHeader, // at the top of every page after the first
    PageHeader,         // at the top of every page (below the title on the first)
    ColumnHeader,       // above the master rows, on every page they stand on
    GroupHeader,        // before each run of master rows with the same condition value
    MasterData,         // once per row of its dataset
    GroupFooter,        // after each such run
    MasterFooter,       // once, after the last master row
    ReportSummary,      // once, after the master footer
    PageFooter,         // at the bottom of every page
    Overlay,            // on every page, placed from the page's top-left margin corner
};

enum class ObjectKind
{
    Text,
    Picture,
    Line,
    Rect,
    Ellipse,
    Barcode, // a QR code of its text's value
};

// Error correction of a QR code: how much of it may be soiled and still read.
enum class QrLevel
{
    L, // 7 %
    M, // 15 %
    Q, // 25 %
    H, // 30 %
};

enum class HAlign
{
    Left,
    Center,
    Right,
    Justify,
};

enum class VAlign
{
    Top,
    Center,
    Bottom,
};

enum class LineStyle
{
    Solid,
    Dash,
    Dot,
};

// Sides of a text or picture frame.
enum FrameSide
{
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15,
};

// What a file holds beyond what the model knows, kept so that saving gives it
// back: attributes the reader does not know (name as written, value), and the
// comments, processing instructions and unknown elements, each as XML text, that
// stand just before the element.
struct XmlExtras
{
    QList<std::pair<QString, QString>> attributes;
    QStringList before;

    bool isEmpty() const { return attributes.isEmpty() && before.isEmpty(); }
    bool operator==(const XmlExtras&) const = default;
};

// One object of a band. Position and size are relative to the band's top-left
// corner; a line runs from (x, y) to (x + width, y + height). The fields that do
// not apply to a kind keep their defaults.
struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Text; the content of a barcode
    QString text; // literal text with [dataset.field], [Date] and [SUM(d.Total)] style expressions
    QString fontFamily = kDefaultReportFont;
    double fontSize = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = QColor(Qt::black);
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Center;
    bool wordWrap = false;
    bool vertical = false;   // characters stacked top to bottom
    bool autoShrink = false; // smaller font until the text fits
    double padding = 0.5;    // inner gap between frame and text
    QString numberFormat;    // e.g. "#,##0.00"; empty: values as stored
    QString dateFormat;      // e.g. "yyyy年MM月dd日"; empty: values as stored
    QString showIf;          // printed only when this expression is not empty

    // Barcode
    QrLevel qrLevel = QrLevel::M;

    // Frame of texts, pictures and barcodes; outline of rectangles and ellipses; lines.
    int frame = FrameNone;
    double lineWidth = 0.2;
    QColor lineColor = QColor(Qt::black);
    LineStyle lineStyle = LineStyle::Solid;
    QColor fill; // invalid: transparent

    // Picture: a blob field such as "[s.Logo]", or a file beside the template.
    QString source;
    QString file;
    bool stretch = false; // fill the box instead of keeping the aspect ratio

    XmlExtras extras{};
    QStringList children{}; // unknown content inside a picture, line or rectangle

    bool operator==(const ReportObject&) const = default;
};

struct ReportBand
{
    BandType type = BandType::MasterData;
    double height = 0;
    QString dataset;   // MasterData only; empty prints the band once
    QString condition; // GroupHeader only: a group runs while this expression keeps its value
    bool canGrow = false;   // wrapped texts that need more lines make it taller
    bool canShrink = false; // shorter when its lowest objects print nothing
    bool keepTogether = false;   // a group (or all master rows) is not split across pages
    bool printOnFirstPage = true; // page header, column header, page footer, overlay
    bool startNewPage = false;   // flow bands: each one starts a new page
    std::vector<ReportObject> objects{};
    XmlExtras extras{};
    QStringList trailing{}; // unknown content after the last object

    bool operator==(const ReportBand&) const = default;
};

// The sheet as it lies in the printer (portrait), and whether it is turned.
struct ReportPage
{
    double width = 210;
    double height = 297;
    bool landscape = false;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    XmlExtras extras{};
    QStringList children{};

    // The page as laid out and read: width and height swapped when turned.
    double layoutWidth() const { return landscape ? height : width; }
    double layoutHeight() const { return landscape ? width : height; }

    bool operator==(const ReportPage&) const = default;
};

struct ReportTemplate
{
    QString name; // free text shown in the preview's outline
    ReportPage page;
    std::vector<ReportBand> bands; // at most one of each type
    XmlExtras extras{};     // before: what precedes the root element
    QStringList trailing{}; // unknown content after the last band
    QStringList after{};    // comments after the root element

    const ReportBand* band(BandType type) const;

    bool operator==(const ReportTemplate&) const = default;
};

// Reads a template. On failure answers false with a message naming the line and
// column; nothing in `result` is then to be used. Attributes and elements the
// reader does not know are named in `warnings` and kept in the model's extras, as
// are comments, so that writing the template gives them back. What cannot be kept
// (comments inside a text, stray text between elements) is named in `lost`.
bool ReadTemplate(const QByteArray& xml, ReportTemplate& result, QString* error,
                  QStringList* warnings = nullptr, QStringList* lost = nullptr);
bool LoadTemplateFile(const QString& path, ReportTemplate& result, QString* error,
                      QStringList* warnings = nullptr, QStringList* lost = nullptr);

// Writes only what differs from the defaults, so that files stay short.
QByteArray WriteTemplate(const ReportTemplate& report);
// Replaces the file atomically.
bool SaveTemplateFile(const QString& path, const ReportTemplate& report, QString* error);

QString BandTypeName(BandType type);
// The band types in the order they print: the order a new band takes among the others.
const std::vector<BandType>& AllBandTypes();
