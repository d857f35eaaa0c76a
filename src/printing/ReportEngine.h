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
    QString text;        // resolved text, ended with "…" where it did not fit; a barcode's content
    double fontSize = 0; // after auto-shrink
    bool wrap = false;   // broken into lines within the box
    QImage image;        // picture, or a barcode's modules one pixel each; null when there is nothing to show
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

// A reference in a template that cannot print what it names: the object would
// print blank. Found before printing (CheckTemplate) and while preparing.
struct TemplateFault
{
    enum class Kind
    {
        UnknownDataset,   // [x.Field] with no dataset x; a master band's dataset
        UnknownField,     // [d.x] with no column x in d
        UnknownReference, // [x] that is neither a field nor a system variable
        UnknownFunction,  // [FOO(...)]
        BadExpression,    // [...] that is no expression, or a call with wrong arguments
        BadPictureSource, // a picture source that is not one field
        PictureOutside,   // a picture file outside the template folder
        MissingPicture,   // a picture file that does not exist or is no picture
    };
    Kind kind = Kind::UnknownField;
    QString object; // its name, or "<band> 带区第 n 个对象"
    QString name;   // what it names: the reference without brackets, or the file
    int band = -1;  // position in ReportTemplate::bands
    int index = -1; // position in the band; -1 for the band's own dataset or condition
    QString detail{}; // BadExpression: what is wrong

    // "未知的字段：[d.x]（txtName）" and the like.
    QString text() const;
    // "未知的字段 [d.x]": what is wrong, without the object.
    QString problem() const;
    bool operator==(const TemplateFault&) const = default;
};

// What an object is called in messages: its name, else its band and position.
QString ObjectLabel(const ReportBand& band, int index);

// Every reference of the template checked against the datasets' names and fields
// (rows do not matter) and every picture file against the template folder, in band
// and object order. An empty folder checks no files.
std::vector<TemplateFault> CheckTemplate(const ReportTemplate& report,
                                         const std::vector<ReportDataset>& datasets,
                                         const QString& templateFolder);

struct PrepareOptions
{
    QDateTime now;          // [Date] and [Time]; the current time when invalid
    QString templateFolder; // where picture files named in the template are looked up
};

// Lays the bands out on pages: at the top of each page the report title (on later
// pages the continuation header instead), the page header and, where master rows
// stand, the column header, in the order the template lists them; then one master
// band per row of its dataset, with the group header and footer around each run of
// rows whose group condition has the same value; then the master footer and the
// summary. A band that does not fit above the page footer moves to a new page. Page
// footer and overlay on every page. Texts are fitted into their boxes (FitText);
// band options (canGrow, canShrink, keepTogether, printOnFirstPage, startNewPage)
// apply as docs/templates.md describes.
PreparedReport PrepareReport(const ReportTemplate& report,
                             const std::vector<ReportDataset>& datasets,
                             const PrepareOptions& options = {});
