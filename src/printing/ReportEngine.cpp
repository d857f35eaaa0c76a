/*
 * Lays out a template's bands, filled from the datasets, as pages of positioned items, and checks
 * templates for references that cannot be resolved. PrepareReport runs a Preparer once, and a
 * second time with the page count of the first run when the template refers to the total. Within a
 * run, bands are laid out from their own corner, measured against the room left on the page and
 * then moved into place; the current row, the aggregate scope and the vertical position are shared
 * state that each step sets before evaluating expressions. CheckTemplate walks the same bands
 * without making pages and shares the expression checks with the run.
 */
#include "printing/ReportEngine.h"

#include "printing/ReportBarcode.h"
#include "printing/ReportText.h"
#include "storage/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

int findDatasetIn(const std::vector<ReportDataset>& datasets, const QString& name)
{
    // Of two datasets with the same name the first one answers. The index also selects the
    // dataset's cursor in Preparer.
    for (size_t i = 0; i < datasets.size(); ++i) {
        if (datasets[i].name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// A picture file named in a template, as a path below the template folder; empty
// when the name reaches outside it (a template must not read anything else).
QString pictureFilePath(const QString& folder, const QString& name)
{
    // Cleaning has to come before the tests: "a/../../b" becomes "../b" and is refused, while
    // "a/../b" becomes "b" and stays allowed.
    const QString cleaned = QDir::cleanPath(name);
    if (folder.isEmpty() || QDir::isAbsolutePath(cleaned) || cleaned == u".." ||
        cleaned.startsWith(QLatin1String("../")))
        return {};
    return QDir(folder).filePath(cleaned);
}

// Room for rounding when a band ends exactly on the limit.
constexpr double kEpsilon = 1e-6;

bool isTop(BandType type)
{
    // These bands are placed when a page starts. They are not part of the flow and never cause a
    // page break themselves.
    return type == BandType::ReportTitle || type == BandType::ContinuationHeader ||
           type == BandType::PageHeader || type == BandType::ColumnHeader;
}

// What one expression part of a text says is wrong before any data is read: no
// expression, an unknown function or variable, wrong arguments. Fields are looked
// up by the caller.
void staticFaults(const ExprPart& part, const QString& where, int band, int index,
                  const std::function<void(TemplateFault)>& add)
{
    using Kind = TemplateFault::Kind;
    // An expression that did not parse has no usable tree, so the parser's error is the only fault
    // reported for it.
    if (!part.parsed->ok()) {
        add({Kind::BadExpression, where, part.text, band, index, part.parsed->error});
        return;
    }
    for (const ExprProblem& problem : CheckCalls(part.parsed->root)) {
        if (problem.kind == ExprProblem::Kind::UnknownFunction)
            add({Kind::UnknownFunction, where, problem.name, band, index});
        else
            add({Kind::BadExpression, where, part.text, band, index, problem.message});
    }
    VisitExpression(part.parsed->root, [&](const ExprNode& node) {
        if (node.kind == ExprNode::Kind::Variable && ReportVariable(node.name).isEmpty())
            add({Kind::UnknownReference, where, node.name, band, index});
    });
}

QString fieldText(const ExprNode& node)
{
    return node.dataset + QLatin1Char('.') + node.name;
}

// One band as laid out for one printing: its items placed from the band's
// top-left corner, and the height it takes.
struct BandLayout
{
    double height = 0;
    std::vector<PreparedItem> items;
};

// Good for a single run(), which moves the result out and leaves cursors and positions as they
// ended. The template and the datasets are held by reference and must outlive the object. As
// ExprContext it answers fields, variables and aggregates from the row, scope and page current at
// that moment.
class Preparer : public ExprContext
{
public:
    Preparer(const ReportTemplate& report, const std::vector<ReportDataset>& datasets,
             const PrepareOptions& options, int totalPages)
        : m_report(report), m_datasets(datasets), m_options(options), m_totalPages(totalPages),
          m_cursors(datasets.size(), 0)
    {
        // The time is taken once, so that a report whose preparation crosses midnight does not
        // carry two dates.
        if (!m_options.now.isValid())
            m_options.now = AppClock().now();
    }

    PreparedReport run()
    {
        const ReportPage& page = m_report.page;
        m_out.name = m_report.name;
        m_out.page = page;
        m_master = m_report.band(BandType::MasterData);
        m_groupHeader = m_report.band(BandType::GroupHeader);
        m_groupFooter = m_report.band(BandType::GroupFooter);
        m_pageFooter = m_report.band(BandType::PageFooter);
        int rows = 0;
        // A master band without a dataset counts as one row; one with an unknown dataset has none,
        // so the report still comes out with its other bands.
        if (m_master) {
            rows = 1;
            if (!m_master->dataset.isEmpty()) {
                m_masterDataset = findDataset(m_master->dataset);
                if (m_masterDataset < 0) {
                    warn(TemplateFault{TemplateFault::Kind::UnknownDataset,
                                       BandTypeName(m_master->type) + QStringLiteral(" 带区"),
                                       m_master->dataset}
                             .text());
                    rows = 0;
                } else {
                    rows = m_datasets[size_t(m_masterDataset)].rowCount();
                }
            }
        }
        m_rows = rows;
        m_scopeFirst = 0;
        // The scope is inclusive at both ends. Without rows it is 0 to -1, which aggregates read
        // as empty.
        m_scopeLast = rows - 1;

        const std::vector<std::pair<int, int>> groups = makeGroups();
        startPage(true, rows > 0);
        if (m_master && m_master->keepTogether && rows > 0) {
            double all = 0;
            for (const auto& [first, last] : groups)
                all += groupHeight(first, last);
            keepWithPage(all);
        }
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto [first, last] = groups[g];
            const bool lastGroup = g + 1 == groups.size();
            if (m_groupHeader && m_groupHeader->keepTogether)
                keepWithPage(groupHeight(first, last));
            if (m_groupHeader) {
                // Measuring the group above leaves the cursor on its last row, so the header's row
                // has to be set again before it is printed.
                setRow(first);
                placeFlow(*m_groupHeader, -1, true, first, last);
            }
            for (int row = first; row <= last; ++row) {
                setRow(row);
                // The end of a receipt (signature, remarks) never stands on a page
                // without one of its lines: when it does not fit below the last
                // line, that line goes over with it.
                if (lastGroup && row == last && m_flowOnPage) {
                    // With 250 used of a limit of 280, a line of 8 and a tail of 30 would end at
                    // 288, so both move to a new page. When they would not fit together on a fresh
                    // page either, the break would gain nothing and the line stays here.
                    const double line = layoutBand(*m_master, row).height;
                    const double tail = tailHeight(first, last);
                    if (tail > 0 && m_y + line + tail > m_limit + kEpsilon &&
                        page.marginTop + topHeight(false, true) + line + tail <=
                            limitFor(false) + kEpsilon) {
                        finishPage();
                        startPage(false, true);
                    }
                }
                // No scope is passed, so aggregates inside a master row run over all master rows,
                // not those of its group.
                placeFlow(*m_master, row, true);
            }
            if (m_groupFooter) {
                setRow(last);
                // If the footer of the last group moves to a new page, no rows follow it there and
                // the column header is left out.
                placeFlow(*m_groupFooter, -1, !lastGroup, first, last);
            }
        }
        if (rows > 0)
            setRow(rows - 1);
        // These closing bands read plain fields from the last master row, and their aggregates run
        // over all rows. They print in the order in which the template lists them.
        for (const ReportBand& band : m_report.bands) {
            if (band.type == BandType::MasterFooter || band.type == BandType::ReportSummary)
                placeFlow(band, -1, false);
        }
        // The last page still needs its footer and overlay. A report without rows gets here too,
        // with the one page started above.
        finishPage();
        return std::move(m_out);
    }

    // ExprContext
    QVariant field(const ExprNode& node, bool* known) override
    {
        *known = false;
        // An unknown dataset or field leaves `known` false, prints as nothing and adds a warning
        // that names the object being laid out.
        const int dataset = findDataset(node.dataset);
        if (dataset < 0) {
            warn(TemplateFault{TemplateFault::Kind::UnknownDataset, m_where, fieldText(node), 0, 0}
                     .text());
            return {};
        }
        const ReportDataset& data = m_datasets[size_t(dataset)];
        const int column = data.fieldIndex(node.name);
        if (column < 0) {
            warn(TemplateFault{TemplateFault::Kind::UnknownField, m_where, fieldText(node)}.text());
            return {};
        }
        *known = true;
        // Only the master dataset's cursor ever moves; the others stay on row 0, so a field of
        // another dataset reads its first row. An empty dataset gives null here, though the field
        // counts as known.
        return data.value(m_cursors[size_t(dataset)], column);
    }

    QVariant variable(const QString& name, bool* known) override
    {
        const QString canonical = ReportVariable(name);
        *known = !canonical.isEmpty();
        if (canonical == u"Date")
            return m_options.now.date();
        if (canonical == u"Time")
            return m_options.now.time();
        // Group conditions are evaluated before the first page exists and see page 0.
        if (canonical == u"Page")
            return m_out.pages.empty() ? 0 : m_out.pages.back().number;
        if (canonical == u"TotalPages")
            return m_totalPages;
        if (canonical == u"Line")
            return m_line;
        return {};
    }

    void forEachRow(const std::function<void()>& each) override
    {
        if (m_masterDataset < 0) {
            // A master band without a dataset prints once: one row of nothing.
            if (m_rows > 0 && m_scopeFirst <= m_scopeLast)
                each();
            return;
        }
        // The cursor and the line number are put back afterwards, so that whatever is evaluated
        // after an aggregate still reads the row it belongs to.
        const int savedCursor = m_cursors[size_t(m_masterDataset)];
        const int savedLine = m_line;
        for (int row = m_scopeFirst; row <= m_scopeLast; ++row) {
            m_cursors[size_t(m_masterDataset)] = row;
            m_line = row + 1;
            each();
        }
        m_cursors[size_t(m_masterDataset)] = savedCursor;
        m_line = savedLine;
    }

private:
    PreparedPage& page() { return m_out.pages.back(); }

    // Moves the master dataset to `row` and sets the line number, which counts from 1. Every
    // field, [Line] and group condition evaluated afterwards depends on it.
    void setRow(int row)
    {
        if (m_masterDataset >= 0)
            m_cursors[size_t(m_masterDataset)] = row;
        m_line = row + 1;
    }

    // Runs of consecutive master rows whose group condition gives the same text;
    // one run of all rows without a group header.
    std::vector<std::pair<int, int>> makeGroups()
    {
        std::vector<std::pair<int, int>> groups;
        if (m_rows <= 0)
            return groups;
        if (!m_groupHeader || m_groupHeader->condition.trimmed().isEmpty()) {
            groups.push_back({0, m_rows - 1});
            return groups;
        }
        m_where = BandTypeName(BandType::GroupHeader) + QStringLiteral(" 带区");
        QString previous;
        for (int row = 0; row < m_rows; ++row) {
            setRow(row);
            // The values are compared as printed text, formatted with a default object's formats.
            // Rows giving A, A, B, A form the groups 0-1, 2-2 and 3-3: equal values that are apart
            // are not joined, so the data has to arrive sorted.
            const QString value = evaluate(m_groupHeader->condition, ReportObject());
            // Row 0 opens a group even when its value is empty and equals the initial `previous`;
            // without that, groups.back() would be called on an empty list.
            if (row == 0 || value != previous)
                groups.push_back({row, row});
            else
                groups.back().second = row;
            previous = value;
        }
        return groups;
    }

    bool printsOn(const ReportBand& band, bool first) const
    {
        // For the other band types the first-page setting has no effect.
        if (first && !band.printOnFirstPage &&
            (band.type == BandType::PageHeader || band.type == BandType::ColumnHeader ||
             band.type == BandType::PageFooter || band.type == BandType::Overlay))
            return false;
        return true;
    }

    // `first` tells whether this is the report's first page, `rows` whether master rows will
    // follow on it. The title belongs to the first page only, the continuation header to all later
    // ones.
    bool topPrints(const ReportBand& band, bool first, bool rows) const
    {
        if (!isTop(band.type) || !printsOn(band, first))
            return false;
        if (band.type == BandType::ReportTitle)
            return first;
        if (band.type == BandType::ContinuationHeader)
            return !first;
        if (band.type == BandType::ColumnHeader)
            return rows;
        return true;
    }

    // The lowest position the flow may reach. A layout height of 297 with a bottom margin of 10
    // and a footer of 15 gives 272; on a first page without the footer it is 287.
    double limitFor(bool first) const
    {
        const ReportPage& page = m_report.page;
        const bool footer = m_pageFooter && printsOn(*m_pageFooter, first);
        return page.layoutHeight() - page.marginBottom - (footer ? m_pageFooter->height : 0);
    }

    // The height the bands above the flow take on a page.
    double topHeight(bool first, bool rows)
    {
        // The bands are really laid out, not just added up by their design height, because growing
        // and shrinking can change it.
        double height = 0;
        for (const ReportBand& band : m_report.bands) {
            if (topPrints(band, first, rows))
                height += layoutBand(band, -1).height;
        }
        return height;
    }

    void startPage(bool first, bool rows)
    {
        PreparedPage next;
        next.number = int(m_out.pages.size()) + 1;
        // The page must be in the list before its top bands are laid out: [Page] reads the number
        // of the last page, and place() adds to it.
        m_out.pages.push_back(std::move(next));
        m_y = m_report.page.marginTop;
        m_limit = limitFor(first);
        // The top bands do not count as flow. A band that still does not fit below them is
        // therefore placed instead of starting one page after another.
        m_flowOnPage = false;
        m_pageFirstRow = -1;
        m_pageLastRow = -1;
        for (const ReportBand& band : m_report.bands) {
            if (!topPrints(band, first, rows))
                continue;
            const BandLayout layout = layoutBand(band, -1);
            place(layout, m_y);
            m_y += layout.height;
        }
    }

    // Adds the footer and the overlay to the last page. It must run exactly once per page, before
    // the next startPage(), which resets the row range the footer needs.
    void finishPage()
    {
        const bool first = m_out.pages.size() == 1;
        if (m_pageFooter && printsOn(*m_pageFooter, first)) {
            // Aggregates of the page footer add up the rows of its page.
            const int savedFirst = m_scopeFirst;
            const int savedLast = m_scopeLast;
            m_scopeFirst = m_pageFirstRow;
            // Without master rows on the page the first row is -1, and -2 as the last makes the
            // scope empty; -1 to -1 would visit a row that does not exist.
            m_scopeLast = m_pageFirstRow < 0 ? -2 : m_pageLastRow;
            // The flow limit already leaves out the footer's height, so the footer starts exactly
            // there, however little of the page is filled.
            place(layoutBand(*m_pageFooter, -1), m_limit);
            m_scopeFirst = savedFirst;
            m_scopeLast = savedLast;
        }
        // The overlay comes last in the page's item list and starts at the top margin, over the
        // other bands; it takes no room from the flow.
        if (const ReportBand* overlay = m_report.band(BandType::Overlay);
            overlay && printsOn(*overlay, first))
            place(layoutBand(*overlay, -1), m_report.page.marginTop);
    }

    // A group's header, rows and footer, one after another.
    double groupHeight(int first, int last)
    {
        // Only measures, nothing is placed. The scope is restored but the cursor is not: it ends
        // on `last`, and the caller has to set the row it wants next.
        const int savedFirst = m_scopeFirst;
        const int savedLast = m_scopeLast;
        m_scopeFirst = first;
        m_scopeLast = last;
        double height = 0;
        if (m_groupHeader) {
            setRow(first);
            height += layoutBand(*m_groupHeader, -1).height;
        }
        for (int row = first; row <= last; ++row) {
            // Each row is measured with its own values, since a long text can make one row taller
            // than the next.
            setRow(row);
            height += layoutBand(*m_master, row).height;
        }
        if (m_groupFooter) {
            setRow(last);
            height += layoutBand(*m_groupFooter, -1).height;
        }
        m_scopeFirst = savedFirst;
        m_scopeLast = savedLast;
        return height;
    }

    // What follows the last master row: the last group's footer, the master footer
    // and the summary.
    double tailHeight(int groupFirst, int groupLast)
    {
        double height = 0;
        // Expects the cursor on the last master row already. Only the group footer is measured
        // with the group's scope; the bands after it use the scope over all rows, just as they are
        // printed.
        if (m_groupFooter) {
            const int savedFirst = m_scopeFirst;
            const int savedLast = m_scopeLast;
            m_scopeFirst = groupFirst;
            m_scopeLast = groupLast;
            height += layoutBand(*m_groupFooter, -1).height;
            m_scopeFirst = savedFirst;
            m_scopeLast = savedLast;
        }
        for (const ReportBand& band : m_report.bands) {
            if (band.type == BandType::MasterFooter || band.type == BandType::ReportSummary)
                height += layoutBand(band, -1).height;
        }
        return height;
    }

    // keepTogether: what does not fit below what the page already holds, but would
    // fit on a page of its own, starts a new page.
    void keepWithPage(double height)
    {
        // With 200 used of a limit of 250, a group of 60 breaks if top margin, top bands and group
        // end within the limit of a following page. A group too tall for any page stays and is
        // split between its rows.
        if (m_flowOnPage && m_y + height > m_limit + kEpsilon &&
            m_report.page.marginTop + topHeight(false, true) + height <= limitFor(false) + kEpsilon) {
            finishPage();
            startPage(false, true);
        }
    }

    // A band of the flow moves to a new page when it does not fit (or asks for one);
    // one that does not fit even an empty page is placed all the same rather than
    // never. `rows`: master rows follow on the new page (it gets the column header).
    void placeFlow(const ReportBand& band, int row, bool rows, int scopeFirst = -1,
                   int scopeLast = -1)
    {
        // A negative `scopeFirst` keeps the current scope. A given one also has to cover the
        // second layout after a page break, so the old scope comes back only at the very end.
        const int savedFirst = m_scopeFirst;
        const int savedLast = m_scopeLast;
        if (scopeFirst >= 0) {
            m_scopeFirst = scopeFirst;
            m_scopeLast = scopeLast;
        }
        BandLayout layout = layoutBand(band, row);
        // Requiring flow on the page keeps startNewPage from leaving an empty page behind when the
        // band is first anyway.
        if (m_flowOnPage &&
            (band.startNewPage || m_y + layout.height > m_limit + kEpsilon)) {
            finishPage();
            startPage(false, rows);
            layout = layoutBand(band, row); // [Page] has changed
        }
        place(layout, m_y);
        m_y += layout.height;
        m_flowOnPage = true;
        // Recorded after any page break, so the row counts for the page it really stands on and
        // the page footer's totals agree with what is printed above them.
        if (row >= 0) {
            if (m_pageFirstRow < 0)
                m_pageFirstRow = row;
            m_pageLastRow = row;
        }
        m_scopeFirst = savedFirst;
        m_scopeLast = savedLast;
    }

    void place(const BandLayout& layout, double top)
    {
        const double left = m_report.page.marginLeft;
        // The items are copied before they are moved, so the layout itself keeps its positions
        // relative to the band.
        for (PreparedItem item : layout.items) {
            item.rect.translate(left, top);
            page().items.push_back(std::move(item));
        }
    }

    void fitText(PreparedItem& item, const QString& text)
    {
        // The text is fitted to the item's own copy of the object, so a changed height must be
        // stored there before this is called.
        const FittedText fitted = FitText(item.object, text);
        item.text = fitted.text;
        item.fontSize = fitted.pointSize;
        item.wrap = fitted.wrap;
    }

    // Evaluates and measures a band for the current row, scope and page without touching the page,
    // which is why the same band can be laid out for measuring and again for printing. `row` is
    // only noted on the items; values come from the cursor, so setRow() has to be called first.
    BandLayout layoutBand(const ReportBand& band, int row)
    {
        BandLayout out;
        std::vector<QString> texts; // resolved texts, for refitting stretched items
        std::vector<bool> grown;
        double bottom = band.height;
        for (size_t i = 0; i < band.objects.size(); ++i) {
            const ReportObject& object = band.objects[i];
            // Set before anything is evaluated, because warnings from showIf and the texts name
            // this object.
            m_where = ObjectLabel(band, int(i));
            if (!object.showIf.isEmpty() && !shows(object))
                continue;
            PreparedItem item;
            item.kind = object.kind;
            item.band = band.type;
            item.row = row;
            item.rect = QRectF(object.x, object.y, object.width, object.height);
            // A copy, so that growing changes this printing only and the template keeps its design
            // height.
            item.object = object;
            QString text;
            bool grew = false;
            if (object.kind == ObjectKind::Text) {
                text = evaluate(object.text, object);
                // In a shrinking band an empty object is left out altogether; its box would
                // otherwise hold the height up.
                if (band.canShrink && text.isEmpty())
                    continue;
                // Only horizontal, wrapping text can gain room from more height. Text that fits at
                // its own font size is left alone.
                if (band.canGrow && object.wordWrap && !object.vertical && !text.isEmpty() &&
                    !TextFits(object, text, object.fontSize, true)) {
                    const double needed = WrappedTextHeight(object, text, object.fontSize);
                    if (needed > object.height) {
                        item.object.height = needed;
                        item.rect.setHeight(needed);
                        grew = true;
                    }
                }
                fitText(item, text);
            } else if (object.kind == ObjectKind::Barcode) {
                item.text = evaluate(object.text, object);
                if (band.canShrink && item.text.isEmpty())
                    continue;
                item.image = EncodeQrCode(item.text, object.qrLevel);
                // An empty text has no code either, but that is ordinary missing data and no
                // reason to warn.
                if (!item.text.isEmpty() && item.image.isNull())
                    warn(QStringLiteral("内容太长，无法生成二维码（%1）").arg(m_where));
            } else if (object.kind == ObjectKind::Picture) {
                item.image = picture(object);
                // A picture with a frame or a fill still draws something without its image and
                // therefore keeps its place.
                if (band.canShrink && item.image.isNull() && object.frame == FrameNone &&
                    !object.fill.isValid())
                    continue;
            }
            if (grew)
                bottom = std::max(bottom, item.rect.bottom());
            // These lists run parallel to out.items. Skipped objects have to leave the loop before
            // this point, or the refitting below would pick the wrong text.
            texts.push_back(text);
            grown.push_back(grew);
            out.items.push_back(std::move(item));
        }
        double height = band.height;
        // In a band of 10, a text at 2 that needs 15 ends at 17. The extra 7 also goes to a frame
        // reaching from 0 to 10, which then ends at 17 as well.
        if (band.canGrow && bottom > band.height + kEpsilon) {
            // What reached the band's lower edge (cells and frames of a table row)
            // stretches with it.
            const double extra = bottom - band.height;
            for (size_t i = 0; i < out.items.size(); ++i) {
                PreparedItem& item = out.items[i];
                const ReportObject& o = item.object;
                const bool reaches = std::abs(o.y + o.height - band.height) < 0.01;
                // Texts, rectangles and vertical lines stretch; barcodes and pictures keep their
                // size.
                const bool stretches = o.kind == ObjectKind::Text || o.kind == ObjectKind::Rect ||
                                       (o.kind == ObjectKind::Line && o.width == 0 && o.height > 0);
                // Items that grew by themselves already have the height they need and must not get
                // the extra on top.
                if (grown[i] || !reaches || !stretches)
                    continue;
                item.object.height += extra;
                item.rect.setHeight(item.rect.height() + extra);
                // The box has become taller, so the text is fitted again; the earlier font size
                // and wrapping were chosen for the smaller one.
                if (o.kind == ObjectKind::Text)
                    fitText(item, texts[i]);
            }
            height = bottom;
        }
        // The band ends at its lowest remaining item, or takes no height when none is left.
        // Rectangles are normalized because a line may have a negative height, which would put its
        // bottom above its top.
        if (band.canShrink) {
            double lowest = 0;
            for (const PreparedItem& item : out.items)
                lowest = std::max(lowest, item.rect.normalized().bottom());
            height = std::min(height, lowest);
        }
        out.height = height;
        return out;
    }

    int findDataset(const QString& name) const { return findDatasetIn(m_datasets, name); }

    void warn(const QString& message)
    {
        // The same object is laid out for every row and often more than once, so repeats are
        // dropped.
        if (!m_out.warnings.contains(message))
            m_out.warnings << message;
    }

    // showIf: printed unless the expressions give empty text, or the condition
    // (a comparison, and, or, not) does not hold.
    bool shows(const ReportObject& object)
    {
        const std::vector<ExprPart> parts = ParseExpression(object.showIf);
        const bool single = parts.size() == 1 && parts.front().kind == ExprPart::Kind::Expression;
        if (single && parts.front().parsed->ok()) {
            // A false condition has to be caught as a value: formatted as text it would be 否,
            // which is not empty, and the object would print.
            const QVariant value = evaluatePart(parts.front());
            if (value.typeId() == QMetaType::Bool)
                return value.toBool();
        }
        return !evaluate(object.showIf, object).trimmed().isEmpty();
    }

    QVariant evaluatePart(const ExprPart& part)
    {
        bool broken = false;
        // The checks come before the evaluation, so a broken expression is never run; it warns and
        // prints as nothing.
        staticFaults(part, m_where, 0, 0, [&](const TemplateFault& fault) {
            warn(fault.text());
            broken = true;
        });
        if (broken)
            return {};
        return EvaluateExpression(part.parsed->root, *this);
    }

    QString evaluate(const QString& text, const ReportObject& object)
    {
        QString out;
        // An expression without a value adds nothing, and the literals around it still print.
        for (const ExprPart& part : ParseExpression(text)) {
            if (part.kind == ExprPart::Kind::Literal)
                out += part.text;
            else
                out += FormatReportValue(evaluatePart(part), object.numberFormat, object.dateFormat);
        }
        return out;
    }

    QImage picture(const ReportObject& object)
    {
        // A source wins over a file; the file is not used as a substitute when the field holds no
        // picture.
        if (!object.source.isEmpty()) {
            const std::vector<ExprPart> parts = ParseExpression(object.source);
            if (parts.size() != 1 || !parts.front().isField()) {
                warn(TemplateFault{TemplateFault::Kind::BadPictureSource, m_where, object.source}
                         .text());
                return {};
            }
            bool known = false;
            const ExprNode& node = parts.front().parsed->root;
            const QVariant value = field(node, &known);
            // Only binary values count as pictures. Anything else, or an empty one, leaves the
            // picture blank without a warning; bytes that cannot be decoded do warn.
            const QByteArray bytes =
                value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
            if (bytes.isEmpty())
                return {};
            QImage image = QImage::fromData(bytes);
            if (image.isNull())
                warn(QStringLiteral("图片无法识别：[%1]（%2）").arg(parts.front().text, m_where));
            return image;
        }
        if (!object.file.isEmpty())
            return fileImage(object.file);
        return {};
    }

    // Only files in the template's folder or below it; a template must not reach
    // anywhere else on the machine.
    QImage fileImage(const QString& name)
    {
        const QString path = pictureFilePath(m_options.templateFolder, name);
        if (path.isEmpty()) {
            warn(TemplateFault{TemplateFault::Kind::PictureOutside, m_where, name}.text());
            return {};
        }
        // Failed loads are kept as null images too, so a missing file is tried once per run rather
        // than once for every row.
        auto cached = m_files.constFind(path);
        if (cached != m_files.constEnd())
            return *cached;
        QImage image(path);
        if (image.isNull())
            warn(TemplateFault{TemplateFault::Kind::MissingPicture, m_where, name}.text());
        m_files.insert(path, image);
        return image;
    }

    const ReportTemplate& m_report;
    const std::vector<ReportDataset>& m_datasets;
    PrepareOptions m_options;
    // 0 during the first pass, when the number of pages is not known yet.
    int m_totalPages;
    // The current row of each dataset, in the order of m_datasets.
    std::vector<int> m_cursors;
    PreparedReport m_out;
    QHash<QString, QImage> m_files;
    QString m_where;
    // The band pointers lead into m_report and are null when the template has no such band.
    const ReportBand* m_master = nullptr;
    const ReportBand* m_groupHeader = nullptr;
    const ReportBand* m_groupFooter = nullptr;
    const ReportBand* m_pageFooter = nullptr;
    // -1 when the master band names no dataset, or one that was not found.
    int m_masterDataset = -1;
    int m_rows = 0;
    // The master rows aggregates run over: all, a group's, or a page's.
    int m_scopeFirst = 0;
    int m_scopeLast = -1;
    // The first and last master row placed on the current page, -1 while it has none; the page
    // footer's aggregates use them.
    int m_pageFirstRow = -1;
    int m_pageLastRow = -1;
    // Where the next flow band starts, measured from the top of the page.
    double m_y = 0;
    double m_limit = 0;
    bool m_flowOnPage = false;
    int m_line = 0;
};

bool usesTotalPages(const ReportTemplate& report)
{
    // Looks wherever expressions are evaluated to text: group conditions, object texts and showIf.
    // Picture sources need no look, as they must be a single field.
    for (const ReportBand& band : report.bands) {
        if (UsesTotalPages(band.condition))
            return true;
        for (const ReportObject& object : band.objects) {
            if (UsesTotalPages(object.text) || UsesTotalPages(object.showIf))
                return true;
        }
    }
    return false;
}

} // namespace

QString TemplateFault::text() const
{
    switch (kind) {
    case Kind::UnknownDataset:
        // A negative index means the band itself is at fault. Its dataset is a plain name and not
        // an expression, so it is shown without brackets.
        return index < 0 ? QStringLiteral("未知的数据集：%1（%2）").arg(name, object)
                         : QStringLiteral("未知的数据集：[%1]（%2）").arg(name, object);
    case Kind::UnknownField:
        return QStringLiteral("未知的字段：[%1]（%2）").arg(name, object);
    case Kind::UnknownReference:
        return QStringLiteral("无法识别的引用：[%1]（%2）").arg(name, object);
    case Kind::UnknownFunction:
        return QStringLiteral("未知的函数：%1（%2）").arg(name, object);
    case Kind::BadExpression:
        return QStringLiteral("表达式有误：[%1]（%2）：%3").arg(name, object, detail);
    case Kind::BadPictureSource:
        return QStringLiteral("图片来源应为一个字段，如 [s.Logo]：%1（%2）").arg(name, object);
    case Kind::PictureOutside:
        return QStringLiteral("图片文件须在模板目录中：%1（%2）").arg(name, object);
    case Kind::MissingPicture:
        return QStringLiteral("图片文件无法读取：%1（%2）").arg(name, object);
    }
    return {};
}

// The same faults as in text(), without the name of the object concerned.
QString TemplateFault::problem() const
{
    switch (kind) {
    case Kind::UnknownDataset:
        return index < 0 ? QStringLiteral("未知的数据集 %1").arg(name)
                         : QStringLiteral("未知的数据集 [%1]").arg(name);
    case Kind::UnknownField:
        return QStringLiteral("未知的字段 [%1]").arg(name);
    case Kind::UnknownReference:
        return QStringLiteral("无法识别的引用 [%1]").arg(name);
    case Kind::UnknownFunction:
        return QStringLiteral("未知的函数 %1").arg(name);
    case Kind::BadExpression:
        return QStringLiteral("表达式有误 [%1]：%2").arg(name, detail);
    case Kind::BadPictureSource:
        return QStringLiteral("图片来源不是一个字段：%1").arg(name);
    case Kind::PictureOutside:
        return QStringLiteral("图片文件不在模板目录中：%1").arg(name);
    case Kind::MissingPicture:
        return QStringLiteral("图片文件不存在或无法读取：%1").arg(name);
    }
    return {};
}

QString ObjectLabel(const ReportBand& band, int index)
{
    // `index` must be valid for the band. Unnamed objects are counted from 1, so index 0 reads as
    // the first object.
    const QString& name = band.objects[size_t(index)].name;
    return name.isEmpty()
               ? QStringLiteral("%1 带区第 %2 个对象").arg(BandTypeName(band.type)).arg(index + 1)
               : name;
}

std::vector<TemplateFault> CheckTemplate(const ReportTemplate& report,
                                         const std::vector<ReportDataset>& datasets,
                                         const QString& templateFolder)
{
    std::vector<TemplateFault> faults;
    auto add = [&faults](TemplateFault fault) {
        // A field used twice in one object is reported once; the fault's own comparison decides
        // what counts as equal.
        if (std::find(faults.begin(), faults.end(), fault) == faults.end())
            faults.push_back(std::move(fault));
    };
    using Kind = TemplateFault::Kind;
    auto checkExpression = [&](const QString& text, const QString& where, int b, int i) {
        for (const ExprPart& part : ParseExpression(text)) {
            if (part.kind != ExprPart::Kind::Expression)
                continue;
            staticFaults(part, where, b, i, add);
            if (!part.parsed->ok())
                continue;
            VisitExpression(part.parsed->root, [&](const ExprNode& node) {
                if (node.kind != ExprNode::Kind::Field)
                    return;
                // The field is looked up only in a dataset that exists, so one reference gives one
                // fault, not two.
                const int dataset = findDatasetIn(datasets, node.dataset);
                if (dataset < 0)
                    add({Kind::UnknownDataset, where, fieldText(node), b, i});
                else if (datasets[size_t(dataset)].fieldIndex(node.name) < 0)
                    add({Kind::UnknownField, where, fieldText(node), b, i});
            });
        }
    };
    // Every object is checked, even one whose showIf would keep it from printing. The band and
    // object indexes go into the fault, with -1 for the band itself.
    for (int b = 0; b < int(report.bands.size()); ++b) {
        const ReportBand& band = report.bands[size_t(b)];
        const QString bandLabel = BandTypeName(band.type) + QStringLiteral(" 带区");
        if (band.type == BandType::MasterData && !band.dataset.isEmpty() &&
            findDatasetIn(datasets, band.dataset) < 0)
            add({Kind::UnknownDataset, bandLabel, band.dataset, b, -1});
        if (band.type == BandType::GroupHeader)
            checkExpression(band.condition, bandLabel, b, -1);
        for (int i = 0; i < int(band.objects.size()); ++i) {
            const ReportObject& object = band.objects[size_t(i)];
            const QString where = ObjectLabel(band, i);
            if (object.kind == ObjectKind::Text || object.kind == ObjectKind::Barcode)
                checkExpression(object.text, where, b, i);
            checkExpression(object.showIf, where, b, i);
            if (object.kind != ObjectKind::Picture)
                continue;
            // The same precedence as in printing: with a source given, the file is not looked at.
            if (!object.source.isEmpty()) {
                const std::vector<ExprPart> parts = ParseExpression(object.source);
                if (parts.size() != 1 || !parts.front().isField())
                    add({Kind::BadPictureSource, where, object.source, b, i});
                else
                    checkExpression(object.source, where, b, i);
            } else if (!object.file.isEmpty()) {
                const QString path = pictureFilePath(templateFolder, object.file);
                // Without a template folder there is nothing to resolve the name against, so no
                // fault is raised.
                if (templateFolder.isEmpty())
                    continue;
                // Asking the reader whether it recognises the file spares decoding the whole
                // picture just for a check.
                if (path.isEmpty())
                    add({Kind::PictureOutside, where, object.file, b, i});
                else if (!QImageReader(path).canRead())
                    add({Kind::MissingPicture, where, object.file, b, i});
            }
        }
    }
    return faults;
}

std::vector<const PreparedItem*> PreparedReport::itemsNamed(const QString& objectName) const
{
    // One entry for each time the object was printed, in page order, matched with regard to case.
    // The pointers lead into this report's pages and end with them.
    std::vector<const PreparedItem*> found;
    for (const PreparedPage& p : pages) {
        for (const PreparedItem& item : p.items) {
            if (item.object.name == objectName)
                found.push_back(&item);
        }
    }
    return found;
}

PreparedReport PrepareReport(const ReportTemplate& report,
                             const std::vector<ReportDataset>& datasets,
                             const PrepareOptions& options)
{
    // Both passes must use the same moment, so the time is settled here and not left to each
    // Preparer.
    PrepareOptions fixed = options;
    if (!fixed.now.isValid())
        fixed.now = AppClock().now();
    // This pass prints the total as 0. When a second one follows, its result replaces this one
    // completely, warnings included.
    PreparedReport prepared = Preparer(report, datasets, fixed, 0).run();
    // Band heights do not depend on texts, so the first pass already knows the
    // page count; only templates that print it need the second.
    if (usesTotalPages(report))
        prepared = Preparer(report, datasets, fixed, int(prepared.pages.size())).run();
    return prepared;
}
