#pragma once

#include "printing/ReportData.h"
#include "printing/ReportTemplate.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>

#include <vector>

// The prepared report: every page with every object placed on it and its text
// resolved. Rendering only draws what is here, so tests read positions and texts
// from this model instead of from pixels.

struct PreparedItem
{
    ObjectKind kind = ObjectKind::Text;
    BandType band = BandType::MasterData;
    int row = -1; // the master row (from 0) an item of the MasterData band belongs to
    // Millimetres from the paper's top-left corner, as the page is read. A line
    // runs from the top-left to the bottom-right point (either size may be negative).
    QRectF rect;
    QString text;        // resolved text
    double fontSize = 0; // after auto-shrink
    QImage image;        // picture; null when there is nothing to show
    ReportObject object; // the template object, for its name and style
};

struct PreparedPage
{
    int number = 0; // from 1
    std::vector<PreparedItem> items;
};

struct PreparedReport
{
    QString name;
    ReportPage page;
    std::vector<PreparedPage> pages;
    QStringList warnings; // unknown datasets, fields and references; undecodable pictures

    // Every item of every page with this object name, in page and placing order.
    std::vector<const PreparedItem*> itemsNamed(const QString& name) const;
};

struct PrepareOptions
{
    QDateTime now;          // [Date] and [Time]; the current time when invalid
    QString templateFolder; // where picture files named in the template are looked up
};

// Lays the bands out on pages: report title, then the page header, one master band
// per row of its dataset, the master footer and the summary, each moved to a new
// page when it does not fit above the page footer; page footer and overlay on
// every page.
PreparedReport PrepareReport(const ReportTemplate& report,
                             const std::vector<ReportDataset>& datasets,
                             const PrepareOptions& options = {});
