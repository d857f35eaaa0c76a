#pragma once

#include "printing/ReportEngine.h"

#include <QImage>
#include <QPointF>

class QPainter;
class QPrinter;

// Drawing prepared pages. Every length is converted from millimetres to the
// device's own units at the device's resolution, from the paper's top-left
// corner, so that an object x mm from the paper edge prints x mm from it on any
// printer, whatever its resolution and unprintable margins.

struct RenderTarget
{
    QPointF paperOrigin; // device position of the paper's top-left corner
    double dpiX = 96;
    double dpiY = 96;
};

void RenderPage(QPainter& painter, const PreparedPage& page, const RenderTarget& target);

// Paper size and orientation of the report on the printer; the painter's origin at
// the paper's corner, so no unprintable margin shifts the page.
void ApplyPageToPrinter(QPrinter& printer, const ReportPage& page);

// Where the paper's corner lies in the painter's coordinates on this printer: the
// corner itself for full-page printing, else minus the printable area's offset.
RenderTarget PrinterTarget(QPrinter& printer);

// One print job: the pages the printer's range selects, as many copies as the
// printer does not make itself. False with a reason when the job did not complete.
bool PrintPrepared(const PreparedReport& report, QPrinter& printer, QString* error);

// A PDF file of all pages, at the report's paper size.
bool ExportPdf(const PreparedReport& report, const QString& path, QString* error);

// One page as an image at `dpi`, white paper.
QImage RenderPageImage(const PreparedReport& report, int pageIndex, double dpi);
