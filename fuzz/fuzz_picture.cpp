// Picture bytes on any input, through both decoders the program uses: the logo
// and QR code windows (JPEG or PNG only) and the report engine, which decodes a
// picture field of any format Qt reads. A decoded picture is also drawn scaled,
// as the preview and the printed receipt do.

#include "FuzzSupport.h"
#include "settings/PictureFrm.h"

#include <QImage>
#include <QPainter>

namespace {

void draw(const QImage& image)
{
    if (image.isNull())
        return;
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 64, 64), image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    draw(DecodePicture(bytes));
    draw(QImage::fromData(bytes));
    return 0;
}
