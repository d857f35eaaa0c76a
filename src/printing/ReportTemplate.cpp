/*
 * Reads report templates from XML into a ReportTemplate and writes them back, keeping most of what
 * the model does not know. Tables of names and of attribute handlers serve both directions, so a
 * name added there is read and written alike. Reader walks the document once from Report through
 * Page and Band to the objects, and comments met on the way wait in a shared list until the next
 * element or the end of the parent takes them. Errors end the reading; warnings and losses are
 * only collected. WriteTemplate puts known attributes first, then the kept ones, then the content.
 */
#include "printing/ReportTemplate.h"

#include "storage/FileHelper.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>
#include <utility>

namespace {

// Templates are small; a larger file is not a template and is not read whole.
constexpr qint64 kMaxTemplateBytes = 8 * 1024 * 1024;
// The version written to each file and also the highest one accepted when reading.
constexpr int kFormatVersion = 1;

struct NamedBand
{
    BandType type;
    const char* name;
};
// The order here is the order AllBandTypes returns. A type without an entry could not be read from
// a file, and BandTypeName would give it an empty name.
constexpr NamedBand kBandNames[] = {
    {BandType::ReportTitle, "ReportTitle"},
    {BandType::ContinuationHeader, "ContinuationHeader"},
    {BandType::PageHeader, "PageHeader"},
    {BandType::ColumnHeader, "ColumnHeader"},
    {BandType::GroupHeader, "GroupHeader"},
    {BandType::MasterData, "MasterData"},
    {BandType::GroupFooter, "GroupFooter"},
    {BandType::MasterFooter, "MasterFooter"},
    {BandType::ReportSummary, "ReportSummary"},
    {BandType::PageFooter, "PageFooter"},
    {BandType::Overlay, "Overlay"},
};

struct NamedKind
{
    ObjectKind kind;
    const char* element;
};
// Element names are matched exactly, including case, when reading, and the same entries supply the
// names for writing.
constexpr NamedKind kKindNames[] = {
    {ObjectKind::Text, "Text"},
    {ObjectKind::Picture, "Picture"},
    {ObjectKind::Line, "Line"},
    {ObjectKind::Rect, "Rect"},
    {ObjectKind::Ellipse, "Ellipse"},
    {ObjectKind::Barcode, "Barcode"},
};

struct BandFlag
{
    const char* name;
    bool ReportBand::*member;
};
// The member pointers let one entry both set the flag on reading and compare it with the default
// on writing.
constexpr BandFlag kBandFlags[] = {
    {"canGrow", &ReportBand::canGrow},
    {"canShrink", &ReportBand::canShrink},
    {"keepTogether", &ReportBand::keepTogether},
    {"printOnFirstPage", &ReportBand::printOnFirstPage},
    {"startNewPage", &ReportBand::startNewPage},
};

// Gives the address of the flag inside `band`, so the caller can parse straight into it. Null
// means the name is no flag, and readBand then keeps the attribute as an unknown one.
bool* bandFlag(ReportBand& band, QStringView name)
{
    for (const BandFlag& flag : kBandFlags) {
        if (name == QLatin1String(flag.name))
            return &(band.*flag.member);
    }
    return nullptr;
}

// One bit for each kind, to be tested against the `kinds` mask of an attribute.
unsigned bit(ObjectKind kind)
{
    return 1u << unsigned(kind);
}
// Six bits for the six kinds, 0 to 5. A further kind needs a wider mask, or it would lose the
// attributes common to all objects, such as x and y.
const unsigned kAllKinds = 0x3F;
const unsigned kTextKind = 1u << unsigned(ObjectKind::Text);
const unsigned kPictureKind = 1u << unsigned(ObjectKind::Picture);
const unsigned kLineKind = 1u << unsigned(ObjectKind::Line);
const unsigned kRectKind = 1u << unsigned(ObjectKind::Rect);
const unsigned kEllipseKind = 1u << unsigned(ObjectKind::Ellipse);
const unsigned kBarcodeKind = 1u << unsigned(ObjectKind::Barcode);

QString numberText(double value)
{
    // The shortest digits that read back as the same double, with a point as decimal sign whatever
    // the user's locale. So 0.1 stays 0.1, and loading and saving does not change a number.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool parseNumber(QStringView text, double min, double max, double* value, QString* why)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        *why = QStringLiteral("“%1” 不是数字").arg(text);
        return false;
    }
    // Both limits belong to the range.
    if (v < min || v > max) {
        *why = QStringLiteral("%1 超出范围 %2 到 %3").arg(text, numberText(min), numberText(max));
        return false;
    }
    *value = v;
    return true;
}

bool parseBool(QStringView text, bool* value, QString* why)
{
    // Case and surrounding blanks do not matter; the writer uses only "true" and "false".
    const QString t = text.trimmed().toString().toLower();
    if (t == u"true" || t == u"1") {
        *value = true;
        return true;
    }
    if (t == u"false" || t == u"0") {
        *value = false;
        return true;
    }
    *why = QStringLiteral("“%1” 应为 true 或 false").arg(text);
    return false;
}

QString colorText(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("none");
    // Opaque colours are written as #rrggbb. With transparency the alpha comes first, so a
    // half-transparent red is #80ff0000.
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

bool parseColor(QStringView text, bool allowNone, QColor* value, QString* why)
{
    const QString t = text.trimmed().toString();
    // An invalid QColor stands for no colour. Where `allowNone` is false, "none" and empty text go
    // on to the colour parser and are refused as errors.
    if (allowNone && (t.isEmpty() || t.compare(u"none", Qt::CaseInsensitive) == 0)) {
        *value = QColor();
        return true;
    }
    const QColor c = QColor::fromString(t);
    if (!c.isValid()) {
        *why = QStringLiteral("“%1” 不是颜色").arg(text);
        return false;
    }
    *value = c;
    return true;
}

// Looks the text up without regard to case or surrounding blanks. The array is taken by reference
// so that its length is known, and on a miss the message lists the names in the table.
template <class E, size_t N>
bool parseEnum(QStringView text, const std::pair<E, const char*> (&names)[N], E* value,
               QString* why)
{
    for (const auto& [e, name] : names) {
        if (text.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            *value = e;
            return true;
        }
    }
    QStringList allowed;
    for (const auto& entry : names)
        allowed << QString::fromLatin1(entry.second);
    *why = QStringLiteral("“%1” 应为 %2 之一").arg(text, allowed.join(QStringLiteral(", ")));
    return false;
}

// The reverse of parseEnum. A value missing from the table gives empty text, which the object
// writer treats as an attribute to leave out.
template <class E, size_t N> QString enumText(E value, const std::pair<E, const char*> (&names)[N])
{
    for (const auto& [e, name] : names) {
        if (e == value)
            return QString::fromLatin1(name);
    }
    return {};
}

// These tables hold the spellings written to files. Renaming an entry would make existing
// templates that use the old word fail to load.
const std::pair<HAlign, const char*> kHAligns[] = {
    {HAlign::Left, "left"},
    {HAlign::Center, "center"},
    {HAlign::Right, "right"},
    {HAlign::Justify, "justify"},
};
const std::pair<VAlign, const char*> kVAligns[] = {
    {VAlign::Top, "top"},
    {VAlign::Center, "center"},
    {VAlign::Bottom, "bottom"},
};
const std::pair<LineStyle, const char*> kLineStyles[] = {
    {LineStyle::Solid, "solid"},
    {LineStyle::Dash, "dash"},
    {LineStyle::Dot, "dot"},
};
const std::pair<QrLevel, const char*> kQrLevels[] = {
    {QrLevel::L, "L"},
    {QrLevel::M, "M"},
    {QrLevel::Q, "Q"},
    {QrLevel::H, "H"},
};
// Keyed by bool, so that `page.landscape` can go through the same two functions as the real enums.
const std::pair<bool, const char*> kOrientations[] = {
    {false, "portrait"},
    {true, "landscape"},
};

QString frameText(int frame)
{
    // The full frame is tested first, to write "all" instead of four words. Left and bottom
    // together give "left bottom", which parseFrame reads back to the same bits.
    if ((frame & FrameAll) == FrameAll)
        return QStringLiteral("all");
    QStringList sides;
    if (frame & FrameLeft)
        sides << QStringLiteral("left");
    if (frame & FrameTop)
        sides << QStringLiteral("top");
    if (frame & FrameRight)
        sides << QStringLiteral("right");
    if (frame & FrameBottom)
        sides << QStringLiteral("bottom");
    return sides.isEmpty() ? QStringLiteral("none") : sides.join(QLatin1Char(' '));
}

bool parseFrame(QStringView text, int* value, QString* why)
{
    // Words separated by blanks or commas are combined bit by bit. "none" adds nothing, so "none
    // left" is just left, and empty text gives no frame. The result is stored only once all words
    // are understood.
    int frame = FrameNone;
    const auto words =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    for (QStringView word : words) {
        const QString w = word.toString().toLower();
        if (w == u"all")
            frame |= FrameAll;
        else if (w == u"none")
            continue;
        else if (w == u"left")
            frame |= FrameLeft;
        else if (w == u"top")
            frame |= FrameTop;
        else if (w == u"right")
            frame |= FrameRight;
        else if (w == u"bottom")
            frame |= FrameBottom;
        else {
            *why = QStringLiteral("“%1” 不是边框（all, none, left, top, right, bottom）").arg(word);
            return false;
        }
    }
    *value = frame;
    return true;
}

// One attribute of an object element: which kinds carry it, how it is read and
// how it is written (empty text when it holds the default and is left out).
struct ObjectAttribute
{
    // The same name may occur in several entries as long as their `kinds` do not overlap, since
    // the reader takes the first entry that fits both.
    const char* name;
    unsigned kinds;
    // Returns false and fills the last argument with a reason when the text is not acceptable;
    // readObject adds the element and attribute names.
    std::function<bool(ReportObject&, QStringView, QString*)> read;
    std::function<QString(const ReportObject&)> write;
};

// Compares the member with that of a default-constructed ReportObject. Since an equal value is
// left out of the file, changing a default in ReportObject also changes what existing templates
// mean.
template <class T>
QString unlessDefault(const ReportObject& o, T ReportObject::*member, const QString& text)
{
    static const ReportObject defaults;
    return o.*member == defaults.*member ? QString() : text;
}

// The limits are checked on reading only. `always` writes the number even when it equals the
// default, as is done for positions and sizes.
ObjectAttribute numberAttr(const char* name, unsigned kinds, double ReportObject::*member,
                           double min, double max, bool always = false)
{
    return {name, kinds,
            [member, min, max](ReportObject& o, QStringView t, QString* why) {
                return parseNumber(t, min, max, &(o.*member), why);
            },
            [member, always](const ReportObject& o) {
                const QString text = numberText(o.*member);
                return always ? text : unlessDefault(o, member, text);
            }};
}

ObjectAttribute boolAttr(const char* name, unsigned kinds, bool ReportObject::*member)
{
    return {name, kinds,
            [member](ReportObject& o, QStringView t, QString* why) {
                return parseBool(t, &(o.*member), why);
            },
            [member](const ReportObject& o) {
                return unlessDefault(o, member,
                                     o.*member ? QStringLiteral("true") : QStringLiteral("false"));
            }};
}

// Takes the value exactly as written, blanks included, and cannot fail. The writer leaves it out
// when it is empty, without comparing it with the default.
ObjectAttribute textAttr(const char* name, unsigned kinds, QString ReportObject::*member)
{
    return {name, kinds,
            [member](ReportObject& o, QStringView t, QString*) {
                o.*member = t.toString();
                return true;
            },
            [member](const ReportObject& o) {
                return o.*member;
            }};
}

ObjectAttribute colorAttr(const char* name, unsigned kinds, QColor ReportObject::*member,
                          bool allowNone)
{
    return {name, kinds,
            [member, allowNone](ReportObject& o, QStringView t, QString* why) {
                return parseColor(t, allowNone, &(o.*member), why);
            },
            [member](const ReportObject& o) {
                return unlessDefault(o, member, colorText(o.*member));
            }};
}

// The lambdas hold the table by reference, so it has to outlive the attribute list. The tables
// above do, being at namespace scope; a local array would not.
template <class E, size_t N>
ObjectAttribute enumAttr(const char* name, unsigned kinds, E ReportObject::*member,
                         const std::pair<E, const char*> (&names)[N])
{
    return {name, kinds,
            [member, &names](ReportObject& o, QStringView t, QString* why) {
                return parseEnum(t, names, &(o.*member), why);
            },
            [member, &names](const ReportObject& o) {
                return unlessDefault(o, member, enumText(o.*member, names));
            }};
}

// The one list behind both reading and writing of objects, built on first use. Its order is the
// order of the attributes in the written file.
const std::vector<ObjectAttribute>& objectAttributes()
{
    static const std::vector<ObjectAttribute> attributes = [] {
        const unsigned boxed = kTextKind | kPictureKind | kBarcodeKind;
        const unsigned filled = kTextKind | kPictureKind | kRectKind | kEllipseKind | kBarcodeKind;
        std::vector<ObjectAttribute> a;
        a.push_back(textAttr("name", kAllKinds, &ReportObject::name));
        a.push_back(numberAttr("x", kAllKinds, &ReportObject::x, -1000, 10000, true));
        a.push_back(numberAttr("y", kAllKinds, &ReportObject::y, -1000, 10000, true));
        // Lines may run up or left; boxes have a size.
        a.push_back(numberAttr("width", filled, &ReportObject::width, 0, 10000, true));
        a.push_back(numberAttr("height", filled, &ReportObject::height, 0, 10000, true));
        // The second pair of width and height entries serves lines alone, and its mask shares no
        // bit with `filled`. So width="-20" is accepted on a Line and refused on a Rect.
        a.push_back(numberAttr("width", kLineKind, &ReportObject::width, -10000, 10000, true));
        a.push_back(numberAttr("height", kLineKind, &ReportObject::height, -10000, 10000, true));
        a.push_back({"font", kTextKind,
                     [](ReportObject& o, QStringView t, QString* why) {
                         o.fontFamily = t.trimmed().toString();
                         // An empty family name is an error and not a request for the default;
                         // leaving the attribute out does that.
                         if (o.fontFamily.isEmpty()) {
                             *why = QStringLiteral("字体名称为空");
                             return false;
                         }
                         return true;
                     },
                     [](const ReportObject& o) {
                         return unlessDefault(o, &ReportObject::fontFamily, o.fontFamily);
                     }});
        a.push_back(numberAttr("size", kTextKind, &ReportObject::fontSize, 1, 500));
        a.push_back(boolAttr("bold", kTextKind, &ReportObject::bold));
        a.push_back(boolAttr("italic", kTextKind, &ReportObject::italic));
        a.push_back(boolAttr("underline", kTextKind, &ReportObject::underline));
        // "none" is not allowed here or for `lineColor`; of the colours only `fill` may be absent.
        a.push_back(colorAttr("color", kTextKind | kBarcodeKind, &ReportObject::color, false));
        a.push_back(enumAttr("align", kTextKind, &ReportObject::align, kHAligns));
        a.push_back(enumAttr("valign", kTextKind, &ReportObject::valign, kVAligns));
        a.push_back(boolAttr("wrap", kTextKind, &ReportObject::wordWrap));
        a.push_back(boolAttr("vertical", kTextKind, &ReportObject::vertical));
        a.push_back(boolAttr("shrink", kTextKind, &ReportObject::autoShrink));
        a.push_back(numberAttr("padding", kTextKind, &ReportObject::padding, 0, 100));
        a.push_back(textAttr("numberFormat", kTextKind, &ReportObject::numberFormat));
        a.push_back(textAttr("dateFormat", kTextKind, &ReportObject::dateFormat));
        a.push_back(textAttr("source", kPictureKind, &ReportObject::source));
        a.push_back(textAttr("file", kPictureKind, &ReportObject::file));
        a.push_back(boolAttr("stretch", kPictureKind, &ReportObject::stretch));
        a.push_back(enumAttr("level", kBarcodeKind, &ReportObject::qrLevel, kQrLevels));
        a.push_back({"frame", boxed,
                     [](ReportObject& o, QStringView t, QString* why) {
                         return parseFrame(t, &o.frame, why);
                     },
                     [](const ReportObject& o) {
                         return o.frame == FrameNone ? QString() : frameText(o.frame);
                     }});
        a.push_back(numberAttr("lineWidth", kAllKinds, &ReportObject::lineWidth, 0, 50));
        a.push_back(colorAttr("lineColor", kAllKinds, &ReportObject::lineColor, false));
        a.push_back(enumAttr("lineStyle", kAllKinds, &ReportObject::lineStyle, kLineStyles));
        a.push_back(colorAttr("fill", filled, &ReportObject::fill, true));
        a.push_back(textAttr("showIf", kAllKinds, &ReportObject::showIf));
        return a;
    }();
    return attributes;
}

// The XML text of the reader's current token: a comment or processing
// instruction, or a whole element with everything inside it (the reader is left
// on its end). Namespace processing is off, so prefixes stay as written. White
// space between elements is layout, which the writer makes anew.
QString captureToken(QXmlStreamReader& xml)
{
    QString out;
    QXmlStreamWriter writer(&out);
    // Counts the open elements. For <a><b/></a> it goes 1, 2, 1, 0 and the loop ends on the
    // closing tag of a. A comment leaves it at 0, so that single token is copied and the loop ends
    // at once.
    int depth = 0;
    for (;;) {
        const QXmlStreamReader::TokenType type = xml.tokenType();
        if (type == QXmlStreamReader::StartElement)
            ++depth;
        else if (type == QXmlStreamReader::EndElement)
            --depth;
        if (type != QXmlStreamReader::Characters || !xml.isWhitespace())
            writer.writeCurrentToken(xml);
        // The checks for end and error stop the loop on a truncated document, where the depth
        // would not return to 0. Callers find the failure through hasError.
        if (depth <= 0 || xml.atEnd() || xml.hasError())
            break;
        xml.readNext();
    }
    return out;
}

// Writes XML text kept by captureToken back, token by token, so that it is
// escaped and indented like everything else.
void writeKept(QXmlStreamWriter& writer, const QStringList& kept)
{
    for (const QString& text : kept) {
        // A kept text may be a lone comment, which is no complete document, so it is given a root
        // element for parsing. The loop below leaves that wrapper out of the output.
        QXmlStreamReader xml(QStringLiteral("<kept>") + text + QStringLiteral("</kept>"));
        xml.setNamespaceProcessing(false);
        // For a kept <a/> the wrapper's start makes 1 and is skipped, a makes 2 and is written,
        // its end brings 1 and is written, and the wrapper's end is skipped at 1.
        int depth = 0;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::EndDocument:
            case QXmlStreamReader::Invalid:
                // The reader reports a document start even for text without a declaration. Passing
                // it on would put a second XML declaration into the middle of the output.
                continue;
            case QXmlStreamReader::StartElement:
                if (++depth == 1)
                    continue;
                break;
            case QXmlStreamReader::EndElement:
                if (depth-- == 1)
                    continue;
                break;
            default:
                break;
            }
            writer.writeCurrentToken(xml);
        }
    }
}

// Has to be called while the start tag is still open, before text or child elements are written,
// because QXmlStreamWriter accepts attributes only there.
void writeExtraAttributes(QXmlStreamWriter& writer, const XmlExtras& extras)
{
    for (const auto& [name, value] : extras.attributes)
        writer.writeAttribute(name, value);
}

// Reads one document and is then used up, as the stream reader cannot go back. Each read function
// starts on the start tag of its element and, if it succeeds, leaves the reader on the matching
// end tag.
class Reader
{
public:
    // Both lists may be null, in which case the messages are dropped. Blank input is noted
    // beforehand so that it gets its own message and not the parser's.
    Reader(const QByteArray& xml, QStringList* warnings, QStringList* lost)
        : m_xml(xml), m_warnings(warnings), m_lost(lost), m_empty(xml.trimmed().isEmpty())
    {
        // Prefixed names and xmlns attributes stay plain text, kept as written.
        m_xml.setNamespaceProcessing(false);
    }

    bool read(ReportTemplate& result, QString* error)
    {
        // The old contents are cleared first, so after a failure `result` holds whatever had been
        // read up to the error, not the previous template.
        result = ReportTemplate();
        if (!readDocument(result)) {
            // A message from fail comes first, then the parser's own. The last text covers a
            // document that simply ends without either.
            if (m_error.isEmpty())
                m_error = m_xml.hasError() ? m_xml.errorString() : QStringLiteral("文件不完整");
            if (error)
                *error = QStringLiteral("第 %1 行，第 %2 列：%3")
                             .arg(m_xml.lineNumber())
                             .arg(m_xml.columnNumber())
                             .arg(m_error);
            return false;
        }
        return true;
    }

private:
    bool fail(const QString& message)
    {
        // The first message is kept, as it lies closest to the cause. Raising the error on the
        // stream also ends the loops that test atEnd, so nothing further is read. It returns false
        // so that callers can write `return fail(...)`.
        if (m_error.isEmpty())
            m_error = message;
        m_xml.raiseError(message);
        return false;
    }

    // For things that do not stop the reading: unknown content that is kept, or settings that have
    // no effect where they stand.
    void warn(const QString& message)
    {
        if (m_warnings)
            m_warnings->append(QStringLiteral("第 %1 行：%2").arg(m_xml.lineNumber()).arg(message));
    }

    // For content that has no place in the model and will be missing when the template is saved
    // again.
    void lose(const QString& message)
    {
        if (m_lost)
            m_lost->append(QStringLiteral("第 %1 行：%2").arg(m_xml.lineNumber()).arg(message));
    }

    static QString shortened(const QString& text)
    {
        // Line breaks and runs of blanks become single blanks, and text over 20 characters is cut,
        // so that a message stays on one line.
        const QString simple = text.simplified();
        return simple.size() > 20 ? simple.left(20) + QStringLiteral("…") : simple;
    }

    // Moves to the next child element of the current one; false at its end.
    // Comments and instructions on the way are kept for the next element (or for
    // the end of the parent); stray text between elements cannot be kept.
    bool nextElement()
    {
        // The element returned has to be read to its end before the next call; otherwise its end
        // tag would be taken for the parent's. False can also mean an error, so callers check
        // hasError after their loop.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::DTD:
                // Entity declarations are of no use in a template and only a risk.
                fail(QStringLiteral("模板中不允许 DTD"));
                return false;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                m_pending << captureToken(m_xml);
                break;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    lose(QStringLiteral("元素之间的文字“%1”").arg(shortened(m_xml.text().toString())));
                break;
            default:
                break;
            }
        }
        return false;
    }

    // Empties the list as it hands it over. It has to be called before the element's own children
    // are read, or the first child would receive comments that stand before its parent.
    QStringList takePending() { return std::exchange(m_pending, QStringList()); }

    // Everything inside the current element that the model does not know, up to
    // its end: unknown elements, comments and instructions, kept as XML text.
    bool readUnknownContent(QStringList& into, const QString& element)
    {
        while (nextElement()) {
            warn(QStringLiteral("%1 中的未知元素 <%2>").arg(element, m_xml.qualifiedName()));
            // Comments waiting in the list stood before this element, so they are added first and
            // the original order is kept.
            into << takePending() << captureToken(m_xml);
            if (m_xml.hasError())
                return false;
        }
        // Comments after the last unknown element would otherwise drift to whatever element the
        // parent reads next.
        into << takePending();
        return !m_xml.hasError();
    }

    void keepAttribute(XmlExtras& extras, const QXmlStreamAttribute& attribute,
                       const QString& element)
    {
        // The name is stored with its prefix, and writeExtraAttributes puts it back after the
        // known attributes.
        warn(QStringLiteral("%1 的未知属性 %2").arg(element, attribute.qualifiedName()));
        extras.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
    }

    bool readDocument(ReportTemplate& result)
    {
        if (m_empty)
            return fail(QStringLiteral("文件为空"));
        if (!nextElement())
            return false;
        if (m_xml.qualifiedName() != u"Report")
            return fail(QStringLiteral("根元素应为 <Report>，不是 <%1>").arg(m_xml.qualifiedName()));
        result.extras.before = takePending();
        // Taken as a copy, because the stream reader's own attributes are gone once it moves to
        // the next token.
        const auto attributes = m_xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            // The version is optional: a Report without it is read like version 1. One that is no
            // number or lies above kFormatVersion is refused.
            if (attribute.qualifiedName() == u"version") {
                bool ok = false;
                const int version = attribute.value().toInt(&ok);
                if (!ok || version < 1 || version > kFormatVersion)
                    return fail(QStringLiteral("不支持的模板版本 “%1”").arg(attribute.value()));
            } else if (attribute.qualifiedName() == u"name") {
                result.name = attribute.value().toString();
            } else {
                keepAttribute(result.extras, attribute, QStringLiteral("<Report>"));
            }
        }
        // Page and bands may come in any order, and a missing Page leaves the default one. On
        // saving, the page is written before the bands in any case.
        bool havePage = false;
        while (nextElement()) {
            if (m_xml.qualifiedName() == u"Page") {
                if (havePage)
                    return fail(QStringLiteral("<Page> 只能出现一次"));
                havePage = true;
                result.page.extras.before = takePending();
                if (!readPage(result.page))
                    return false;
            } else if (m_xml.qualifiedName() == u"Band") {
                ReportBand band;
                band.extras.before = takePending();
                if (!readBand(band))
                    return false;
                // The new band is not in the list yet, so a hit means an earlier band of the same
                // type.
                if (result.band(band.type))
                    return fail(
                        QStringLiteral("带区 %1 只能出现一次").arg(BandTypeName(band.type)));
                result.bands.push_back(std::move(band));
            } else {
                warn(QStringLiteral("未知元素 <%1>").arg(m_xml.qualifiedName()));
                // The unknown element joins the waiting comments and so is written back just
                // before the Page or Band that follows it, or at the end of the report when none
                // does.
                m_pending << captureToken(m_xml);
            }
        }
        if (m_xml.hasError())
            return false;
        result.trailing = takePending();
        // Nothing may follow the root element but comments and white space.
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType type = m_xml.readNext();
            if (type == QXmlStreamReader::Comment || type == QXmlStreamReader::ProcessingInstruction)
                result.after << captureToken(m_xml);
        }
        return !m_xml.hasError();
    }

    bool readPage(ReportPage& page)
    {
        const auto attributes = m_xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QStringView name = attribute.qualifiedName();
            const QStringView value = attribute.value();
            QString why;
            bool ok = true;
            if (name == u"width")
                ok = parseNumber(value, 10, 5000, &page.width, &why);
            else if (name == u"height")
                ok = parseNumber(value, 10, 5000, &page.height, &why);
            else if (name == u"orientation")
                ok = parseEnum(value, kOrientations, &page.landscape, &why);
            else if (name == u"marginLeft")
                ok = parseNumber(value, 0, 1000, &page.marginLeft, &why);
            else if (name == u"marginTop")
                ok = parseNumber(value, 0, 1000, &page.marginTop, &why);
            else if (name == u"marginRight")
                ok = parseNumber(value, 0, 1000, &page.marginRight, &why);
            else if (name == u"marginBottom")
                ok = parseNumber(value, 0, 1000, &page.marginBottom, &why);
            else
                keepAttribute(page.extras, attribute, QStringLiteral("<Page>"));
            // Unknown names leave `ok` true, so only a known attribute with a bad value ends the
            // reading.
            if (!ok)
                return fail(QStringLiteral("<Page> 的属性 %1：%2").arg(name, why));
        }
        // Checked after the loop because attributes come in any order. Equality is refused too: a
        // layout width of 210 with side margins of 105 and 105 leaves no room to print.
        if (page.marginLeft + page.marginRight >= page.layoutWidth() ||
            page.marginTop + page.marginBottom >= page.layoutHeight())
            return fail(QStringLiteral("页边距大于纸张"));
        return readUnknownContent(page.children, QStringLiteral("<Page>"));
    }

    bool readBand(ReportBand& band)
    {
        bool haveType = false;
        const auto attributes = m_xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QStringView name = attribute.qualifiedName();
            const QStringView value = attribute.value();
            QString why;
            if (name == u"type") {
                // The type has to match a table name exactly, including case. There is no default:
                // a Band without it is refused after the loop.
                haveType = false;
                for (const NamedBand& named : kBandNames) {
                    if (value == QLatin1String(named.name)) {
                        band.type = named.type;
                        haveType = true;
                    }
                }
                if (!haveType)
                    return fail(QStringLiteral("未知的带区类型 “%1”").arg(value));
            } else if (name == u"height") {
                if (!parseNumber(value, 0, 5000, &band.height, &why))
                    return fail(QStringLiteral("<Band> 的属性 height：%1").arg(why));
            } else if (name == u"dataset") {
                band.dataset = value.trimmed().toString();
            } else if (name == u"condition") {
                // The condition keeps its blanks as written, while the dataset name above is
                // trimmed.
                band.condition = value.toString();
            } else if (bool* flag = bandFlag(band, name)) {
                if (!parseBool(value, flag, &why))
                    return fail(QStringLiteral("<Band> 的属性 %1：%2").arg(name, why));
            } else {
                keepAttribute(band.extras, attribute, QStringLiteral("<Band>"));
            }
        }
        if (!haveType)
            return fail(QStringLiteral("<Band> 缺少属性 type"));
        // A setting on the wrong type of band brings only a warning; the value stays in the model
        // and is written back.
        if (!band.dataset.isEmpty() && band.type != BandType::MasterData)
            warn(QStringLiteral("只有 MasterData 带区使用 dataset"));
        if (!band.condition.isEmpty() && band.type != BandType::GroupHeader)
            warn(QStringLiteral("只有 GroupHeader 带区使用 condition"));
        // Unlike Page, a band does not keep unknown elements: readObject refuses them, and that
        // ends the reading.
        while (nextElement()) {
            ReportObject object;
            object.extras.before = takePending();
            if (!readObject(object))
                return false;
            band.objects.push_back(std::move(object));
        }
        band.trailing = takePending();
        return !m_xml.hasError();
    }

    bool readObject(ReportObject& object)
    {
        bool known = false;
        for (const NamedKind& named : kKindNames) {
            if (m_xml.qualifiedName() == QLatin1String(named.element)) {
                object.kind = named.kind;
                known = true;
            }
        }
        if (!known)
            return fail(QStringLiteral("未知的对象 <%1>").arg(m_xml.qualifiedName()));
        // A copy, since the reader's name is only a view into its current token and the messages
        // need it after the reader has moved on.
        const QString element = m_xml.qualifiedName().toString();
        const auto attributes = m_xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            const ObjectAttribute* handler = nullptr;
            for (const ObjectAttribute& candidate : objectAttributes()) {
                // Both kind and name have to fit, so an attribute meant for another kind, such as
                // `wrap` on a Line, finds no handler and is kept as unknown.
                if ((candidate.kinds & bit(object.kind)) &&
                    attribute.qualifiedName() == QLatin1String(candidate.name)) {
                    handler = &candidate;
                    break;
                }
            }
            if (!handler) {
                keepAttribute(object.extras, attribute, QStringLiteral("<%1>").arg(element));
                continue;
            }
            QString why;
            if (!handler->read(object, attribute.value(), &why))
                return fail(QStringLiteral("<%1> 的属性 %2：%3")
                                .arg(element, attribute.qualifiedName(), why));
        }
        // These two kinds have text as their content, so child elements are errors in them. The
        // other kinds have no text of their own and keep child elements as unknown content.
        if (object.kind == ObjectKind::Text || object.kind == ObjectKind::Barcode)
            return readText(object, element);
        if (object.kind == ObjectKind::Picture && !object.source.isEmpty() &&
            !object.file.isEmpty())
            warn(QStringLiteral("<Picture> 同时有 source 和 file，使用 source"));
        return readUnknownContent(object.children, QStringLiteral("<%1>").arg(element));
    }

    // The text as written, line breaks and all (also a barcode's content). A comment inside it has no place in
    // the model and is named as lost.
    bool readText(ReportObject& object, const QString& element)
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                // Appended, because one text can arrive in several tokens: A<!-- c -->B comes as
                // two pieces around the comment and gives AB.
                object.text += m_xml.text();
                break;
            case QXmlStreamReader::EntityReference:
                object.text += m_xml.text();
                break;
            case QXmlStreamReader::Comment:
                lose(QStringLiteral("<%1> 中的注释“%2”").arg(element, shortened(m_xml.text().toString())));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                lose(QStringLiteral("<%1> 中的处理指令 %2").arg(element, m_xml.processingInstructionTarget()));
                break;
            case QXmlStreamReader::StartElement:
                return fail(QStringLiteral("<%1> 中不能有元素 <%2>").arg(element, m_xml.qualifiedName()));
            case QXmlStreamReader::EndElement:
                return true;
            default:
                break;
            }
        }
        return !m_xml.hasError();
    }

    QXmlStreamReader m_xml;
    QStringList* m_warnings;
    QStringList* m_lost;
    bool m_empty;
    // The first message given to fail; empty when only the parser itself has found an error.
    QString m_error;
    // Comments, instructions and unknown elements read but not yet given to an owner. In
    // takePending they pass to the element that follows or to the parent's trailing list.
    QStringList m_pending;
};

} // namespace

// The name used in files and in messages; empty for a type that is not in the table.
QString BandTypeName(BandType type)
{
    for (const NamedBand& named : kBandNames) {
        if (named.type == type)
            return QString::fromLatin1(named.name);
    }
    return {};
}

const std::vector<BandType>& AllBandTypes()
{
    static const std::vector<BandType> types = [] {
        std::vector<BandType> all;
        for (const NamedBand& named : kBandNames)
            all.push_back(named.type);
        return all;
    }();
    return types;
}

const ReportBand* ReportTemplate::band(BandType type) const
{
    // The pointer leads into `bands`, so adding or removing bands can make it invalid. Null means
    // the report has no such band.
    for (const ReportBand& b : bands) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

bool ReadTemplate(const QByteArray& xml, ReportTemplate& result, QString* error,
                  QStringList* warnings, QStringList* lost)
{
    return Reader(xml, warnings, lost).read(result, error);
}

bool LoadTemplateFile(const QString& path, ReportTemplate& result, QString* error,
                      QStringList* warnings, QStringList* lost)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.exists() ? QStringLiteral("无法打开：%1").arg(file.errorString())
                                   : QStringLiteral("文件不存在");
        return false;
    }
    // The size is checked before the contents are loaded. Up to here a failure leaves `result`
    // untouched, while one in ReadTemplate has already reset it.
    if (file.size() > kMaxTemplateBytes) {
        if (error)
            *error = QStringLiteral("文件过大（%1 字节），不是模板").arg(file.size());
        return false;
    }
    return ReadTemplate(file.readAll(), result, error, warnings, lost);
}

// Writes things in the order in which Reader collected them: what stood before an element, its tag
// with known and kept attributes, its content, and then what trailed inside it.
QByteArray WriteTemplate(const ReportTemplate& report)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    writeKept(xml, report.extras.before);
    xml.writeStartElement(QStringLiteral("Report"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    if (!report.name.isEmpty())
        xml.writeAttribute(QStringLiteral("name"), report.name);
    writeExtraAttributes(xml, report.extras);

    const ReportPage& page = report.page;
    writeKept(xml, page.extras.before);
    // An empty element is closed by the writer itself, so writeEndElement is called below only
    // when there are children; an extra call would close Report too early.
    if (page.children.isEmpty())
        xml.writeEmptyElement(QStringLiteral("Page"));
    else
        xml.writeStartElement(QStringLiteral("Page"));
    xml.writeAttribute(QStringLiteral("width"), numberText(page.width));
    xml.writeAttribute(QStringLiteral("height"), numberText(page.height));
    xml.writeAttribute(QStringLiteral("orientation"), enumText(page.landscape, kOrientations));
    xml.writeAttribute(QStringLiteral("marginLeft"), numberText(page.marginLeft));
    xml.writeAttribute(QStringLiteral("marginTop"), numberText(page.marginTop));
    xml.writeAttribute(QStringLiteral("marginRight"), numberText(page.marginRight));
    xml.writeAttribute(QStringLiteral("marginBottom"), numberText(page.marginBottom));
    writeExtraAttributes(xml, page.extras);
    if (!page.children.isEmpty()) {
        writeKept(xml, page.children);
        xml.writeEndElement();
    }

    for (const ReportBand& band : report.bands) {
        writeKept(xml, band.extras.before);
        xml.writeStartElement(QStringLiteral("Band"));
        xml.writeAttribute(QStringLiteral("type"), BandTypeName(band.type));
        xml.writeAttribute(QStringLiteral("height"), numberText(band.height));
        if (!band.dataset.isEmpty())
            xml.writeAttribute(QStringLiteral("dataset"), band.dataset);
        if (!band.condition.isEmpty())
            xml.writeAttribute(QStringLiteral("condition"), band.condition);
        // Flags are written only where they differ from a new ReportBand, so a change of its
        // defaults also changes how existing files are read.
        static const ReportBand defaultBand;
        for (const BandFlag& flag : kBandFlags) {
            if (band.*flag.member != defaultBand.*flag.member)
                xml.writeAttribute(QString::fromLatin1(flag.name),
                                   band.*flag.member ? QStringLiteral("true") : QStringLiteral("false"));
        }
        writeExtraAttributes(xml, band.extras);
        for (const ReportObject& object : band.objects) {
            writeKept(xml, object.extras.before);
            QString element;
            for (const NamedKind& named : kKindNames) {
                if (named.kind == object.kind)
                    element = QString::fromLatin1(named.element);
            }
            const bool textual = object.kind == ObjectKind::Text || object.kind == ObjectKind::Barcode;
            // Decides between a start tag and a self-closing one. The writeEndElement calls
            // further down follow the same two flags and have to stay in step with them.
            const bool hasText = textual && !object.text.isEmpty();
            const bool hasChildren = !textual && !object.children.isEmpty();
            if (hasText || hasChildren)
                xml.writeStartElement(element);
            else
                xml.writeEmptyElement(element);
            for (const ObjectAttribute& attribute : objectAttributes()) {
                if (!(attribute.kinds & bit(object.kind)))
                    continue;
                const QString value = attribute.write(object);
                // Empty text is the handlers' sign for leaving the attribute out.
                if (!value.isEmpty())
                    xml.writeAttribute(QString::fromLatin1(attribute.name), value);
            }
            writeExtraAttributes(xml, object.extras);
            if (hasText) {
                // The writer escapes characters such as < and &, so the text can hold them as they
                // are.
                xml.writeCharacters(object.text);
                xml.writeEndElement();
            } else if (hasChildren) {
                writeKept(xml, object.children);
                xml.writeEndElement();
            }
        }
        writeKept(xml, band.trailing);
        xml.writeEndElement();
    }
    // Still inside Report: comments and unknown elements that came after its last known child.
    // Those from behind the closing tag follow it below.
    writeKept(xml, report.trailing);
    xml.writeEndElement();
    writeKept(xml, report.after);
    xml.writeEndDocument();
    return out;
}

bool SaveTemplateFile(const QString& path, const ReportTemplate& report, QString* error)
{
    // Whole or not at all; readable by the user only, like the other files the
    // program writes.
    QString reason;
    // The whole document is built in memory before the file is touched. `error` is set only on
    // failure and may be null.
    if (!ReplaceFileAtomically(path, WriteTemplate(report), &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}
