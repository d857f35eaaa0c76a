#pragma once

#include <QtGlobal>

#include <vector>

class GridColumnValues;

// One group row: the records below it are positions [first, first + count) of the
// arrangement's order; its sub-groups, if any, are groups [firstChild,
// firstChild + childCount).
struct GridGroup
{
    int parent = -1;
    int level = 0;
    int column = -1; // the view column grouped by
    int record = -1; // a record of the group, for its value
    int first = 0;
    int count = 0;
    int firstChild = -1;
    int childCount = 0;
};

struct GridGroupKey
{
    const GridColumnValues* values;
    int column;
    bool descending;
};

struct GridSortKey
{
    const GridColumnValues* values;
    bool descending;
};

// The records a view shows and in what order: filtered, sorted and cut into
// groups. Plain data; DataGridView keeps it up to date.
class GridArrangement
{
public:
    // All records in display order, before filtering. Grouping columns sort first;
    // records that tie keep their order in `base` (empty: by record number).
    static std::vector<int> sortRecords(int recordCount, const std::vector<GridGroupKey>& groups,
                                        const std::vector<GridSortKey>& keys,
                                        const std::vector<int>& base = {});

    // Keeps the records of `sorted` that pass (an empty `pass` passes all, a
    // removed record never does) and builds the groups over them.
    void build(const std::vector<int>& sorted, const std::vector<quint8>& pass,
               const std::vector<quint8>& removed, const std::vector<GridGroupKey>& groups);
    void clear();
    // Records [first, end) shown after the others, as they come: for an
    // arrangement without groups whose records all pass.
    void appendRecords(int first, int end);
    // The record at `position` is now `record` (an edited copy of it), in the
    // same place and group.
    void replaceRecord(int position, int record);

    const std::vector<int>& order() const { return m_order; }
    int size() const { return int(m_order.size()); }
    int record(int position) const { return m_order[position]; }
    // Position of a record, or -1 when it is not shown.
    int positionOf(int record) const;

    bool isGrouped() const { return !m_groups.empty(); }
    const std::vector<GridGroup>& groups() const { return m_groups; }
    const GridGroup& group(int index) const { return m_groups[index]; }
    int topGroupCount() const { return m_topCount; }
    // The innermost group holding the record at `position`.
    int leafGroupAt(int position) const;
    // Row of a group among its parent's children.
    int groupRow(int index) const;

private:
    std::vector<int> m_order;
    std::vector<GridGroup> m_groups;
    std::vector<int> m_leaves; // innermost groups, in position order
    int m_topCount = 0;
    mutable std::vector<int> m_positions; // per record, built on first use
};
