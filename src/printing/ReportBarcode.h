#pragma once

#include "printing/ReportTemplate.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// QR codes of barcode objects, encoded by libqrencode.

// The modules of the QR code of `text` (as UTF-8), one pixel each, dark as
// black; null when the text is empty or too long for a QR code.
QImage EncodeQrCode(const QString& text, QrLevel level);

// Draws the modules as one square centred in `box`, each module a filled
// square of `color`, so that printers and PDF files get sharp edges.
void DrawBarcode(QPainter& painter, const QRectF& box, const QImage& modules, const QColor& color);
