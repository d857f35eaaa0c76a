/*
 * Turns text into a QR image of one pixel per module and paints such an image as filled vector
 * shapes. The two functions share no state: the image handed from one to the other carries the
 * whole code, and the null image of a failed encoding makes the drawing do nothing.
 */
#include "printing/ReportBarcode.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

QImage EncodeQrCode(const QString& text, QrLevel level)
{
    const QByteArray data = text.toUtf8();
    if (data.isEmpty())
        return {};
    QRecLevel rec = QR_ECLEVEL_M;
    switch (level) {
    case QrLevel::L:
        rec = QR_ECLEVEL_L;
        break;
    case QrLevel::M:
        rec = QR_ECLEVEL_M;
        break;
    case QrLevel::Q:
        rec = QR_ECLEVEL_Q;
        break;
    case QrLevel::H:
        rec = QR_ECLEVEL_H;
        break;
    }
    // Eight-bit data: the text as it stands, Chinese and all.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                          0, rec),
        &QRcode_free);
    // libqrencode answers null when the data does not fit; otherwise the smart pointer frees the
    // code on every way out.
    if (!code)
        return {};
    const int size = code->width;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Only the lowest bit of a module's byte tells dark from light; the other bits
            // describe its role in the symbol.
            if (code->data[y * size + x] & 1)
                image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return image;
}

void DrawBarcode(QPainter& painter, const QRectF& box, const QImage& modules, const QColor& color)
{
    if (modules.isNull() || box.isEmpty())
        return;
    const int size = modules.width();
    const double side = std::min(box.width(), box.height());
    // A 21-module code in a box 42 wide and 60 high gets modules of 2 and starts 9 below the top
    // edge.
    const double module = side / size;
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    // Runs of dark modules in a row become one rectangle: fewer shapes, no seams.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < size; ++y) {
        int x = 0;
        while (x < size) {
            if (qGray(modules.pixel(x, y)) >= 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < size && qGray(modules.pixel(x, y)) < 128)
                ++x;
            path.addRect(QRectF(origin.x() + start * module, origin.y() + y * module,
                                (x - start) * module, module));
        }
    }
    painter.save();
    // Smoothing would blend the edges of the modules with the background into grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}
