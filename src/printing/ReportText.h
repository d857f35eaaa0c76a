#pragma once

#include "printing/ReportTemplate.h"

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Text of report objects, laid out the same way when the engine decides whether a
// text fits and when it is drawn, so that what was fitted is what is printed.

// Millimetres to device units at a resolution in dots per inch.
inline double MmToDots(double mm, double dpi)
{
    return mm * dpi / 25.4;
}

// The object's font at `pointSize`, for a device whose own resolution is
// `deviceDpi` while the text is drawn at `targetDpi` (they differ when a preview is
// zoomed). Hinting is off so that widths scale with the resolution.
QFont ReportFont(const ReportObject& object, double pointSize, double targetDpi = 0,
                 double deviceDpi = 0);

// Whether the text fits the object's box, less its padding, at `pointSize`.
bool TextFits(const ReportObject& object, const QString& text, double pointSize);

// The largest size from the object's own size down to kMinShrinkSize, in steps of
// half a point, at which the text fits; the smallest when none does.
inline constexpr double kMinShrinkSize = 4.0;
double FitFontSize(const ReportObject& object, const QString& text);

// Draws the text into `box` (device units; the object's box, padding included),
// with the painter's device at `dpiX` x `dpiY` for this drawing.
void DrawReportText(QPainter& painter, const QRectF& box, const ReportObject& object,
                    const QString& text, double pointSize, double dpiX, double dpiY);
