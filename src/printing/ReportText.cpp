/*
 * Fits, measures and draws the text of report objects, horizontally through Qt's own text layout
 * and vertically through a column layout of its own. FitText decides the text, size and wrapping
 * by calling TextFits repeatedly, and DrawReportText is then given those three values. Both sides
 * share ReportFont, textFlags and layoutVertical, so a change to one of these helpers alters
 * measuring and drawing together; a change made on one side alone would let fitted text overflow
 * its box. Template lengths are millimetres, column layout counts in em, and Qt measures in dots.
 */
#include "printing/ReportText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <vector>

namespace {

// The engine measures at printer resolution, where rounding of glyph advances no
// longer matters.
constexpr double kMeasureDpi = 1200;
constexpr double kMmPerPoint = 25.4 / 72.0;
// Vertical text: every character takes one em down the column (a blank half of
// one), and columns stand 1.2 em apart.
constexpr double kColumnEm = 1.2;

// Font metrics take their resolution from a paint device, so a one-pixel image carrying 1200 dpi
// (47244 dots per metre) stands in for the printer. It is built on first use and kept.
const QPaintDevice* measureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(kMeasureDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

int textFlags(const ReportObject& object, bool wrap)
{
    int flags = 0;
    switch (object.align) {
    case HAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case HAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case HAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case HAlign::Justify:
        flags |= Qt::AlignJustify;
        break;
    }
    switch (object.valign) {
    case VAlign::Top:
        flags |= Qt::AlignTop;
        break;
    case VAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    case VAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    }
    if (wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// Brackets and dashes have forms of their own when set in a column.
QString verticalForm(QChar c)
{
    switch (c.unicode()) {
    case u'(':
    case u'（':
        return QStringLiteral("︵");
    case u')':
    case u'）':
        return QStringLiteral("︶");
    case u'[':
    case u'【':
        return QStringLiteral("︻");
    case u']':
    case u'】':
        return QStringLiteral("︼");
    case u'《':
        return QStringLiteral("︽");
    case u'》':
        return QStringLiteral("︾");
    case u'「':
        return QStringLiteral("﹁");
    case u'」':
        return QStringLiteral("﹂");
    case u'—':
    case u'-':
        return QStringLiteral("︱");
    case u'…':
        return QStringLiteral("︙");
    default:
        return QString(c);
    }
}

struct VerticalGlyph
{
    QString text;
    double advance; // em
};
// Height is the sum of the glyph advances, so four characters and a space make 4.5 em.
struct VerticalColumn
{
    std::vector<VerticalGlyph> glyphs;
    double height = 0; // em
};

// Splits text into columns, starting with one, so empty text still yields a column. A line feed
// opens the next column and a carriage return is dropped, which makes CRLF a single break.
std::vector<VerticalColumn> layoutVertical(const QString& text, double maxHeightEm, bool wrap)
{
    std::vector<VerticalColumn> columns(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            columns.emplace_back();
            continue;
        }
        if (c == QLatin1Char('\r'))
            continue;
        QString glyph;
        // Both halves of a surrogate pair go into one glyph; taken singly they would draw as two
        // broken characters.
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            glyph = text.mid(i, 2);
            ++i;
        } else {
            glyph = verticalForm(c);
        }
        const double advance = c.isSpace() ? 0.5 : 1.0;
        // The height test keeps a character taller than the box from leaving an empty column
        // before it. With a limit of 3 em, a column at 2.5 em takes no further full character, as
        // 3.5 exceeds 3.
        if (wrap && columns.back().height > 0 && columns.back().height + advance > maxHeightEm)
            columns.emplace_back();
        columns.back().glyphs.push_back({glyph, advance});
        columns.back().height += advance;
    }
    return columns;
}

// The box less its padding on both sides, held at zero when the padding uses up the whole size.
QSizeF innerSizeMm(const ReportObject& object)
{
    return QSizeF(qMax(0.0, object.width - 2 * object.padding),
                  qMax(0.0, object.height - 2 * object.padding));
}

} // namespace

QFont ReportFont(const ReportObject& object, double pointSize, double targetDpi, double deviceDpi)
{
    QFont font(object.fontFamily);
    // At a target of 192 dpi on a 96 dpi device the factor is 2, so 10 points are set as 20. With
    // either resolution left at 0 the size stays as given.
    const double scale = targetDpi > 0 && deviceDpi > 0 ? targetDpi / deviceDpi : 1.0;
    font.setPointSizeF(qMax(0.1, pointSize * scale));
    font.setBold(object.bold);
    font.setItalic(object.italic);
    font.setUnderline(object.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// Measures in millimetres for columns and in dots at 1200 dpi for lines, comparing with the padded
// box in both cases, apart from the single-line height below.
bool TextFits(const ReportObject& object, const QString& text, double pointSize, bool wrap)
{
    const QSizeF inner = innerSizeMm(object);
    // A hair of tolerance absorbs rounding between measuring and drawing.
    const double slack = 1.0 + 1e-3;
    if (object.vertical) {
        const double em = pointSize * kMmPerPoint;
        // Dividing by the em turns the height into the unit of layoutVertical. The last column
        // needs no gap after it, so three columns take 3 * 1.2 - 0.2 = 3.4 em of width.
        const auto columns = layoutVertical(text, inner.height() / em, wrap);
        double tallest = 0;
        for (const VerticalColumn& column : columns)
            tallest = qMax(tallest, column.height);
        return tallest * em <= inner.height() * slack &&
               (double(columns.size()) * kColumnEm - (kColumnEm - 1.0)) * em <=
                   inner.width() * slack;
    }
    const double dotsPerMm = kMeasureDpi / 25.4;
    const QFontMetricsF metrics(ReportFont(object, pointSize), measureDevice());
    const QRectF box(0, 0, inner.width() * dotsPerMm, inner.height() * dotsPerMm);
    const QRectF needed = metrics.boundingRect(box, textFlags(object, wrap), text);
    if (needed.width() > box.width() * slack)
        return false;
    // A single line fits when its glyphs do: the em square may use the padding, the
    // font's line box (taller than any glyph) need not fit, or tight table rows
    // would always shrink.
    const bool oneLine =
        !text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= box.width() * slack;
    // The height compared here is the full one, padding included: 10 points are 3.53 mm and pass
    // in a 4 mm object whose padding leaves 3 mm.
    if (oneLine)
        return pointSize * kMmPerPoint <= object.height * slack;
    return needed.height() <= box.height() * slack;
}

double WrappedTextHeight(const ReportObject& object, const QString& text, double pointSize)
{
    const QSizeF inner = innerSizeMm(object);
    const double dotsPerMm = kMeasureDpi / 25.4;
    const QFontMetricsF metrics(ReportFont(object, pointSize), measureDevice());
    // The box is practically endless downwards, so the width alone decides where lines break.
    const QRectF box(0, 0, inner.width() * dotsPerMm, 1e7);
    const QRectF needed = metrics.boundingRect(box, textFlags(object, true), text);
    // A hair more than measured, so that the grown box passes TextFits.
    return needed.height() / dotsPerMm * 1.002 + 2 * object.padding;
}

// Tries the gentlest change first: as set, then smaller, then wrapped, then cut. The order matters
// because each later step works at the size the shrinking ended with.
FittedText FitText(const ReportObject& object, const QString& text)
{
    if (text.isEmpty() || TextFits(object, text, object.fontSize, object.wordWrap))
        return {text, object.fontSize, object.wordWrap};
    // A size the template sets below the floor is its own choice, kept.
    const double floor = qMin(object.fontSize, kMinFontSize);
    double size = object.fontSize;
    if (object.autoShrink) {
        // From 8.2 points the sizes tried are 7.7, 7.2 and 7; the last step is shortened to land
        // on the floor. A text already at or below the floor skips the loop.
        while (size > floor) {
            size = qMax(floor, size - 0.5);
            if (TextFits(object, text, size, object.wordWrap))
                return {text, size, object.wordWrap};
        }
    }
    if (!object.wordWrap && TextFits(object, text, size, true))
        return {text, size, true};

    // Cut at a character boundary, as much as still fits with the ellipsis; wrapped
    // when the box holds two lines at this size.
    const bool wrap = object.wordWrap || TextFits(object, QStringLiteral("国\n国"), size, false);
    // Collects the boundaries strictly inside the text, so neither the empty beginning nor the
    // whole text is a candidate. Grapheme boundaries keep combined characters together.
    QList<qsizetype> cuts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < text.size();
         at = graphemes.toNextBoundary())
        cuts << at;
    // Spaces and line breaks at the cut are removed so that the ellipsis follows the last visible
    // character.
    auto candidate = [&text](qsizetype length) {
        QString cut = text.left(length);
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        return cut + kEllipsis;
    };
    // The longest beginning that fits; found by halving, as longer never fits better.
    qsizetype low = 0;
    // Here low counts the cuts known to fit and high those still possible. Rounding the middle up
    // makes low advance when two values remain; with five cuts the first test is the third.
    qsizetype high = cuts.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (TextFits(object, candidate(cuts.at(middle - 1)), size, wrap))
            low = middle;
        else
            high = middle - 1;
    }
    return {low > 0 ? candidate(cuts.at(low - 1)) : kEllipsis, size, wrap};
}

void DrawReportText(QPainter& painter, const QRectF& box, const ReportObject& object,
                    const QString& text, double pointSize, bool wrap, double dpiX, double dpiY)
{
    if (text.isEmpty())
        return;
    // The font is scaled from the device's own resolution to the one drawn at, which gives the
    // right size in a zoomed preview.
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : dpiY;
    painter.setFont(ReportFont(object, pointSize, dpiY, deviceDpi));
    painter.setPen(object.color);
    const double padX = MmToDots(object.padding, dpiX);
    const double padY = MmToDots(object.padding, dpiY);
    const QRectF inner = box.adjusted(padX, padY, -padX, -padY);

    if (!object.vertical) {
        // Clipping is off because TextFits accepts a single line whose line box is taller than the
        // padded box.
        painter.drawText(inner, textFlags(object, wrap) | Qt::TextDontClip, text);
        return;
    }

    const double emY = pointSize * kMmPerPoint * dpiY / 25.4;
    const double emX = pointSize * kMmPerPoint * dpiX / 25.4;
    // The ratio of height to em is the one TextFits used, so the columns break at the same
    // characters.
    const auto columns = layoutVertical(text, inner.height() / emY, wrap);
    const double blockWidth = (double(columns.size()) * kColumnEm - (kColumnEm - 1.0)) * emX;
    double left = inner.left();
    if (object.align == HAlign::Center || object.align == HAlign::Justify)
        left = inner.center().x() - blockWidth / 2;
    else if (object.align == HAlign::Right)
        left = inner.right() - blockWidth;
    // Columns run from right to left.
    for (size_t c = 0; c < columns.size(); ++c) {
        const VerticalColumn& column = columns[c];
        // With three columns in a block 3.4 em wide, the left edges lie at 2.4, 1.2 and 0 em.
        // Vertical alignment then places each column by its own height.
        const double x = left + blockWidth - emX - double(c) * kColumnEm * emX;
        double y = inner.top();
        if (object.valign == VAlign::Center)
            y = inner.center().y() - column.height * emY / 2;
        else if (object.valign == VAlign::Bottom)
            y = inner.bottom() - column.height * emY;
        for (const VerticalGlyph& glyph : column.glyphs) {
            const QRectF cell(x, y, emX, glyph.advance * emY);
            painter.drawText(cell, Qt::AlignCenter | Qt::TextDontClip, glyph.text);
            y += glyph.advance * emY;
        }
    }
}
