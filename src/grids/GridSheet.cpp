/*
 * Turns the grid's arrangement of groups and records into a flat run of sheet rows by walking it
 * with a cursor. The constructor flattens the group tree into a list of items, walks once to count
 * the rows and find the widest, and rewinds. Reading a row moves the cursor forward to it, copies
 * the cells and steps past it, so reading in ascending order costs one step a row.
 */
#include "grids/GridSheet.h"

#include "grids/DataGridView.h"

#include <algorithm>

namespace {

QVariant sheetValue(const QVariant& value)
{
    // A picture or other blob has no place in a sheet cell.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(二进制数据)");
    return value;
}

// Goes depth first. Say group 0 has children 2 and 3, which have none: the items become 0, 2, ~2 =
// -3, 3, ~3 = -4. The complement serves here because a minus sign could not tell group 0's records
// from its own row.
void addGroupItems(const GridArrangement& a, int group, std::vector<int>& items)
{
    const GridGroup& g = a.group(group);
    items.push_back(group);
    if (g.childCount > 0) {
        for (int child = g.firstChild; child < g.firstChild + g.childCount; ++child)
            addGroupItems(a, child, items);
        return;
    }
    items.push_back(~group);
}

} // namespace

GridSheetSource::GridSheetSource(const DataGridView& view)
    : m_view(view), m_detail(view.detailView()), m_columns(view.visibleColumns())
{
    for (const int c : std::as_const(m_columns))
        m_captions << view.caption(c);
    if (m_detail) {
        m_detailColumns = m_detail->visibleColumns();
        m_detailCaptions << QVariant();
        for (const int c : std::as_const(m_detailColumns))
            m_detailCaptions << m_detail->caption(c);
    }
    const GridArrangement& a = view.arrangement();
    if (a.isGrouped()) {
        for (int g = 0; g < a.topGroupCount(); ++g)
            addGroupItems(a, g, m_items);
    }

    // One walk without values gives the size of the sheet.
    m_columnCount = m_captions.size();
    for (rewind(); !atEnd(); step()) {
        const qsizetype width = m_sub < 0    ? 1
                                : m_sub == 0 ? m_columns.size()
                                             : m_detailCaptions.size();
        m_columnCount = std::max(m_columnCount, width);
    }
    // Each step counted one row, so at the end of the walk m_at is the number of rows.
    m_rowCount = m_at;
    rewind();
}

size_t GridSheetSource::itemCount() const
{
    // Not grouped: one item, all records.
    return m_view.arrangement().isGrouped() ? m_items.size() : 1;
}

void GridSheetSource::rewind()
{
    m_at = 0;
    m_item = 0;
    enterItem();
}

void GridSheetSource::enterItem()
{
    const GridArrangement& a = m_view.arrangement();
    // An item without records, such as an empty innermost group or an empty ungrouped view, is
    // passed over. When none is left m_item equals itemCount(), which is what atEnd() tests.
    for (; m_item < itemCount(); ++m_item) {
        if (a.isGrouped()) {
            const int item = m_items[m_item];
            if (item >= 0) {
                m_sub = -1;
                return;
            }
            const GridGroup& g = a.group(~item);
            m_position = g.first;
            m_end = g.first + g.count;
        } else {
            m_position = 0;
            m_end = a.size();
        }
        if (m_position < m_end) {
            m_sub = 0;
            m_details = m_detail ? m_view.detailCount(a.record(m_position)) : 0;
            return;
        }
    }
}

void GridSheetSource::nextRecord()
{
    if (++m_position < m_end) {
        m_sub = 0;
        m_details = m_detail ? m_view.detailCount(m_view.arrangement().record(m_position)) : 0;
        return;
    }
    ++m_item;
    enterItem();
}

// With 3 detail records m_sub runs 0, 1, 2, 3, 4 and then the next record is due; with none it
// goes on straight from 0, so no detail caption row appears.
void GridSheetSource::step()
{
    ++m_at;
    if (m_sub < 0) {
        ++m_item;
        enterItem();
    } else if (m_details > 0 && m_sub < m_details + 1) {
        ++m_sub;
    } else {
        nextRecord();
    }
}

// An index behind the cursor restarts the walk from the top, so reading backwards walks all
// earlier rows again each time. An index outside the rows leaves cells empty.
void GridSheetSource::row(qsizetype index, QVector<QVariant>& cells)
{
    if (index < m_at)
        rewind();
    while (m_at < index && !atEnd())
        step();
    cells.clear();
    if (atEnd() || m_at != index)
        return;
    if (m_sub < 0) {
        cells.append(m_view.groupText(m_items[m_item]));
    } else {
        const int record = m_view.arrangement().record(m_position);
        if (m_sub == 0) {
            cells.reserve(m_columns.size());
            for (const int c : std::as_const(m_columns))
                cells.append(sheetValue(m_view.cellValue(record, c)));
        } else if (m_sub == 1) {
            cells = m_detailCaptions;
        } else {
            const int d = m_view.detailRecord(record, m_sub - 2);
            cells.reserve(m_detailCaptions.size());
            cells.append(QVariant());
            for (const int c : std::as_const(m_detailColumns))
                cells.append(sheetValue(m_detail->cellValue(d, c)));
        }
    }
    step();
}

SheetTable GridSheetTable(const DataGridView& view)
{
    GridSheetSource source(view);
    SheetTable table;
    table.captions = source.captions();
    table.rows.resize(source.rowCount());
    for (qsizetype r = 0; r < source.rowCount(); ++r)
        source.row(r, table.rows[r]);
    return table;
}
