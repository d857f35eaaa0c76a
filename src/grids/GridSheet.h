#pragma once

#include "grids/SheetWriter.h"

#include <vector>

class DataGridView;

// Everything a view shows, as rows for a spreadsheet: the captions of the
// visible columns in display order, then the rows as the grid shows them with
// every group and record expanded. A group row carries its text in the first
// cell; below a record with detail records come a row of the detail captions and
// the detail records, both shifted one cell to the right. Values keep their
// type: numbers stay numbers, texts stay texts.
//
// The rows are read from the view as they are asked for, so the view must not
// change while the source is in use.
class GridSheetSource : public SheetRowSource
{
public:
    explicit GridSheetSource(const DataGridView& view);

    QStringList captions() const override { return m_captions; }
    qsizetype rowCount() const override { return m_rowCount; }
    qsizetype columnCount() const override { return m_columnCount; }
    void row(qsizetype index, QVector<QVariant>& cells) override;

private:
    void rewind();
    void step();
    void enterItem();
    void nextRecord();
    bool atEnd() const { return m_item >= itemCount(); }
    size_t itemCount() const;

    const DataGridView& m_view;
    const DataGridView* m_detail = nullptr;
    QList<int> m_columns;
    QList<int> m_detailColumns;
    QStringList m_captions;
    QVector<QVariant> m_detailCaptions;
    // Grouped: the groups in the order their rows appear; a group shows as its
    // own row (index >= 0) and, for an innermost group, as its records (~index).
    std::vector<int> m_items;
    qsizetype m_rowCount = 0;
    qsizetype m_columnCount = 0;

    // Where the walk stands: the row m_at, in item m_item, at arrangement
    // position m_position; m_sub is -1 on a group row, 0 on a record, 1 on its
    // detail caption row and 2 + i on its detail record i.
    qsizetype m_at = 0;
    size_t m_item = 0;
    int m_position = 0;
    int m_end = 0;
    int m_sub = 0;
    int m_details = 0;
};

// The same rows as one table in memory.
SheetTable GridSheetTable(const DataGridView& view);
