/*
 * Draws prepared pages, whose items already carry their places and contents, onto a printer, a PDF
 * writer or an image. PrintPrepared, ExportPdf and RenderPageImage set up their device and a
 * RenderTarget, then hand each page to RenderPage, which turns millimetre rectangles into device
 * rectangles and draws the items in list order. PrintPrepared does not set the paper itself: it
 * prints with the setup the printer already has, so ApplyPageToPrinter belongs before it.
 */
#include "printing/ReportRender.h"

#include "printing/ReportBarcode.h"
#include "printing/ReportText.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace {

QPen linePen(const ReportObject& object, double dpi)
{
    // The width is scaled to device dots, so 0.5 mm at 300 dpi gives a pen about 5.9 dots wide.
    // Square caps reach half a pen width past each end, which closes the corners where two
    // separately drawn frame sides meet.
    QPen pen(object.lineColor);
    pen.setWidthF(MmToDots(object.lineWidth, dpi));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (object.lineStyle) {
    case LineStyle::Solid:
        pen.setStyle(Qt::SolidLine);
        break;
    case LineStyle::Dash:
        pen.setStyle(Qt::DashLine);
        // Flat caps keep the gaps open: a square cap would lengthen each dash or dot by half the
        // pen width at both ends.
        pen.setCapStyle(Qt::FlatCap);
        break;
    case LineStyle::Dot:
        pen.setStyle(Qt::DotLine);
        pen.setCapStyle(Qt::FlatCap);
        break;
    }
    return pen;
}

void drawFrame(QPainter& painter, const QRectF& box, const ReportObject& object, double dpi)
{
    // Qt draws a pen of width 0 as a one-pixel line, so a frame without width has to be left out
    // here. Each side is its own line because `frame` is a set of bits, and the line is centred on
    // the box edge, half inside and half outside.
    if (object.frame == FrameNone || object.lineWidth <= 0)
        return;
    painter.setPen(linePen(object, dpi));
    if (object.frame & FrameLeft)
        painter.drawLine(box.topLeft(), box.bottomLeft());
    if (object.frame & FrameTop)
        painter.drawLine(box.topLeft(), box.topRight());
    if (object.frame & FrameRight)
        painter.drawLine(box.topRight(), box.bottomRight());
    if (object.frame & FrameBottom)
        painter.drawLine(box.bottomLeft(), box.bottomRight());
}

void drawPicture(QPainter& painter, const QRectF& box, const PreparedItem& item)
{
    if (item.image.isNull() || box.isEmpty())
        return;
    QRectF target = box;
    // Without `stretch` the picture keeps its proportions and is centred: 400 x 200 pixels in a
    // box of 100 x 100 become 100 x 50, with 25 free above and below. With it, the picture fills
    // the box even if that distorts it.
    if (!item.object.stretch) {
        const QSizeF fitted = QSizeF(item.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF(), fitted);
        target.moveCenter(box.center());
    }
    painter.drawImage(target, item.image);
}

QPageSize pageSizeOf(const ReportPage& page)
{
    // ExactMatch stops Qt from swapping the size for a similar standard one. Width and height go
    // in as stored; callers pass the orientation separately.
    return QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

} // namespace

void RenderPage(QPainter& painter, const PreparedPage& page, const RenderTarget& target)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The axes are scaled separately, since a device may have different resolutions across and
    // down. At 600 dpi, x = 25.4 mm lands 600 dots right of the paper's corner.
    const auto toDevice = [&target](const QRectF& mm) {
        return QRectF(target.paperOrigin.x() + MmToDots(mm.x(), target.dpiX),
                      target.paperOrigin.y() + MmToDots(mm.y(), target.dpiY),
                      MmToDots(mm.width(), target.dpiX), MmToDots(mm.height(), target.dpiY));
    };
    // A pen has a single width for both directions, so it uses the mean resolution: 600 by 300 dpi
    // gives 450.
    const double penDpi = (target.dpiX + target.dpiY) / 2;

    for (const PreparedItem& item : page.items) {
        const ReportObject& object = item.object;
        const QRectF box = toDevice(item.rect);
        switch (item.kind) {
        case ObjectKind::Text:
        case ObjectKind::Picture:
        case ObjectKind::Barcode:
            // The order is fill, content, frame, so that neither the background nor the content
            // covers the frame.
            if (object.fill.isValid())
                painter.fillRect(box, object.fill);
            if (item.kind == ObjectKind::Barcode) {
                DrawBarcode(painter, box, item.image, object.color);
            } else if (item.kind == ObjectKind::Text && !item.text.isEmpty()) {
                painter.save();
                // IntersectClip narrows whatever clip the caller has set instead of replacing it;
                // the inner save and restore keep this clip from reaching the frame and later
                // items.
                painter.setClipRect(box, Qt::IntersectClip);
                DrawReportText(painter, box, object, item.text, item.fontSize, item.wrap,
                               target.dpiX, target.dpiY);
                painter.restore();
            } else if (item.kind == ObjectKind::Picture) {
                drawPicture(painter, box, item);
            }
            drawFrame(painter, box, object, penDpi);
            break;
        case ObjectKind::Line:
            if (object.lineWidth > 0) {
                painter.setPen(linePen(object, penDpi));
                // The rectangle is deliberately not normalized: a negative width or height makes
                // the line run left or up from its starting point.
                painter.drawLine(box.topLeft(), box.bottomRight());
            }
            break;
        case ObjectKind::Rect:
        case ObjectKind::Ellipse:
            painter.setPen(object.lineWidth > 0 ? linePen(object, penDpi) : QPen(Qt::NoPen));
            painter.setBrush(object.fill.isValid() ? QBrush(object.fill) : QBrush(Qt::NoBrush));
            if (item.kind == ObjectKind::Rect)
                painter.drawRect(box.normalized());
            else
                painter.drawEllipse(box.normalized());
            // The brush is cleared so that the fill of this shape does not carry over to the next
            // item.
            painter.setBrush(Qt::NoBrush);
            break;
        }
    }
    painter.restore();
}

void ApplyPageToPrinter(QPrinter& printer, const ReportPage& page)
{
    printer.setFullPage(true);
    printer.setPageSize(pageSizeOf(page));
    printer.setPageOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

RenderTarget PrinterTarget(QPrinter& printer)
{
    RenderTarget target;
    target.dpiX = printer.logicalDpiX();
    target.dpiY = printer.logicalDpiY();
    if (!printer.fullPage()) {
        const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
        // If the printable area starts at (100, 120) dots, the paper's corner is at (-100, -120)
        // in painter coordinates. In full-page mode the origin stays at (0, 0).
        target.paperOrigin = -QPointF(paint.topLeft());
    }
    return target;
}

bool PrintPrepared(const PreparedReport& report, QPrinter& printer, QString* error)
{
    const int count = int(report.pages.size());
    int first = 1;
    int last = count;
    // Page numbers count from 1 and are cut to what exists: of 5 pages, a range of 2 to 9 prints 2
    // to 5, and a last page of 0 means the end. A range starting at 6 leaves `first` above `last`
    // and is refused before a job is opened.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = qMax(1, printer.fromPage());
        last = qMin(count, printer.toPage() > 0 ? printer.toPage() : count);
    }
    if (count == 0 || first > last) {
        if (error)
            *error = QStringLiteral("没有要打印的页面");
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("打印机无法开始打印");
        return false;
    }
    const RenderTarget target = PrinterTarget(printer);
    // When the driver makes the copies, the pages are sent once. Otherwise the whole range is
    // repeated, so the copies come out collated.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    bool firstPage = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int number = first; number <= last; ++number) {
            // Beginning the painter already opens the first sheet, so a new page is asked for
            // before each page but that one. The flag lives outside both loops because the second
            // copy also has to start on a new sheet.
            if (!firstPage && !printer.newPage()) {
                painter.end();
                if (error)
                    *error = QStringLiteral("打印机无法换页");
                return false;
            }
            firstPage = false;
            RenderPage(painter, report.pages[size_t(number - 1)], target);
        }
    }
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error ||
        printer.printerState() == QPrinter::Aborted) {
        if (error)
            *error = QStringLiteral("打印作业未完成");
        return false;
    }
    return true;
}

bool ExportPdf(const PreparedReport& report, const QString& path, QString* error)
{
    if (report.pages.empty()) {
        if (error)
            *error = QStringLiteral("没有要导出的页面");
        return false;
    }
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("Tabiro"));
    writer.setTitle(report.name);
    // The zero margins put the painter's origin at the paper's corner, which is what the default
    // `paperOrigin` below relies on. The layout is set before the painter begins, so that it
    // applies to the first page as well.
    const QPageLayout layout(pageSizeOf(report.page),
                             report.page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF());
    writer.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1").arg(path);
        return false;
    }
    RenderTarget target;
    target.dpiX = writer.logicalDpiX();
    target.dpiY = writer.logicalDpiY();
    for (size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        RenderPage(painter, report.pages[i], target);
    }
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1").arg(path);
        return false;
    }
    return true;
}

QImage RenderPageImage(const PreparedReport& report, int pageIndex, double dpi)
{
    if (pageIndex < 0 || pageIndex >= int(report.pages.size()))
        return {};
    // Rounding up keeps the last partial row and column: 210 mm at 96 dpi is 793.7 dots and
    // becomes 794 pixels.
    const QSize size(qCeil(MmToDots(report.page.layoutWidth(), dpi)),
                     qCeil(MmToDots(report.page.layoutHeight(), dpi)));
    QImage image(size, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels, so the paper has to be painted before anything else.
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderTarget target;
    target.dpiX = dpi;
    target.dpiY = dpi;
    RenderPage(painter, report.pages[size_t(pageIndex)], target);
    return image;
}
