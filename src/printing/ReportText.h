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

// Whether the text fits the object's box, less its padding, at `pointSize`, set
// on one line (or in one column) per line break, or wrapped within the box.
bool TextFits(const ReportObject& object, const QString& text, double pointSize, bool wrap);
inline bool TextFits(const ReportObject& object, const QString& text, double pointSize)
{
    return TextFits(object, text, pointSize, object.wordWrap);
}

// The height in millimetres, padding included, that the text takes broken into
// lines at `pointSize` within the object's width.
double WrappedTextHeight(const ReportObject& object, const QString& text, double pointSize);

// No text is printed smaller than this (unless the template sets a smaller size).
inline constexpr double kMinFontSize = 7.0;
inline const QString kEllipsis = QStringLiteral("…");

// How a text goes into its object's box.
struct FittedText
{
    QString text;     // the text, or its beginning ended with kEllipsis
    double pointSize; // the object's size, or smaller when it may shrink
    bool wrap;        // broken into lines within the box
};

// The object's own size when the text fits; else, for an object that may shrink,
// the largest size in half points down to kMinFontSize at which it fits; else, at
// that size, the text wrapped within the box when that fits; else as much of the
// text as fits, ended with kEllipsis (wrapped when the box holds several lines).
FittedText FitText(const ReportObject& object, const QString& text);

// Draws the text into `box` (device units; the object's box, padding included),
// with the painter's device at `dpiX` x `dpiY` for this drawing.
void DrawReportText(QPainter& painter, const QRectF& box, const ReportObject& object,
                    const QString& text, double pointSize, bool wrap, double dpiX, double dpiY);
