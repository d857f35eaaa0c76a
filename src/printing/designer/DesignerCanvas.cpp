/*
 * Shows the document's template as a sheet of stacked bands and turns mouse, keyboard and drop
 * events into calls on the document. A press chooses a mode in m_drag, moves update only the
 * canvas's own preview state, paintEvent draws that preview, and the release hands the result to
 * the document, whose changed signal brings the repaint. Positions are held in sheet millimetres
 * and converted by toPixel and toMm; object coordinates are relative to their band, so bandRect's
 * corner is added or subtracted wherever the two meet. In-place text editing follows the same
 * pattern, with finishEdit passing the text on.
 */
#include "printing/designer/DesignerCanvas.h"

#include "printing/ReportBarcode.h"
#include "printing/ReportEngine.h"
#include "printing/ReportRender.h"
#include "printing/designer/ExpressionEditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// In pixels, so handles keep their size at every zoom.
constexpr double kHandlePixels = 7;
const QColor kCaptionColor(0xDD, 0xE6, 0xF2);
const QColor kSelectionColor(0x1E, 0x64, 0xC8);

} // namespace

// The document pointer is kept and used by later events and paints, so the document has to stay
// valid for as long as the canvas handles them.
DesignerCanvas::DesignerCanvas(DesignerDocument* document, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document)
{
    setObjectName(QStringLiteral("designerCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // show what lies under the mouse.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(0x8A, 0x8F, 0x96));
    viewport()->setPalette(pal);
    // A changed template can change the height of the sheet, so the scroll ranges are recomputed
    // before the repaint. A new selection leaves the size alone and needs the repaint only.
    connect(m_document, &DesignerDocument::changed, this, [this] {
        updateScrollBars();
        viewport()->update();
    });
    connect(m_document, &DesignerDocument::selectionChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
    updateScrollBars();
}

// The scroll ranges are in pixels and depend on the zoom, so they are updated after it is set.
// Values outside 0.25 to 8 are brought to the nearer limit.
void DesignerCanvas::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 8.0);
    updateScrollBars();
    viewport()->update();
}

// Stores references, not objects; paintEvent looks them up each time and skips those that no
// longer lead to an object.
void DesignerCanvas::setMarked(const QList<ObjectRef>& marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    viewport()->update();
}

// A step of zero or less is ignored, because snapValue divides by the step and the grid loops in
// paintBand advance by it.
void DesignerCanvas::setGridStep(double mm)
{
    if (mm > 0)
        m_grid = mm;
    viewport()->update();
}

// Arms the insertion; the next left press in mousePressEvent places the object, and Escape disarms
// it.
void DesignerCanvas::beginInsert(ObjectKind kind)
{
    m_inserting = true;
    m_insertKind = kind;
    viewport()->setCursor(Qt::CrossCursor);
}

// At 96 dpi and zoom 1 this is 3.78. The horizontal resolution serves both axes, so the sheet
// keeps its proportions.
double DesignerCanvas::pixelsPerMm() const
{
    return logicalDpiX() / 25.4 * m_zoom;
}

// Without the grid, values go to tenths of a millimetre. With a 2.5 mm grid, 6.4 is 2.56 steps,
// rounds to 3 and gives 7.5; the outer rounding to thousandths removes binary residue from the
// multiplication.
double DesignerCanvas::snapValue(double mm) const
{
    if (!m_snap)
        return std::round(mm * 10) / 10;
    return std::round(std::round(mm / m_grid) * m_grid * 1000) / 1000;
}

// The body of a band in sheet millimetres, without its caption. Captions take up height on the
// canvas that the template does not have: with a top margin of 10 and a first band 20 high, the
// second body starts at 30 plus two captions. An index outside the list gives an empty rectangle.
QRectF DesignerCanvas::bandRect(int band) const
{
    const ReportTemplate& report = m_document->reportTemplate();
    const ReportPage& page = report.page;
    double y = page.marginTop;
    const double width = page.layoutWidth() - page.marginLeft - page.marginRight;
    for (int i = 0; i < int(report.bands.size()); ++i) {
        y += kBandCaptionMm;
        if (i == band)
            return QRectF(page.marginLeft, y, width, report.bands[i].height);
        y += report.bands[i].height;
    }
    return {};
}

// At least the paper's height, and more when captions, tall bands or objects hanging below their
// band reach further, so that these can still be scrolled to.
QSizeF DesignerCanvas::sheetSize() const
{
    const ReportTemplate& report = m_document->reportTemplate();
    double bottom = report.page.layoutHeight();
    for (int i = 0; i < int(report.bands.size()); ++i) {
        const QRectF r = bandRect(i);
        bottom = std::max(bottom, r.bottom() + report.page.marginBottom);
        for (const ReportObject& o : report.bands[i].objects)
            bottom = std::max(bottom, r.top() + ObjectBox(o).bottom() + 2);
    }
    return QSizeF(report.page.layoutWidth(), bottom);
}

// Inverse of toMm: ruler, gap around the sheet and scroll position enter both, so a change to one
// has to be made in the other or clicks miss what is drawn.
QPointF DesignerCanvas::toPixel(QPointF mm) const
{
    const double ppm = pixelsPerMm();
    return QPointF(kRulerPixels + (kSheetGapMm + mm.x()) * ppm - horizontalScrollBar()->value(),
                   kRulerPixels + (kSheetGapMm + mm.y()) * ppm - verticalScrollBar()->value());
}

QPointF DesignerCanvas::toMm(QPointF pixel) const
{
    const double ppm = pixelsPerMm();
    return QPointF((pixel.x() - kRulerPixels + horizontalScrollBar()->value()) / ppm - kSheetGapMm,
                   (pixel.y() - kRulerPixels + verticalScrollBar()->value()) / ppm - kSheetGapMm);
}

// Has to run after a change of zoom, template or viewport size, as all three enter the ranges.
// Content 1200 pixels wide in a viewport of 800 scrolls from 0 to 400; content that fits gets an
// empty range.
void DesignerCanvas::updateScrollBars()
{
    const double ppm = pixelsPerMm();
    const QSizeF sheet = sheetSize();
    const int w = int((sheet.width() + 2 * kSheetGapMm) * ppm) + kRulerPixels;
    const int h = int((sheet.height() + 2 * kSheetGapMm) * ppm) + kRulerPixels;
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void DesignerCanvas::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// The caption counts as part of its band, and only the height is compared, so a point beside the
// sheet still finds a band. On a shared border the upper band wins because it is tested first.
// Above the first caption or below the last band the answer is -1.
int DesignerCanvas::bandAt(QPointF mm) const
{
    const int count = int(m_document->reportTemplate().bands.size());
    for (int i = 0; i < count; ++i) {
        const QRectF r = bandRect(i);
        if (mm.y() >= r.top() - kBandCaptionMm && mm.y() < r.bottom() + 0.001)
            return i;
    }
    return -1;
}

// Searches against the painting order, so the object seen on top is the one found. Callers read a
// band of 0 or more in the result as a hit.
ObjectRef DesignerCanvas::objectAt(QPointF mm) const
{
    const ReportTemplate& report = m_document->reportTemplate();
    const double slack = 3 / pixelsPerMm(); // thin lines stay clickable
    // Bands from the last, objects from the top of the stacking order.
    for (int b = int(report.bands.size()) - 1; b >= 0; --b) {
        const QPointF origin = bandRect(b).topLeft();
        const auto& objects = report.bands[b].objects;
        for (int i = int(objects.size()) - 1; i >= 0; --i) {
            const QRectF box =
                ObjectBox(objects[i]).translated(origin).adjusted(-slack, -slack, slack, slack);
            if (box.contains(mm))
                return {b, i};
        }
    }
    return {};
}

// The tolerance is three pixels at the current zoom, and the edge can also be gripped a little to
// the left and right of the band.
int DesignerCanvas::bandBottomAt(QPointF mm) const
{
    const double slack = 3 / pixelsPerMm();
    const int count = int(m_document->reportTemplate().bands.size());
    for (int i = 0; i < count; ++i) {
        const QRectF r = bandRect(i);
        if (std::abs(mm.y() - r.bottom()) <= slack && mm.x() >= r.left() - kSheetGapMm &&
            mm.x() <= r.right() + kSheetGapMm)
            return i;
    }
    return -1;
}

// Turns a handle number into a column and a row: handle 4 has column 2 and row 1, the middle of
// the right side. The result is in pixels, centred on that point.
QRectF DesignerCanvas::handleRect(const QRectF& box, int handle) const
{
    const QPointF tl = toPixel(box.topLeft());
    const QPointF br = toPixel(box.bottomRight());
    const double xs[] = {tl.x(), (tl.x() + br.x()) / 2, br.x()};
    const double ys[] = {tl.y(), (tl.y() + br.y()) / 2, br.y()};
    // 0 1 2 across the top, 3 left middle, 4 right middle, 5 6 7 across the bottom.
    static const int col[] = {0, 1, 2, 0, 2, 0, 1, 2};
    static const int row[] = {0, 0, 0, 1, 1, 2, 2, 2};
    const double h = kHandlePixels;
    return QRectF(xs[col[handle]] - h / 2, ys[row[handle]] - h / 2, h, h);
}

// Handles exist for a single selected object only, as in paintEvent. The two added pixels on each
// side make the 7 pixel square 11 wide for the mouse; where handles of a small box overlap, the
// lowest number wins.
int DesignerCanvas::handleAt(QPointF pixel) const
{
    if (m_document->selection().size() != 1)
        return -1;
    const ObjectRef ref = m_document->selection().first();
    const ReportObject* o = m_document->object(ref);
    if (!o)
        return -1;
    const QRectF box = ObjectBox(*o).translated(bandRect(ref.band).topLeft());
    for (int h = 0; h < 8; ++h) {
        if (handleRect(box, h).adjusted(-2, -2, 2, 2).contains(pixel))
            return h;
    }
    return -1;
}

// Works out the dragged box afresh from the unchanged object, m_handle and m_currentMm, relative
// to the band. The preview and the release both call it, so what was shown is what is set.
QRectF DesignerCanvas::resizedBox() const
{
    const ObjectRef ref = m_document->selection().value(0);
    const ReportObject* o = m_document->object(ref);
    if (!o)
        return {};
    QRectF r(o->x, o->y, o->width, o->height);
    // A line keeps the sign of its width and height, because they carry its direction; normalizing
    // would flip a rising line.
    if (o->kind != ObjectKind::Line)
        r = r.normalized();
    const QPointF origin = bandRect(ref.band).topLeft();
    // The grid position is the fallback, replaced below for an axis on which another object is
    // near enough.
    double x = snapValue(m_currentMm.x() - origin.x());
    double y = snapValue(m_currentMm.y() - origin.y());
    if (m_snapObjects && !m_altHeld) {
        // The dragged edge lands on a nearby edge or centre of another object.
        const double reach = 5 / pixelsPerMm();
        // Distances are taken from the mouse itself, not from the grid position. At 4 pixels per
        // millimetre the reach is 1.25 mm, so with the mouse at 20.9 an edge at 21.7 wins,
        // although a 5 mm grid would give 20.
        const double rawX = m_currentMm.x() - origin.x();
        const double rawY = m_currentMm.y() - origin.y();
        double bestX = reach;
        double bestY = reach;
        const auto& objects = m_document->reportTemplate().bands[ref.band].objects;
        for (int i = 0; i < int(objects.size()); ++i) {
            // The object's own edges would otherwise hold it at its present size.
            if (i == ref.index)
                continue;
            const QRectF other = ObjectBox(objects[i]);
            for (double edge : {other.left(), other.center().x(), other.right()}) {
                if (std::abs(edge - rawX) < bestX) {
                    bestX = std::abs(edge - rawX);
                    x = edge;
                }
            }
            for (double edge : {other.top(), other.center().y(), other.bottom()}) {
                if (std::abs(edge - rawY) < bestY) {
                    bestY = std::abs(edge - rawY);
                    y = edge;
                }
            }
        }
    }
    // Corner handles take part in one test per axis and move two edges; the middle handles move
    // one, and the other coordinate of the mouse has no effect.
    if (m_handle == 0 || m_handle == 3 || m_handle == 5)
        r.setLeft(x);
    if (m_handle == 2 || m_handle == 4 || m_handle == 7)
        r.setRight(x);
    if (m_handle == 0 || m_handle == 1 || m_handle == 2)
        r.setTop(y);
    if (m_handle == 5 || m_handle == 6 || m_handle == 7)
        r.setBottom(y);
    return r;
}

// Painted over the finished sheet, since scrolled content runs beneath the rulers. Ticks come from
// toPixel and so follow scrolling and zoom.
void DesignerCanvas::paintRulers(QPainter& painter)
{
    const double ppm = pixelsPerMm();
    const QRect area = viewport()->rect();
    painter.fillRect(QRect(0, 0, area.width(), kRulerPixels), QColor(0xF4, 0xF4, 0xF4));
    painter.fillRect(QRect(0, 0, kRulerPixels, area.height()), QColor(0xF4, 0xF4, 0xF4));
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(QColor(0x50, 0x50, 0x50));
    const QSizeF sheet = sheetSize();
    // Horizontal: millimetres from the paper's left edge.
    for (int mm = 0; mm <= int(sheet.width()); ++mm) {
        const double x = toPixel(QPointF(mm, 0)).x();
        // Ticks that have scrolled under the other ruler or out of the viewport are skipped.
        if (x < kRulerPixels || x > area.width())
            continue;
        // Ticks are 10, 6 or 3 pixels long for tens, fives and single millimetres. Below 2 pixels
        // per millimetre the single ones would run together and are left out.
        const int len = mm % 10 == 0 ? 10 : (mm % 5 == 0 ? 6 : 3);
        if (ppm < 2 && mm % 5 != 0)
            continue;
        painter.drawLine(QPointF(x, kRulerPixels - len), QPointF(x, kRulerPixels));
        if (mm % 10 == 0)
            painter.drawText(QPointF(x + 2, 10), QString::number(mm));
    }
    for (int mm = 0; mm <= int(sheet.height()); ++mm) {
        const double y = toPixel(QPointF(0, mm)).y();
        if (y < kRulerPixels || y > area.height())
            continue;
        const int len = mm % 10 == 0 ? 10 : (mm % 5 == 0 ? 6 : 3);
        if (ppm < 2 && mm % 5 != 0)
            continue;
        painter.drawLine(QPointF(kRulerPixels - len, y), QPointF(kRulerPixels, y));
        if (mm % 10 == 0) {
            // The label is turned to read downwards; the saved state has to come back before the
            // next tick, which is drawn in viewport coordinates.
            painter.save();
            painter.translate(9, y + 2);
            painter.rotate(90);
            painter.drawText(QPointF(0, 0), QString::number(mm));
            painter.restore();
        }
    }
    // Comes after both rulers so that labels reaching into the corner are covered.
    painter.fillRect(QRect(0, 0, kRulerPixels, kRulerPixels), QColor(0xE0, 0xE0, 0xE0));
    painter.drawLine(kRulerPixels, kRulerPixels, area.width(), kRulerPixels);
    painter.drawLine(kRulerPixels, kRulerPixels, kRulerPixels, area.height());
}

// Draws caption, grid, objects and then the helper marks, in that order, so the marks lie on top
// of what RenderPage draws.
void DesignerCanvas::paintBand(QPainter& painter, int index)
{
    const ReportTemplate& report = m_document->reportTemplate();
    const ReportBand& band = report.bands[index];
    const QRectF body = bandRect(index);
    const double ppm = pixelsPerMm();

    // Caption strip with the band's name (and dataset).
    const QRectF caption(toPixel(QPointF(body.left(), body.top() - kBandCaptionMm)),
                         toPixel(body.topRight()));
    painter.fillRect(caption, index == m_document->currentBand() ? kCaptionColor.darker(110)
                                                                 : kCaptionColor);
    painter.setPen(QColor(0x30, 0x40, 0x60));
    QFont font = painter.font();
    // The caption font follows the zoom between 8 and 14 pixels, staying readable on a small sheet
    // and modest on a large one.
    font.setPixelSize(std::clamp(int(kBandCaptionMm * ppm * 0.6), 8, 14));
    painter.setFont(font);
    QString title = BandTypeName(band.type);
    if (!band.dataset.isEmpty())
        title += QStringLiteral(": ") + band.dataset;
    if (band.type == BandType::GroupHeader && !band.condition.isEmpty())
        title += QStringLiteral(": ") + band.condition;
    title += QStringLiteral("  (%1 mm)").arg(band.height);
    painter.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title);

    // Grid dots inside the band, when they are far enough apart to help.
    const QRectF bodyPx(toPixel(body.topLeft()), toPixel(body.bottomRight()));
    // Dots need a distance of at least 6 pixels. A 1 mm grid at 96 dpi is 3.78 pixels at zoom 1
    // and stays hidden; at zoom 2 it is 7.56 and shows.
    if (m_snap && m_grid * ppm >= 6) {
        painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
        const double step = m_grid * ppm;
        // The extra tenth of a pixel keeps the last row from being lost to rounding that adds up
        // over the steps.
        for (double y = bodyPx.top(); y <= bodyPx.bottom() + 0.1; y += step) {
            for (double x = bodyPx.left(); x <= bodyPx.right() + 0.1; x += step)
                painter.drawPoint(QPointF(x, y));
        }
    }
    painter.setPen(QPen(QColor(0xA0, 0xB0, 0xC8), 1, Qt::DashLine));
    painter.drawLine(bodyPx.bottomLeft(), bodyPx.bottomRight());

    // The objects, drawn by the engine with their expressions as text.
    PreparedPage page;
    // Each object becomes an item with its text unevaluated, at the template's own size and
    // wrapping; no fitting takes place here.
    for (const ReportObject& o : band.objects) {
        PreparedItem item;
        item.kind = o.kind;
        item.band = band.type;
        item.rect = QRectF(o.x, o.y, o.width, o.height);
        item.text = o.text;
        item.fontSize = o.fontSize;
        item.wrap = o.wordWrap;
        item.object = o;
        // A QR code of the expression as written shows the size and place it takes.
        if (o.kind == ObjectKind::Barcode)
            item.image = EncodeQrCode(o.text, o.qrLevel);
        page.items.push_back(item);
    }
    RenderTarget target;
    // Putting the origin at the band's corner lets the band-relative rectangles of the items serve
    // as page positions. The resolution is the zoomed one: 3.78 pixels per millimetre correspond
    // to 96 dpi.
    target.paperOrigin = toPixel(body.topLeft());
    target.dpiX = ppm * 25.4;
    target.dpiY = ppm * 25.4;
    RenderPage(painter, page, target);

    // Pictures have no data here: mark their box and source.
    for (const ReportObject& o : band.objects) {
        const QRectF box(toPixel(body.topLeft() + ObjectBox(o).topLeft()),
                         toPixel(body.topLeft() + ObjectBox(o).bottomRight()));
        if (o.kind == ObjectKind::Picture) {
            painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DotLine));
            painter.drawRect(box);
            painter.drawLine(box.topLeft(), box.bottomRight());
            painter.drawLine(box.topRight(), box.bottomLeft());
            font.setPixelSize(10);
            painter.setFont(font);
            painter.setPen(QColor(0x40, 0x40, 0x40));
            painter.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere,
                             o.source.isEmpty() ? o.file : o.source);
        } else if (o.kind == ObjectKind::Text && o.frame == FrameNone && !o.fill.isValid()) {
            // Frameless texts would be invisible when empty; a faint outline shows the box.
            painter.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 1, Qt::DotLine));
            painter.drawRect(box);
        }
    }
}

// Paints from the sheet upwards: margins, bands, paper edge, marked objects, selection, drag
// preview, rulers. Nothing here changes the document; the drag outlines come from the canvas's own
// state.
void DesignerCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const ReportTemplate& report = m_document->reportTemplate();
    const QSizeF sheet = sheetSize();
    const QRectF sheetPx(toPixel(QPointF(0, 0)), toPixel(QPointF(sheet.width(), sheet.height())));
    painter.fillRect(sheetPx.translated(3, 3), QColor(0x50, 0x50, 0x50));
    painter.fillRect(sheetPx, Qt::white);
    // Margins.
    const ReportPage& page = report.page;
    painter.setPen(QPen(QColor(0xE0, 0xA0, 0xA0), 1, Qt::DashLine));
    // The lower margin follows the drawn sheet, which may be longer than the paper, while the
    // paper's own end is the separate red line.
    painter.drawRect(QRectF(toPixel(QPointF(page.marginLeft, page.marginTop)),
                            toPixel(QPointF(page.layoutWidth() - page.marginRight,
                                            sheet.height() - page.marginBottom))));
    for (int i = 0; i < int(report.bands.size()); ++i)
        paintBand(painter, i);
    // Where the paper ends: bands below it need a further page.
    {
        const double y = toPixel(QPointF(0, page.layoutHeight())).y();
        painter.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.5, Qt::DashLine));
        painter.drawLine(QPointF(toPixel(QPointF(0, 0)).x(), y),
                         QPointF(toPixel(QPointF(page.layoutWidth(), 0)).x(), y));
        QFont font = painter.font();
        font.setPixelSize(10);
        painter.setFont(font);
        painter.drawText(QPointF(toPixel(QPointF(1, 0)).x(), y + 12), QStringLiteral("纸张底边"));
    }

    // Objects that would print blank, in red.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ObjectRef& ref : std::as_const(m_marked)) {
        const ReportObject* o = m_document->object(ref);
        if (!o)
            continue;
        const QRectF box = ObjectBox(*o).translated(bandRect(ref.band).topLeft());
        const QRectF px =
            QRectF(toPixel(box.topLeft()), toPixel(box.bottomRight())).adjusted(-1, -1, 1, 1);
        QColor fill = kMarkedColor;
        // Mostly transparent, so the object stays legible under the mark.
        fill.setAlpha(40);
        painter.fillRect(px, fill);
        painter.setPen(QPen(kMarkedColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(px);
    }

    // Selection and what a drag would do.
    painter.setBrush(Qt::NoBrush);
    const QList<ObjectRef>& selection = m_document->selection();
    for (const ObjectRef& ref : selection) {
        const ReportObject* o = m_document->object(ref);
        if (!o)
            continue;
        const QRectF box = ObjectBox(*o).translated(bandRect(ref.band).topLeft());
        painter.setPen(QPen(kSelectionColor, 1, Qt::DashLine));
        painter.drawRect(QRectF(toPixel(box.topLeft()), toPixel(box.bottomRight())));
        if (m_drag == Drag::Move) {
            // The object itself remains drawn at its old place during a move; this outline shows
            // where m_delta would put it.
            const QRectF moved = box.translated(m_delta);
            painter.setPen(QPen(kSelectionColor, 2));
            painter.drawRect(QRectF(toPixel(moved.topLeft()), toPixel(moved.bottomRight())));
        }
        // The same condition as in handleAt, so that handles are visible exactly when they can be
        // gripped.
        if (selection.size() == 1) {
            for (int h = 0; h < 8; ++h)
                painter.fillRect(handleRect(box, h), kSelectionColor);
        }
    }
    if (m_drag == Drag::Resize && !selection.isEmpty()) {
        const QRectF r = resizedBox().translated(bandRect(selection.first().band).topLeft());
        painter.setPen(QPen(kSelectionColor, 2));
        painter.drawRect(QRectF(toPixel(r.topLeft()), toPixel(r.bottomRight())));
    }
    if (m_drag == Drag::BandHeight) {
        const QRectF r = bandRect(m_dragBand);
        // The line stops at the band's top, matching the release, which sets no height below zero.
        const double y = std::max(r.top(), snapValue(m_currentMm.y() - r.top()) + r.top());
        painter.setPen(QPen(kSelectionColor, 2));
        painter.drawLine(toPixel(QPointF(r.left(), y)), toPixel(QPointF(r.right(), y)));
    }
    // Guides are stored relative to the band that objectSnap worked on, so its corner is added
    // before conversion.
    if (m_drag != Drag::None && m_guideBand >= 0 && !m_guides.isEmpty()) {
        const QPointF origin = bandRect(m_guideBand).topLeft();
        painter.setPen(QPen(QColor(0xE0, 0x20, 0xE0), 1));
        for (const QLineF& guide : std::as_const(m_guides))
            painter.drawLine(toPixel(guide.p1() + origin), toPixel(guide.p2() + origin));
    }
    if (m_drag == Drag::Rubber) {
        painter.setPen(QPen(kSelectionColor, 1, Qt::DotLine));
        painter.drawRect(QRectF(toPixel(m_pressMm), toPixel(m_currentMm)).normalized());
    }
    paintRulers(painter);
}

// The first match decides: pending insertion, handle, object, lower band edge, empty area. Handles
// come before objects because they reach beyond the box and may lie over a neighbour.
void DesignerCanvas::mousePressEvent(QMouseEvent* event)
{
    // A click beside the in-place editor ends it (keeping the text).
    finishEdit(true);
    if (event->button() != Qt::LeftButton)
        return;
    setFocus();
    const QPointF mm = toMm(event->position());
    // Both points start equal, so a repaint before the first move shows a drag of no extent.
    m_pressMm = m_currentMm = mm;
    m_delta = QPointF();
    if (m_inserting) {
        // The insertion ends with this press even when it falls outside the bands; nothing is
        // inserted then.
        m_inserting = false;
        viewport()->unsetCursor();
        const int band = bandAt(mm);
        if (band >= 0) {
            const QPointF origin = bandRect(band).topLeft();
            // A click on the caption lies above the body, so its negative height is raised to zero
            // and the object starts at the band's top.
            m_document->insertNew(band, m_insertKind,
                                  QPointF(snapValue(mm.x() - origin.x()),
                                          snapValue(std::max(0.0, mm.y() - origin.y()))));
        }
        return;
    }
    const int handle = handleAt(event->position());
    if (handle >= 0) {
        m_drag = Drag::Resize;
        m_handle = handle;
        return;
    }
    const ObjectRef hit = objectAt(mm);
    const bool toggle = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (hit.band >= 0) {
        QList<ObjectRef> selection = m_document->selection();
        // With Shift or Ctrl the click adds or removes the object and starts no drag.
        if (toggle) {
            if (selection.contains(hit))
                selection.removeAll(hit);
            else
                selection << hit;
            m_document->setSelection(selection);
            return;
        }
        // Pressing an object that is already selected leaves the selection as it is, so that a
        // group can be dragged by one of its members.
        if (!selection.contains(hit))
            m_document->setSelection({hit});
        m_drag = Drag::Move;
        return;
    }
    const int bottom = bandBottomAt(mm);
    if (bottom >= 0) {
        m_drag = Drag::BandHeight;
        m_dragBand = bottom;
        return;
    }
    const int band = bandAt(mm);
    if (band >= 0)
        m_document->setCurrentBand(band);
    // With Shift or Ctrl the earlier selection survives, and the release adds to it what the
    // rubber band touches.
    if (!toggle)
        m_document->setSelection({});
    m_drag = Drag::Rubber;
    viewport()->update();
}

// Without a drag this only picks the cursor. During one it records the position and, for a move,
// the offset; the document is left alone until the release.
void DesignerCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF mm = toMm(event->position());
    m_currentMm = mm;
    m_altHeld = event->modifiers() & Qt::AltModifier;
    switch (m_drag) {
    case Drag::None: {
        // Leaves the cross cursor of beginInsert in place.
        if (m_inserting)
            break;
        const int handle = handleAt(event->position());
        if (handle == 0 || handle == 7)
            viewport()->setCursor(Qt::SizeFDiagCursor);
        else if (handle == 2 || handle == 5)
            viewport()->setCursor(Qt::SizeBDiagCursor);
        else if (handle == 1 || handle == 6 || bandBottomAt(mm) >= 0)
            viewport()->setCursor(Qt::SizeVerCursor);
        else if (handle == 3 || handle == 4)
            viewport()->setCursor(Qt::SizeHorCursor);
        else if (objectAt(mm).band >= 0)
            viewport()->setCursor(Qt::SizeAllCursor);
        else
            viewport()->unsetCursor();
        return;
    }
    case Drag::Move: {
        // Snap the first object's corner to the grid, and move the rest alike.
        const ObjectRef first = m_document->selection().value(0);
        const ReportObject* o = m_document->object(first);
        if (!o)
            break;
        const QPointF raw = mm - m_pressMm;
        // The offset is chosen so that the corner lands on the grid: an object at 12.3 dragged by
        // 4.1 aims at 16.4, which a 5 mm grid turns into 15, so the offset is 2.7. Applying it to
        // the whole selection keeps the distances between objects.
        m_delta = QPointF(snapValue(o->x + raw.x()) - o->x, snapValue(o->y + raw.y()) - o->y);
        // An axis the mouse hardly moved along stays put, so that a click or a
        // sideways drag does not nudge an off-grid object onto the grid.
        if (std::abs(raw.x()) * pixelsPerMm() < 3)
            m_delta.setX(0);
        if (std::abs(raw.y()) * pixelsPerMm() < 3)
            m_delta.setY(0);
        if (m_snapObjects && !m_altHeld) {
            // Edges of the other objects win over the grid where they are close.
            QRectF moving;
            for (const ObjectRef& ref : m_document->selection()) {
                // Coordinates count from each band's own corner, so boxes from another band cannot
                // be joined with these.
                if (ref.band != first.band)
                    continue;
                // Uses the mouse's raw offset, not the snapped one, so that the distance to other
                // edges does not depend on the grid.
                const QRectF box = ObjectBox(*m_document->object(ref)).translated(raw);
                moving = moving.isNull() ? box : moving.united(box);
            }
            bool snappedX = false;
            bool snappedY = false;
            // The shift comes on top of the raw offset: 7.13 moved with a shift of -0.13 gives 7,
            // replacing the grid's value on that axis.
            const QPointF shift =
                objectSnap(moving, first.band, m_document->selection(), &snappedX, &snappedY);
            // As with the grid: only along an axis the mouse really moved.
            if (snappedX && std::abs(raw.x()) * pixelsPerMm() >= 3)
                m_delta.setX(std::round((raw.x() + shift.x()) * 1000) / 1000);
            if (snappedY && std::abs(raw.y()) * pixelsPerMm() >= 3)
                m_delta.setY(std::round((raw.y() + shift.y()) * 1000) / 1000);
        }
        break;
    }
    default:
        break;
    }
    viewport()->update();
}

// Commits the drag. The mode is copied and cleared first, so a repaint caused by the document
// shows no leftover preview; resizedBox still works afterwards because it reads m_handle and the
// selection, not m_drag.
void DesignerCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_guides.clear();
    m_guideBand = -1;
    m_currentMm = toMm(event->position());
    switch (drag) {
    case Drag::Move:
        // A plain click on an object also ends here, with the offset still at the zero set by the
        // press.
        m_document->moveSelection(m_delta.x(), m_delta.y());
        break;
    case Drag::Resize: {
        const ObjectRef ref = m_document->selection().value(0);
        m_document->setObjectGeometry(ref, resizedBox());
        break;
    }
    case Drag::BandHeight: {
        const QRectF r = bandRect(m_dragBand);
        m_document->setBandHeight(m_dragBand, std::max(0.0, snapValue(m_currentMm.y() - r.top())));
        break;
    }
    case Drag::Rubber: {
        const QRectF area = QRectF(m_pressMm, m_currentMm).normalized();
        // Less than three pixels both ways is a click on empty space, for which the press has
        // already settled the selection.
        if (area.width() * pixelsPerMm() < 3 && area.height() * pixelsPerMm() < 3)
            break;
        QList<ObjectRef> selection;
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            selection = m_document->selection();
        const ReportTemplate& report = m_document->reportTemplate();
        for (int b = 0; b < int(report.bands.size()); ++b) {
            const QPointF origin = bandRect(b).topLeft();
            for (int i = 0; i < int(report.bands[b].objects.size()); ++i) {
                // Touching an object is enough, it need not lie wholly inside. The area may span
                // several bands, hence the translation for each; the second test avoids duplicates
                // when the earlier selection is kept.
                if (area.intersects(ObjectBox(report.bands[b].objects[i]).translated(origin)) &&
                    !selection.contains(ObjectRef{b, i}))
                    selection << ObjectRef{b, i};
            }
        }
        m_document->setSelection(selection);
        break;
    }
    case Drag::None:
        break;
    }
    m_delta = QPointF();
    viewport()->update();
}

// Arrow keys move the selection, or resize it with Shift; Ctrl reduces the step to 0.1 mm and
// combines with both.
void DesignerCanvas::keyPressEvent(QKeyEvent* event)
{
    const bool fine = event->modifiers() & Qt::ControlModifier;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    const double step = fine ? 0.1 : keyStep();
    double dx = 0;
    double dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    case Qt::Key_Escape:
        // Escape first gives up a pending insertion or drag. With the mode cleared, the mouse
        // release that follows has nothing to commit.
        if (m_inserting || m_drag != Drag::None) {
            m_inserting = false;
            m_drag = Drag::None;
            viewport()->unsetCursor();
            viewport()->update();
            return;
        }
        event->ignore(); // the window decides whether it may close
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // With nothing selected the base class gets the arrow keys and scrolls.
    if (m_document->selection().isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Held keys repeat: one undo step per run of presses.
    if (resize)
        m_document->resizeSelection(dx, dy, true);
    else
        m_document->moveSelection(dx, dy, true);
}

// Checks the kind of data only; whether the place is suitable is tested for each move that
// follows.
void DesignerCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kFieldMimeType))
        event->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(kFieldMimeType) && bandAt(toMm(event->position())) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignerCanvas::dropEvent(QDropEvent* event)
{
    const QString expression = QString::fromUtf8(event->mimeData()->data(kFieldMimeType));
    if (dropField(event->position(), expression).band >= 0)
        event->acceptProposedAction();
}

// Answers with the new object's reference, or with the default one when the point is outside the
// bands or the expression is empty; dropEvent reads its band to accept the drop. A drop on the
// caption is placed at the top of the band.
ObjectRef DesignerCanvas::dropField(QPointF pixel, const QString& expression)
{
    const QPointF mm = toMm(pixel);
    const int band = bandAt(mm);
    if (band < 0 || expression.isEmpty())
        return {};
    const QPointF origin = bandRect(band).topLeft();
    setFocus();
    return m_document->insertField(
        band,
        QPointF(snapValue(mm.x() - origin.x()), snapValue(std::max(0.0, mm.y() - origin.y()))),
        expression);
}

// Finds the nearest alignment of the box with the other objects of the band and returns the shift
// that produces it. The axes are independent and may align with different objects. It also
// replaces m_guides, so a call changes what paintEvent shows.
QPointF DesignerCanvas::objectSnap(const QRectF& box, int band, const QList<ObjectRef>& moving,
                                   bool* snappedX, bool* snappedY)
{
    *snappedX = false;
    *snappedY = false;
    m_guides.clear();
    m_guideBand = band;
    const ReportTemplate& report = m_document->reportTemplate();
    if (band < 0 || band >= int(report.bands.size()) || box.isNull())
        return {};
    const double reach = 5 / pixelsPerMm();
    const double xs[] = {box.left(), box.center().x(), box.right()};
    const double ys[] = {box.top(), box.center().y(), box.bottom()};
    double bestX = reach;
    double bestY = reach;
    double shiftX = 0;
    double shiftY = 0;
    QRectF targetX;
    QRectF targetY;
    double lineX = 0;
    double lineY = 0;
    const auto& objects = report.bands[band].objects;
    for (int i = 0; i < int(objects.size()); ++i) {
        // Objects being dragged are no targets, as they still stand at their old places in the
        // document.
        if (moving.contains(ObjectRef{band, i}))
            continue;
        const QRectF other = ObjectBox(objects[i]);
        const double oxs[] = {other.left(), other.center().x(), other.right()};
        const double oys[] = {other.top(), other.center().y(), other.bottom()};
        // Left, centre and right are compared with the same three of the other object, nine pairs
        // in all. A box from 10 to 30 near an object starting at 30.8 gets a shift of 0.8. The
        // strict comparison keeps the first of equally near edges.
        for (double x : xs) {
            for (double ox : oxs) {
                if (std::abs(ox - x) < bestX) {
                    bestX = std::abs(ox - x);
                    shiftX = ox - x;
                    lineX = ox;
                    targetX = other;
                }
            }
        }
        for (double y : ys) {
            for (double oy : oys) {
                if (std::abs(oy - y) < bestY) {
                    bestY = std::abs(oy - y);
                    shiftY = oy - y;
                    lineY = oy;
                    targetY = other;
                }
            }
        }
    }
    *snappedX = bestX < reach;
    *snappedY = bestY < reach;
    if (*snappedX) {
        // The guide spans both the shifted box and its target, to show which two objects line up.
        const QRectF moved = box.translated(shiftX, 0);
        m_guides << QLineF(lineX, std::min(moved.top(), targetX.top()), lineX,
                           std::max(moved.bottom(), targetX.bottom()));
    }
    if (*snappedY) {
        const QRectF moved = box.translated(0, shiftY);
        m_guides << QLineF(std::min(moved.left(), targetY.left()), lineY,
                           std::max(moved.right(), targetY.right()), lineY);
    }
    return QPointF(bestX < reach ? shiftX : 0, bestY < reach ? shiftY : 0);
}

void DesignerCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that follows a double click would otherwise end a drag.
    m_drag = Drag::None;
    const ObjectRef hit = objectAt(toMm(event->position()));
    if (hit.band >= 0)
        beginEdit(hit);
}

// Opens an editor over a text or barcode and answers false for other kinds or a missing object.
// The text reaches the document in finishEdit, not while typing.
bool DesignerCanvas::beginEdit(ObjectRef ref)
{
    const ReportObject* o = m_document->object(ref);
    if (!o || (o->kind != ObjectKind::Text && o->kind != ObjectKind::Barcode))
        return false;
    // There is one m_editor, so an edit already under way is completed before the next begins.
    finishEdit(true);
    m_document->setSelection({ref});
    // Remembered apart from the selection, which may change before the edit ends.
    m_editing = ref;
    // As a child of the viewport the editor takes the coordinates that toPixel delivers.
    auto* editor = new ExpressionEdit(m_fields, viewport());
    editor->setObjectName(QStringLiteral("edtInPlace"));
    editor->setPlainText(o->text);
    editor->moveCursor(QTextCursor::End);
    const QRectF box = ObjectBox(*o).translated(bandRect(ref.band).topLeft());
    QRect area = QRectF(toPixel(box.topLeft()), toPixel(box.bottomRight())).toAlignedRect();
    // Room for a few lines even in a small box.
    area.setWidth(std::max(area.width(), 160));
    area.setHeight(std::max(area.height(), 64));
    editor->setGeometry(area);
    m_editor = editor;
    connect(editor, &ExpressionEdit::editingFinished, this, [this] { finishEdit(true); });
    connect(editor, &ExpressionEdit::cancelled, this, [this] { finishEdit(false); });
    editor->show();
    editor->setFocus();
    return true;
}

// Closes the editor, passing its text on when keep is set; without an open editor it does nothing,
// so callers need not check.
void DesignerCanvas::finishEdit(bool keep)
{
    if (!m_editor)
        return;
    ExpressionEdit* editor = m_editor;
    m_editor = nullptr; // leaving focus below finishes again otherwise
    const QString text = editor->text();
    editor->hide();
    // Deletion is deferred because this may run inside a signal the editor itself has sent.
    editor->deleteLater();
    if (keep) {
        // The object may have gone in the meantime, and unchanged text is not handed over, so
        // opening and leaving the editor causes no change to the document.
        if (const ReportObject* o = m_document->object(m_editing); o && o->text != text) {
            ReportObject changed = *o;
            changed.text = text;
            m_document->changeObject(m_editing, changed);
        }
    }
    // Gives the keyboard back to the canvas, so that arrow keys act on the selection again.
    setFocus();
}
