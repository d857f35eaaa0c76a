#include "grids/GridSheet.h"

#include "grids/DataGridView.h"

namespace {

QVariant sheetValue(const QVariant& value)
{
    // A picture or other blob has no place in a sheet cell.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(二进制数据)");
    return value;
}

void addRecord(const DataGridView& view, const QList<int>& columns, int record, SheetTable& table)
{
    QVector<QVariant> row;
    row.reserve(columns.size());
    for (const int c : columns)
        row << sheetValue(view.cellValue(record, c));
    table.rows << row;

    const DataGridView* detail = view.detailView();
    const int details = view.detailCount(record);
    if (!detail || details == 0)
        return;
    const QList<int> detailColumns = detail->visibleColumns();
    QVector<QVariant> captions{QVariant()};
    for (const int c : detailColumns)
        captions << detail->caption(c);
    table.rows << captions;
    for (int i = 0; i < details; ++i) {
        const int d = view.detailRecord(record, i);
        QVector<QVariant> line{QVariant()};
        for (const int c : detailColumns)
            line << sheetValue(detail->cellValue(d, c));
        table.rows << line;
    }
}

void addGroup(const DataGridView& view, const QList<int>& columns, int group, SheetTable& table)
{
    const GridArrangement& a = view.arrangement();
    const GridGroup& g = a.group(group);
    table.rows << QVector<QVariant>{view.groupText(group)};
    if (g.childCount > 0) {
        for (int child = g.firstChild; child < g.firstChild + g.childCount; ++child)
            addGroup(view, columns, child, table);
        return;
    }
    for (int p = g.first; p < g.first + g.count; ++p)
        addRecord(view, columns, a.record(p), table);
}

} // namespace

SheetTable GridSheetTable(const DataGridView& view)
{
    SheetTable table;
    const QList<int> columns = view.visibleColumns();
    for (const int c : columns)
        table.captions << view.caption(c);
    const GridArrangement& a = view.arrangement();
    table.rows.reserve(a.size());
    if (a.isGrouped()) {
        for (int g = 0; g < a.topGroupCount(); ++g)
            addGroup(view, columns, g, table);
    } else {
        for (int p = 0; p < a.size(); ++p)
            addRecord(view, columns, a.record(p), table);
    }
    return table;
}
