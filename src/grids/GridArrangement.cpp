/*
 * Works out which records are shown, in what order and in which nested groups. sortRecords orders
 * all records by the grouping keys and then the sort keys; build filters that order and cuts it
 * into groups, which are ranges of positions in m_order. Single records can then be appended or
 * replaced without a new build. The map from record to position is made on the first positionOf
 * call and kept up to date from then on.
 */
#include "grids/GridArrangement.h"

#include "grids/GridColumnValues.h"

#include <algorithm>
#include <numeric>

std::vector<int> GridArrangement::sortRecords(int recordCount,
                                              const std::vector<GridGroupKey>& groups,
                                              const std::vector<GridSortKey>& keys,
                                              const std::vector<int>& base)
{
    std::vector<int> order(recordCount);
    // A base of any other size, such as an empty one, is ignored and records start in number
    // order. The starting order decides how ties come out.
    if (int(base.size()) == recordCount)
        order = base;
    else
        std::iota(order.begin(), order.end(), 0);
    struct Key
    {
        const quint32* cells;
        const quint32* ranks;
        bool descending;
    };
    std::vector<Key> all;
    auto add = [&all](const GridColumnValues* values, bool descending) {
        if (!values->isValid())
            return;
        all.push_back(
            {values->rows()->cellIds(values->field()), values->ranks().data(), descending});
    };
    // Grouping keys go first so that records of one group end up next to each other, as build
    // needs.
    for (const GridGroupKey& g : groups)
        add(g.values, g.descending);
    for (const GridSortKey& k : keys)
        add(k.values, k.descending);
    if (all.empty())
        return order;

    if (all.size() == 1) {
        // One key: sort rank-value pairs, which touches memory far less.
        const Key& k = all.front();
        std::vector<quint64> packed(recordCount);
        for (int i = 0; i < recordCount; ++i) {
            // Cells hold ids that index the ranks, so comparing two values is comparing two
            // integers.
            quint64 rank = k.ranks[k.cells[order[i]]];
            if (k.descending)
                rank = 0xffffffffULL - rank;
            // The low half is the place in the starting order, not the record number. It makes
            // every pair distinct, so equal ranks keep their starting order although std::sort is
            // not stable; flipping just the rank keeps that true for descending keys.
            packed[i] = (rank << 32) | quint32(i);
        }
        std::sort(packed.begin(), packed.end());
        std::vector<int> sorted(recordCount);
        for (int i = 0; i < recordCount; ++i)
            sorted[i] = order[packed[i] & 0xffffffffULL];
        return sorted;
    }
    std::stable_sort(order.begin(), order.end(), [&all](int a, int b) {
        for (const Key& k : all) {
            const quint32 x = k.ranks[k.cells[a]];
            const quint32 y = k.ranks[k.cells[b]];
            if (x != y)
                return k.descending ? y < x : x < y;
        }
        return false;
    });
    return order;
}

void GridArrangement::clear()
{
    m_order.clear();
    m_groups.clear();
    m_leaves.clear();
    m_topCount = 0;
    m_positions.clear();
}

// `sorted` must come from sortRecords with the same groups: a group is a run of equal ranks, so
// equal values lying apart would give two groups. An empty `pass` or `removed` excludes nothing.
void GridArrangement::build(const std::vector<int>& sorted, const std::vector<quint8>& pass,
                            const std::vector<quint8>& removed,
                            const std::vector<GridGroupKey>& groups)
{
    clear();
    m_order.reserve(sorted.size());
    for (const int r : sorted) {
        if ((pass.empty() || pass[r]) && (removed.empty() || !removed[r]))
            m_order.push_back(r);
    }
    std::vector<GridGroupKey> keys;
    for (const GridGroupKey& g : groups) {
        if (g.values->isValid())
            keys.push_back(g);
    }
    if (keys.empty() || m_order.empty())
        return;

    // Breadth first: the children of one parent are created together, so they
    // are contiguous in m_groups.
    struct Pending
    {
        int parent;
        int first;
        int count;
    };
    std::vector<Pending> level{{-1, 0, int(m_order.size())}};
    for (size_t depth = 0; depth < keys.size(); ++depth) {
        const GridGroupKey& key = keys[depth];
        const quint32* cells = key.values->rows()->cellIds(key.values->field());
        const std::vector<quint32>& ranks = key.values->ranks();
        std::vector<Pending> next;
        for (const Pending& p : level) {
            const int firstChild = int(m_groups.size());
            int start = p.first;
            const int end = p.first + p.count;
            // Each run of equal ranks within the parent's range becomes one group. Ranks 1, 1, 2,
            // 2, 2 from position 0 give the ranges (0, 2) and (2, 3), as first and count.
            while (start < end) {
                const quint32 rank = ranks[cells[m_order[start]]];
                int stop = start + 1;
                while (stop < end && ranks[cells[m_order[stop]]] == rank)
                    ++stop;
                GridGroup g;
                g.parent = p.parent;
                g.level = int(depth);
                g.column = key.column;
                g.record = m_order[start];
                g.first = start;
                g.count = stop - start;
                m_groups.push_back(g);
                start = stop;
            }
            const int children = int(m_groups.size()) - firstChild;
            if (p.parent >= 0) {
                m_groups[p.parent].firstChild = firstChild;
                m_groups[p.parent].childCount = children;
            } else {
                m_topCount = children;
            }
            for (int i = firstChild; i < firstChild + children; ++i)
                next.push_back({i, m_groups[i].first, m_groups[i].count});
        }
        level.swap(next);
    }
    // After the last key, `level` holds the innermost groups in order of their first position,
    // which leafGroupAt's binary search relies on.
    for (const Pending& p : level)
        m_leaves.push_back(p.parent);
}

// Adds records first to end - 1 after those shown, with no filtering, sorting or change to the
// groups. An empty position map is left for positionOf to build.
void GridArrangement::appendRecords(int first, int end)
{
    for (int r = first; r < end; ++r) {
        if (!m_positions.empty()) {
            if (r >= int(m_positions.size()))
                m_positions.resize(size_t(r) + 1, -1);
            m_positions[r] = int(m_order.size());
        }
        m_order.push_back(r);
    }
}

// Order and groups are left as they are, so the new record must belong at this position.
void GridArrangement::replaceRecord(int position, int record)
{
    const int old = m_order[position];
    m_order[position] = record;
    if (!m_positions.empty()) {
        if (record >= int(m_positions.size()))
            m_positions.resize(size_t(record) + 1, -1);
        m_positions[old] = -1;
        m_positions[record] = position;
    }
    // Nested groups can start at the same record, so the search goes on after a match.
    for (GridGroup& g : m_groups) {
        if (g.record == old)
            g.record = record;
    }
}

int GridArrangement::positionOf(int record) const
{
    // Gives -1 for a record that is not shown. The map is indexed by record number, hence sized by
    // the highest one shown.
    if (record < 0)
        return -1;
    if (m_positions.empty() && !m_order.empty()) {
        const int maxRecord = *std::max_element(m_order.begin(), m_order.end());
        m_positions.assign(maxRecord + 1, -1);
        for (int i = 0; i < int(m_order.size()); ++i)
            m_positions[m_order[i]] = i;
    }
    return record < int(m_positions.size()) ? m_positions[record] : -1;
}

int GridArrangement::leafGroupAt(int position) const
{
    if (m_leaves.empty())
        return -1;
    // Finds the first leaf starting after the position and steps back one: with leaves starting at
    // 0 and 2, position 1 falls in the first.
    auto it = std::upper_bound(m_leaves.begin(), m_leaves.end(), position,
                               [this](int pos, int g) { return pos < m_groups[g].first; });
    return it == m_leaves.begin() ? -1 : *(it - 1);
}

// The group's place among its siblings. Top groups are created first, so their index is already
// that place; children are contiguous from firstChild.
int GridArrangement::groupRow(int index) const
{
    const int parent = m_groups[index].parent;
    return parent < 0 ? index : index - m_groups[parent].firstChild;
}
