/*
 * Keeps a grid's columns and records and works out which records show, and in what order. A change
 * of rows, sorting, grouping or find text calls announce, alters the state and hands rearrange
 * flags for what changed; that sorts, searches, builds the arrangement, sums the columns and emits
 * rearranged. Between beginUpdate and endUpdate the flags only gather in m_pending. Rows come
 * whole through setRows, or in pages through beginLoad, rowsLoaded and endLoad. Record numbers
 * index the rows: an edited record is appended under a new number and the old one is marked in
 * m_removed.
 */
#include "grids/DataGridView.h"

#include "grids/DisplayFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

// The value that links a detail record to its master record.
struct LinkKey
{
    int kind = 0; // 0 null (links nothing), 1 number, 2 text
    double number = 0;
    QStringView text;
};

// Integers and reals share one kind, so a master key stored as integer 7 finds detail lines
// holding 7.0. The text is only a view, so the rows must outlive the key.
LinkKey linkKey(const DbRows* rows, int field, int record)
{
    if (!rows || field < 0)
        return {};
    const quint32 id = rows->cellId(record, field);
    switch (rows->kind(field, id)) {
    case DbRows::Kind::Integer:
        return {1, double(rows->integer(field, id)), {}};
    case DbRows::Kind::Float:
        return {1, rows->real(field, id), {}};
    case DbRows::Kind::Text:
        return {2, 0, rows->text(field, id)};
    default:
        return {};
    }
}

// Orders by kind first: nulls, then numbers, then texts, so the number 10 comes before the text
// "9". Sorting the detail records and searching them must both use this order.
int compareKeys(const LinkKey& a, const LinkKey& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == 1)
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    if (a.kind == 2)
        return a.text.compare(b.text);
    return 0;
}

} // namespace

DataGridView::DataGridView(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

DataGridView::~DataGridView()
{
    // Both sides forget each other here, before QObject emits destroyed, so the master's handler
    // for that signal no longer finds a pointer to a view half taken down.
    if (m_detail)
        m_detail->m_master = nullptr;
    if (m_master)
        m_master->m_detail = nullptr;
}

int DataGridView::addColumn(const QString& field, const QString& caption, int width)
{
    announceColumns();
    DataGridColumn c;
    c.field = field;
    c.caption = caption;
    c.width = std::max(0, width);
    m_columns.append(c);
    m_order.append(int(m_columns.size()) - 1);
    // m_values runs parallel to m_columns, one entry for each column index; -1 marks a field the
    // rows do not have.
    m_values.emplace_back(m_rows, m_rows ? m_rows->fieldIndex(field) : -1, QString());
    // Growing m_values can move its entries, and the finder was last given pointers to them.
    m_finder.reset();
    rearrange(Filter);
    notifyColumns();
    return int(m_columns.size()) - 1;
}

int DataGridView::columnIndex(const QString& field) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataGridView::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount())
        return;
    width = std::clamp(width, 0, 10000);
    if (m_columns[column].width == width)
        return;
    m_columns[column].width = width;
    notifyColumns();
}

void DataGridView::setColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= columnCount() || m_columns[column].visible == visible)
        return;
    // The find text is looked for in visible columns only, so showing or hiding one can change the
    // hits. Without a find text the records stay as they are and columnsChanged is enough.
    const bool searching = !findNeedle().isEmpty();
    if (searching)
        announce();
    m_columns[column].visible = visible;
    if (searching)
        rearrange(Filter);
    notifyColumns();
}

void DataGridView::setColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0 || column >= columnCount())
        return;
    m_columns[column].alignment = alignment;
    notifyColumns();
}

void DataGridView::setDisplayFormat(int column, const QString& format)
{
    if (column < 0 || column >= columnCount() || m_columns[column].displayFormat == format)
        return;
    announce();
    m_columns[column].displayFormat = format;
    // The values object is replaced under the same field. Sorting and finding both read it, so
    // both are done again.
    m_values[column] = GridColumnValues(m_rows, m_values[column].field(), format);
    m_finder.reset();
    rearrange(Sort | Filter);
    notifyColumns();
}

void DataGridView::setSummary(int column, SummaryKind kind, const QString& format)
{
    if (column < 0 || column >= columnCount())
        return;
    m_columns[column].summary = kind;
    m_columns[column].summaryFormat = format;
    recomputeSummaries();
    notifyColumns();
}

void DataGridView::setColumnOrder(const QList<int>& order)
{
    // Unknown or repeated entries are dropped; columns left out keep their
    // designed place among the others.
    QList<int> result;
    std::vector<bool> seen(m_columns.size(), false);
    for (const int c : order) {
        if (c >= 0 && c < columnCount() && !seen[c]) {
            seen[c] = true;
            result.append(c);
        }
    }
    // With four columns and the order {2, 0}, column 1 goes in at place 1 and column 3 at the end,
    // giving {2, 1, 0, 3}.
    for (int c = 0; c < columnCount(); ++c) {
        if (!seen[c])
            result.insert(std::min<qsizetype>(c, result.size()), c);
    }
    if (result == m_order)
        return;
    m_order = result;
    notifyColumns();
}

QList<int> DataGridView::visibleColumns() const
{
    QList<int> list;
    for (const int c : m_order) {
        if (m_columns[c].visible)
            list.append(c);
    }
    return list;
}

QString DataGridView::caption(int column) const
{
    return column >= 0 && column < columnCount() ? m_columns[column].caption : QString();
}

void DataGridView::setCaption(int column, const QString& caption)
{
    if (column < 0 || column >= columnCount() || m_columns[column].caption == caption)
        return;
    m_columns[column].caption = caption;
    notifyColumns();
}

void DataGridView::setRowHeight(int height)
{
    m_rowHeight = std::clamp(height, 12, 400);
    notifyColumns();
}

void DataGridView::setHeaderHeight(int height)
{
    m_headerHeight = std::clamp(height, 12, 400);
    notifyColumns();
}

void DataGridView::setFindHint(const QString& hint)
{
    m_findHint = hint;
    notifyColumns();
}

// During an update the signal is only noted; endUpdate sends it once, however many columns
// changed.
void DataGridView::notifyColumns()
{
    if (m_updateDepth == 0)
        emit columnsChanged();
    else
        m_columnsPending = true;
}

void DataGridView::announceColumns()
{
    // A new column changes the model's shape, which needs a reset.
    announce();
}

// Emits aboutToRearrange at most once until rearrange clears the mark, so each one is answered by
// one rearranged. Listeners must hear it while the old arrangement still stands, so callers
// announce before anything that alters it.
void DataGridView::announce()
{
    if (m_announced)
        return;
    m_announced = true;
    emit aboutToRearrange();
}

void DataGridView::beginUpdate()
{
    ++m_updateDepth;
}

void DataGridView::endUpdate()
{
    // An endUpdate without its beginUpdate is ignored, and nested updates wait for the outermost
    // end.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // An announcement alone is reason enough: listeners were told of a rearrangement and wait for
    // rearranged.
    if (m_announced || m_pending)
        rearrange(0);
    if (m_columnsPending) {
        m_columnsPending = false;
        emit columnsChanged();
    }
}

void DataGridView::setRows(std::shared_ptr<const DbRows> rows)
{
    // New rows end a load in progress. The flag falls before the signal, so a listener already
    // sees the view as no longer loading.
    if (m_loading) {
        m_loading = false;
        m_loadSummaries.clear();
        emit loadAbandoned();
    }
    announce();
    // The key has to be read while the old rows are still there. One already waiting is kept:
    // after beginLoad there are no rows to read it from, and a null key would take its place.
    if (m_refocusKey.isNull())
        m_refocusKey = focusedKey();
    m_rows = std::move(rows);
    // At once, not when the update ends: the column values share the rows, and
    // old rows should be freed as soon as nothing shows them.
    rebuildColumnValues();
    m_finder.reset();
    rearrange(Data);
}

// Empties the view and waits for pages from rowsLoaded, until endLoad is called or setRows
// abandons the load.
void DataGridView::beginLoad()
{
    announce();
    if (m_refocusKey.isNull())
        m_refocusKey = focusedKey();
    // Must be set before rearrange, which gives up m_refocusKey when the record is not found,
    // unless a load is running.
    m_loading = true;
    m_loadSummaries.clear();
    m_rows = nullptr;
    rebuildColumnValues();
    m_finder.reset();
    rearrange(Data);
}

void DataGridView::setLoadSummaries(const std::vector<QVariant>& summaries)
{
    if (!m_loading)
        return;
    // Indexed by column. An invalid entry leaves that column to be worked out from the rows held
    // so far.
    m_loadSummaries = summaries;
    recomputeSummaries();
    emit summariesChanged();
}

// The first page brings a new rows object, which is taken in whole; later calls pass the same
// object, grown meanwhile. If new records cannot simply be added at the end, they wait until the
// rows have doubled: after an arrangement of 1000 records the next comes at 2000 or more, and what
// is left over is taken in by endLoad.
void DataGridView::rowsLoaded(std::shared_ptr<const DbRows> rows)
{
    if (!m_loading || !rows)
        return;
    if (rows != m_rows) {
        announce();
        m_rows = std::move(rows);
        rebuildColumnValues();
        m_finder.reset();
        rearrange(Data);
        return;
    }
    const int before = m_arrangedRecords;
    const int after = recordCount();
    if (after <= before)
        return;
    // Done on every page, even when the arrangement waits, so that the column values keep up with
    // the rows.
    for (GridColumnValues& values : m_values)
        values.rowsAppended();
    // An empty m_removed means nothing was removed; otherwise it holds one mark per record and
    // must grow with the rows.
    if (!m_removed.empty())
        m_removed.resize(size_t(after), 0);
    // Holds only if the new records are sure to belong at the end. A sort, a group or a find text
    // could place them elsewhere or drop them, and an open announcement must be answered by a
    // rearrangement instead.
    const bool inOrder = m_sortKeys.isEmpty() && m_groupColumns.isEmpty() &&
                         findNeedle().isEmpty() && !m_detail && m_updateDepth == 0 &&
                         !m_announced && int(m_sorted.size()) == before;
    if (inOrder) {
        // Shown after the others as they come, without a reset of the model.
        const int first = m_arrangement.size();
        // Positions count shown records, not record numbers: with 500 records of which 2 are
        // removed, a page of 100 takes positions 498 to 597 but has the numbers 500 to 599. The
        // signal has to come before the arrangement grows.
        emit recordsAboutToBeAppended(first, first + (after - before) - 1);
        for (int r = before; r < after; ++r)
            m_sorted.push_back(r);
        m_arrangement.appendRecords(before, after);
        m_arrangedRecords = after;
        recomputeSummaries();
        emit recordsAppended();
        emit summariesChanged();
        refocusIn(before, after);
        return;
    }
    // Sorting, grouping and finding look at every row: done again only when the
    // rows have doubled, so that a long read costs a few arrangements in all.
    if (after >= 2 * std::max(before, 1))
        rearrange(Append);
}

void DataGridView::endLoad()
{
    if (!m_loading)
        return;
    // Cleared first, so that the summaries below are computed from the rows held and no longer
    // from the figures given for the load.
    m_loading = false;
    m_loadSummaries.clear();
    // The rows not yet arranged are taken in, and the record to focus again
    // looked for among them; after the last row it is given up.
    if (m_arrangedRecords != recordCount()) {
        rearrange(Append);
    } else {
        recomputeSummaries();
        emit summariesChanged();
    }
    m_refocusKey = QString();
}

// Looks for the waiting key among the newly read records only, as earlier pages were searched when
// they came.
void DataGridView::refocusIn(int first, int end)
{
    if (m_refocusKey.isNull())
        return;
    const int record = recordByKeyIn(m_refocusKey, first, end);
    if (record < 0)
        return;
    m_refocusKey = QString();
    // A record that is found but not shown gets no focus, and the search for it still ends.
    if (m_arrangement.positionOf(record) >= 0)
        setFocusedRecord(record);
}

// The row itself stays and is only marked, so the numbers of the other records do not shift and
// rows shared with another holder are left untouched.
void DataGridView::removeRecord(int record)
{
    if (record < 0 || record >= recordCount())
        return;
    announce();
    if (m_removed.empty())
        m_removed.assign(recordCount(), 0);
    m_removed[record] = 1;
    // Read by listeners while rearranged is emitted, then cleared; it tells them that the user's
    // place in the list can be kept.
    m_keepPlace = true;
    rearrange(Removal);
}

DbRows* DataGridView::ownRows()
{
    if (!m_rows)
        return nullptr;
    // The view and its column values hold the rows; any other holder gets the
    // rows as they are now, and the view goes on with a copy.
    long holders = 1;
    // With eight columns on these rows there are nine expected holders; a tenth reference means
    // someone else still reads them, and the copy is made.
    for (const GridColumnValues& v : m_values)
        holders += v.rows() == m_rows.get();
    if (m_rows.use_count() > holders) {
        m_rows = std::make_shared<DbRows>(*m_rows);
        rebuildColumnValues();
        m_finder.reset();
        // Only noted, not carried out: the caller must still call rearrange. Until then
        // replaceInPlace sees the flags and declines.
        m_pending |= Sort | Filter;
    }
    // Made mutable by its reader and never shared from here on.
    return const_cast<DbRows*>(m_rows.get());
}

// A record of -1 adds the row, an existing record is replaced by it, and an existing record
// without a fresh row is removed. False means that the record is out of range or the fields
// differ, and the view is then unchanged.
bool DataGridView::updateRecord(int record, const DbRows* fresh, int row, int boundPosition)
{
    if (record < -1 || record >= recordCount())
        return false;
    if (!fresh || row < 0 || row >= fresh->rowCount()) {
        if (record >= 0)
            removeRecord(record);
        return true;
    }
    if (!m_rows || fresh->fieldNames() != m_rows->fieldNames())
        return false;

    // A record that keeps its place is replaced without a rearrangement (the
    // model's reset lays out every row of the tree again); anything else, or a
    // view with a change pending, is rearranged.
    const bool quiet = record >= 0 && m_updateDepth == 0 && !m_announced && m_pending == 0 &&
                       !m_loading && !m_detail && !m_master &&
                       m_arrangedRecords == recordCount() &&
                       int(m_sorted.size()) == recordCount();
    // A record that is not shown has no place to keep and takes the full way, which is announced
    // before the rows change.
    const int shownAt = quiet ? m_arrangement.positionOf(record) : -1;
    if (shownAt < 0)
        announce();
    DbRows* rows = ownRows();
    const int added = rows->rowCount();
    // An empty m_bound stands for the plain order 0, 1, 2 and so on; it is written out at the
    // first change that departs from it.
    if (m_bound.empty()) {
        m_bound.resize(added);
        std::iota(m_bound.begin(), m_bound.end(), 0);
    }
    int boundAt = std::clamp(boundPosition, 0, added);
    // The new number goes right behind the one it replaces, which stays in the list. Replacing
    // record 1 of three adds record 3 and turns {0, 1, 2} into {0, 1, 3, 2}.
    if (record >= 0)
        boundAt = int(std::find(m_bound.begin(), m_bound.end(), record) - m_bound.begin()) + 1;
    // An edited receipt shares most of its values with what it was, a new one
    // many with its neighbour.
    const int like =
        record >= 0 ? record : (added > 0 ? m_bound[std::min(boundAt, added - 1)] : -1);
    rows->appendRow(*fresh, row, like);
    for (GridColumnValues& v : m_values)
        v.valuesAppended();
    if (!m_removed.empty() || record >= 0)
        m_removed.resize(recordCount(), 0);
    if (record >= 0)
        m_removed[record] = 1;
    m_bound.insert(m_bound.begin() + boundAt, added);
    // Needs the steps above: the column values must know the new record to rank it, and m_bound
    // must hold it to settle equal keys.
    const size_t sortedAt = insertSorted(added, record, boundAt);
    std::vector<const GridColumnValues*> searched;
    for (const int c : visibleColumns())
        searched.push_back(&m_values[c]);
    m_finder.extend(searched, recordCount());
    m_detailIndexed = false;
    if (shownAt >= 0 && replaceInPlace(record, added, shownAt, sortedAt))
        return true;
    // Still in time, because the arrangement the listeners show has not changed yet.
    announce();
    // rearrange moves the focus to the new number; the old one is now marked as removed and would
    // lose it.
    if (record >= 0 && m_focused == record)
        m_refocus = added;
    m_keepPlace = true;
    // Order and search already include the new record, so Removal, which only rebuilds the
    // arrangement, is enough.
    rearrange(Removal);
    return true;
}

// Tries to swap the new record into the old one's position with a single recordReplaced signal. On
// false nothing has been changed here, and updateRecord goes on to a full rearrangement.
bool DataGridView::replaceInPlace(int replaced, int record, int position, size_t sortedAt)
{
    // Copying shared rows asks for a new order.
    if (m_pending != 0)
        return false;
    // Its place: right after the record it replaces, which leaves.
    if (sortedAt == 0 || m_sorted[sortedAt - 1] != replaced)
        return false;
    // Next to it may still be another group: the first of the next one.
    for (const GridGroupKey& g : groupKeys()) {
        if (!g.values->isValid())
            continue;
        const std::vector<quint32>& ranks = g.values->ranks();
        // Ranks stand for the values, so unequal ranks in a grouping column mean that the record
        // has to move to another group.
        if (ranks[g.values->id(replaced)] != ranks[g.values->id(record)])
            return false;
    }
    // An empty list means that no search is on; otherwise the new record must match the find text
    // to be shown.
    const std::vector<quint8>& pass = m_finder.pass();
    if (!pass.empty() && !pass[record])
        return false;
    m_arrangement.replaceRecord(position, record);
    // Left behind, this count would keep the next updateRecord from replacing in place.
    m_arrangedRecords = recordCount();
    recomputeSummaries();
    emit recordReplaced(position);
    emit summariesChanged();
    if (m_focused == replaced) {
        m_focused = record;
        emit focusedRecordChanged(record);
    }
    return true;
}

// Positions count removed and replaced records too, as these keep their places in m_bound.
int DataGridView::boundRecord(int position) const
{
    if (position < 0 || position >= recordCount())
        return -1;
    return m_bound.empty() ? position : m_bound[position];
}

// Grouping columns come first, then the sort keys that are not grouping columns, since a grouped
// column's sort order already decides the direction of its groups. insertSorted searches m_sorted
// by these keys, so they must match the order in which rearrange sorted it.
std::vector<GridSortKey> DataGridView::orderKeys() const
{
    std::vector<GridSortKey> keys;
    for (const GridGroupKey& g : groupKeys())
        keys.push_back({g.values, g.descending});
    for (const DataGridSortKey& k : m_sortKeys) {
        if (!m_groupColumns.contains(k.column))
            keys.push_back({&m_values[k.column], k.order == Qt::DescendingOrder});
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const GridSortKey& k) { return !k.values->isValid(); }),
               keys.end());
    return keys;
}

// Puts the record into m_sorted, which must already be in the order of orderKeys, and returns its
// index. This spares a new sort of all records for one change.
size_t DataGridView::insertSorted(int record, int replaced, int boundAt)
{
    const std::vector<GridSortKey> keys = orderKeys();
    if (keys.empty()) {
        // Unsorted, the records show in their bound order.
        const size_t at = std::min<size_t>(boundAt, m_sorted.size());
        m_sorted.insert(m_sorted.begin() + at, record);
        return at;
    }
    // Compares ranks instead of values. With ranks 3 and 5 the first record comes first when
    // ascending and second when descending.
    auto compare = [&keys](int a, int b) {
        for (const GridSortKey& k : keys) {
            const std::vector<quint32>& ranks = k.values->ranks();
            const quint32 x = ranks[k.values->id(a)];
            const quint32 y = ranks[k.values->id(b)];
            if (x != y)
                return (k.descending ? y < x : x < y) ? -1 : 1;
        }
        return 0;
    };
    // The end stands for "no place yet". If an edit left the sort keys alone, the record goes
    // right behind the one it replaces, which is what replaceInPlace looks for.
    auto at = m_sorted.end();
    if (replaced >= 0 && compare(replaced, record) == 0)
        at = std::find(m_sorted.begin(), m_sorted.end(), replaced);
    if (at != m_sorted.end()) {
        ++at;
    } else {
        auto lo = std::lower_bound(m_sorted.begin(), m_sorted.end(), record,
                                   [&](int a, int b) { return compare(a, b) < 0; });
        auto hi = std::upper_bound(lo, m_sorted.end(), record,
                                   [&](int a, int b) { return compare(a, b) < 0; });
        // If records with equal keys have the bound places 2, 5 and 9 and the new one has 7, it is
        // set before the third. The table of places is built only when there are such equals.
        at = lo;
        if (lo != hi) {
            // Equal keys keep the bound order.
            std::vector<int> boundPlace(recordCount(), 0);
            for (int i = 0; i < int(m_bound.size()); ++i)
                boundPlace[m_bound[i]] = i;
            while (at != hi && boundPlace[*at] < boundPlace[record])
                ++at;
        }
    }
    const auto inserted = m_sorted.insert(at, record); // may move the vector
    return size_t(inserted - m_sorted.begin());
}

void DataGridView::clearRecords()
{
    setRows(nullptr);
}

QVariant DataGridView::recordValue(int record, const QString& field) const
{
    return m_rows ? m_rows->value(record, m_rows->fieldIndex(field)) : QVariant();
}

QString DataGridView::recordText(int record, const QString& field) const
{
    const QVariant v = recordValue(record, field);
    return v.isNull() ? QString() : v.toString();
}

QVariant DataGridView::cellValue(int record, int column) const
{
    if (column < 0 || column >= columnCount() || record < 0 || record >= recordCount())
        return {};
    const GridColumnValues& values = m_values[column];
    return values.value(values.id(record));
}

QString DataGridView::displayText(int record, int column) const
{
    if (column < 0 || column >= columnCount() || record < 0 || record >= recordCount())
        return {};
    const GridColumnValues& values = m_values[column];
    return values.displayText(values.id(record));
}

// The column is not checked. The reference points into m_values and ends when the column values
// are rebuilt, so it must not be kept across a change of rows.
const GridColumnValues& DataGridView::columnValues(int column) const
{
    return m_values[column];
}

QList<int> DataGridView::visibleRecords() const
{
    return QList<int>(m_arrangement.order().begin(), m_arrangement.order().end());
}

// One record speaks for the whole group, as its members share the grouping value. The text reads
// like "City: Oslo (12)".
QString DataGridView::groupText(int group) const
{
    const GridGroup& g = m_arrangement.group(group);
    const QString value = displayText(g.record, g.column);
    return QStringLiteral("%1: %2 (%3)").arg(caption(g.column), value).arg(g.count);
}

// -1 takes the focus away; a number out of range or the present one is ignored without a signal.
void DataGridView::setFocusedRecord(int record)
{
    if (record < -1 || record >= recordCount() || record == m_focused)
        return;
    // A record chosen while the rows still arrive wins over the one to find again.
    if (m_loading && record >= 0)
        m_refocusKey = QString();
    m_focused = record;
    emit focusedRecordChanged(record);
}

QVariant DataGridView::focusedValue(const QString& field) const
{
    return m_focused < 0 ? QVariant() : recordValue(m_focused, field);
}

QString DataGridView::focusedText(const QString& field) const
{
    return m_focused < 0 ? QString() : recordText(m_focused, field);
}

int DataGridView::recordByKey(const QString& key) const
{
    return recordByKeyIn(key, 0, recordCount());
}

// Returns the first record in the range from first up to, but not including, end whose key field
// reads as the key, or -1. Numbers are compared by their text, so "42" finds the integer 42.
// Removed records are passed over.
int DataGridView::recordByKeyIn(const QString& key, int first, int end) const
{
    const int field = m_rows && !m_keyField.isEmpty() ? m_rows->fieldIndex(m_keyField) : -1;
    if (field < 0 || key.isNull())
        return -1;
    const int from = std::max(first, 0);
    const int to = std::min(end, m_rows->rowCount());
    // A short range (a page just read) is compared record by record.
    if (to - from < m_rows->valueCount(field)) {
        for (int r = from; r < to; ++r) {
            // While pages arrive the marks can be shorter than the rows; records beyond them have
            // not been removed.
            if (!m_removed.empty() && r < int(m_removed.size()) && m_removed[r])
                continue;
            const quint32 id = m_rows->cellId(r, field);
            const DbRows::Kind kind = m_rows->kind(field, id);
            if ((kind == DbRows::Kind::Text && m_rows->text(field, id) == key) ||
                ((kind == DbRows::Kind::Integer || kind == DbRows::Kind::Float) &&
                 m_rows->variant(field, id).toString() == key))
                return r;
        }
        return -1;
    }
    // The values holding the key first (a pass over each distinct value, in the
    // order they are stored), then the first record showing one of them: far
    // fewer scattered reads than comparing every record's text.
    std::vector<quint8> match(m_rows->valueCount(field), 0);
    bool any = false;
    // Starts at 1 because cell id 0 is the null value, which matches no key. With 300 distinct
    // values in 100,000 records, 300 comparisons are made and the records then need only a look in
    // the table.
    for (int id = 1; id < int(match.size()); ++id) {
        switch (m_rows->kind(field, quint32(id))) {
        case DbRows::Kind::Text:
            match[id] = m_rows->text(field, quint32(id)) == key;
            break;
        case DbRows::Kind::Integer:
        case DbRows::Kind::Float:
            match[id] = m_rows->variant(field, quint32(id)).toString() == key;
            break;
        default:
            break;
        }
        any = any || match[id];
    }
    if (!any)
        return -1;
    const quint32* cells = m_rows->cellIds(field);
    for (int r = from; r < to; ++r) {
        if (match[cells[r]] && (m_removed.empty() || r >= int(m_removed.size()) || !m_removed[r]))
            return r;
    }
    return -1;
}

// A null result means there is nothing to find again. An empty text is not null and still counts
// as a key.
QString DataGridView::focusedKey() const
{
    return m_keyField.isEmpty() ? QString() : focusedText(m_keyField);
}

void DataGridView::setFindText(const QString& text)
{
    if (text == m_findText)
        return;
    // Compared without outer spaces and before m_findText changes: typing a space after "ab" is
    // reported as new text but does not search again.
    const bool searchChanged = text.trimmed() != findNeedle();
    if (searchChanged)
        announce();
    m_findText = text;
    if (searchChanged)
        rearrange(Filter);
    emit findTextChanged(text);
}

// Unknown columns are dropped, and of repeated ones the first wins. If the cleaned list equals the
// present one, nothing is emitted.
void DataGridView::setSortKeys(const QList<DataGridSortKey>& keys)
{
    QList<DataGridSortKey> valid;
    for (const DataGridSortKey& k : keys) {
        const bool known = k.column >= 0 && k.column < columnCount();
        const bool repeated = std::any_of(valid.begin(), valid.end(),
                                          [&k](const auto& v) { return v.column == k.column; });
        if (known && !repeated)
            valid.append(k);
    }
    if (valid == m_sortKeys)
        return;
    announce();
    m_sortKeys = valid;
    rearrange(Sort);
    notifyColumns();
}

std::optional<Qt::SortOrder> DataGridView::sortOrder(int column) const
{
    for (const DataGridSortKey& k : m_sortKeys) {
        if (k.column == column)
            return k.order;
    }
    return std::nullopt;
}

void DataGridView::sortBy(int column, Qt::SortOrder order, bool keepOthers)
{
    QList<DataGridSortKey> keys;
    // A column already among the keys keeps its rank and only changes direction: city, date with
    // city turned to descending stays city, date. A new one is added as the last key.
    if (keepOthers) {
        keys = m_sortKeys;
        for (DataGridSortKey& k : keys) {
            if (k.column == column) {
                k.order = order;
                setSortKeys(keys);
                return;
            }
        }
    }
    keys.append({column, order});
    setSortKeys(keys);
}

void DataGridView::clearSorting(int column)
{
    QList<DataGridSortKey> keys;
    if (column >= 0) {
        keys = m_sortKeys;
        keys.removeIf([column](const DataGridSortKey& k) { return k.column == column; });
    }
    setSortKeys(keys);
}

// Steps through ascending, descending and unsorted.
void DataGridView::cycleSort(int column, bool keepOthers)
{
    const std::optional<Qt::SortOrder> current = sortOrder(column);
    if (!current) {
        sortBy(column, Qt::AscendingOrder, keepOthers);
    } else if (*current == Qt::AscendingOrder) {
        // Turning a key around leaves the others in place even without keepOthers; only the next
        // step then clears them all.
        sortBy(column, Qt::DescendingOrder, true);
    } else if (keepOthers) {
        clearSorting(column);
    } else {
        clearSorting();
    }
}

void DataGridView::setGroupColumns(const QList<int>& columns)
{
    QList<int> valid;
    for (const int c : columns) {
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid.append(c);
    }
    if (valid == m_groupColumns)
        return;
    announce();
    m_groupColumns = valid;
    rearrange(Group);
    notifyColumns();
}

// The position is counted after the column has been taken out: moving A to position 2 in A, B, C
// gives B, C, A. A position out of range means the innermost level.
void DataGridView::groupBy(int column, int position)
{
    QList<int> columns = m_groupColumns;
    columns.removeAll(column);
    if (position < 0 || position > columns.size())
        position = int(columns.size());
    columns.insert(position, column);
    setGroupColumns(columns);
}

void DataGridView::ungroup(int column)
{
    QList<int> columns = m_groupColumns;
    columns.removeAll(column);
    setGroupColumns(columns);
}

void DataGridView::clearGrouping()
{
    setGroupColumns({});
}

// Outermost group first. A grouping column without a sort key runs ascending. The keys point into
// m_values and hold only until that is rebuilt.
std::vector<GridGroupKey> DataGridView::groupKeys() const
{
    std::vector<GridGroupKey> keys;
    for (const int c : m_groupColumns) {
        const std::optional<Qt::SortOrder> order = sortOrder(c);
        keys.push_back({&m_values[c], c, order && *order == Qt::DescendingOrder});
    }
    return keys;
}

// Fields are looked up by name again, since new rows may have them in another order. Pointers to
// the old entries end here, so callers that replace the rows also reset the finder.
void DataGridView::rebuildColumnValues()
{
    m_values.clear();
    m_values.reserve(m_columns.size());
    for (const DataGridColumn& c : m_columns)
        m_values.emplace_back(m_rows, m_rows ? m_rows->fieldIndex(c.field) : -1, c.displayFormat);
}

// Does only the steps the flags ask for, always in the order sort, find, build, sum, focus, since
// each uses the result of those before it. During an update the flags are stored and nothing else
// happens.
void DataGridView::rearrange(int changes)
{
    m_pending |= changes;
    if (m_updateDepth > 0)
        return;
    int pending = m_pending;
    m_pending = 0;
    // Does nothing if already announced; rowsLoaded and endLoad come here without having done so.
    announce();
    // Rows appended while the view kept its arrangement are taken in now.
    if (!(pending & Data) && int(m_sorted.size()) != recordCount())
        pending |= Append;

    // Record numbers now mean other records, so whatever is indexed by them is dropped.
    if (pending & Data) {
        m_finder.reset();
        m_removed.clear();
        m_bound.clear();
        m_refocus = -1;
        m_detailIndexed = false;
        m_detailSorted.clear();
        m_detailRanges.clear();
    }
    // Old numbers stay valid when rows are added, so the removal marks are kept and only
    // lengthened.
    if (pending & Append) {
        m_finder.reset();
        if (!m_removed.empty())
            m_removed.resize(size_t(recordCount()), 0);
        m_detailIndexed = false;
        m_detailSorted.clear();
        m_detailRanges.clear();
    }
    m_rearrangedByAppend = (pending & Append) && !(pending & (Data | Sort | Group | Filter));
    if (pending & (Data | Sort | Group | Append)) {
        std::vector<GridSortKey> keys;
        for (const DataGridSortKey& k : m_sortKeys) {
            if (!m_groupColumns.contains(k.column))
                keys.push_back({&m_values[k.column], k.order == Qt::DescendingOrder});
        }
        // Sorts all records, including those removed or not matching; build leaves them out. A
        // change of the find text can thus reuse m_sorted.
        m_sorted = GridArrangement::sortRecords(recordCount(), groupKeys(), keys, m_bound);
    }
    if (pending & (Data | Filter | Append)) {
        std::vector<const GridColumnValues*> searched;
        for (const int c : visibleColumns())
            searched.push_back(&m_values[c]);
        m_finder.update(findNeedle(), searched, recordCount());
    }
    m_arrangement.build(m_sorted, m_finder.pass(), m_removed, groupKeys());
    m_arrangedRecords = recordCount();
    recomputeSummaries();

    // By default the focus stays on its number, or moves to the one updateRecord left in
    // m_refocus.
    int focus = m_focused;
    if (m_refocus >= 0)
        focus = std::exchange(m_refocus, -1);
    if (pending & Data) {
        // The old number says nothing about the new rows, so only the key can find the record
        // again.
        focus = recordByKey(m_refocusKey);
        // While rows still arrive, a later page may bring the record.
        if (!m_loading || focus >= 0)
            m_refocusKey = QString();
    } else if ((pending & Append) && !m_refocusKey.isNull()) {
        if (const int record = recordByKey(m_refocusKey); record >= 0) {
            focus = record;
            m_refocusKey = QString();
        }
    }
    // A record hidden by the find text or removed cannot keep the focus.
    if (focus >= recordCount() || (focus >= 0 && m_arrangement.positionOf(focus) < 0))
        focus = -1;

    // Cleared before the signal, so that a listener that changes the view in turn gets an
    // announcement of its own.
    m_announced = false;
    // Keeping the place makes sense only if records merely left or were replaced; new rows, order
    // or search results void it.
    m_keepPlace = m_keepPlace && !(pending & ~Removal);
    emit rearranged();
    m_keepPlace = false;
    // Sent after rearranged, when listeners already have the new rows in which to find the record.
    if (focus != m_focused) {
        m_focused = focus;
        emit focusedRecordChanged(focus);
    }
}

// Works on the records in the arrangement, so removed and unmatched ones do not count. Must run
// after the arrangement has changed.
void DataGridView::recomputeSummaries()
{
    m_summaries.assign(m_columns.size(), QVariant());
    const std::vector<int>& order = m_arrangement.order();
    // The database's figures cover every row to come; a find text or a removed
    // record makes them wrong, and the rows held are counted instead.
    const bool fromDatabase = m_loading && findNeedle().isEmpty() && m_removed.empty();
    for (int c = 0; c < columnCount(); ++c) {
        const SummaryKind kind = m_columns[c].summary;
        if (kind == SummaryKind::None)
            continue;
        // Nothing is shown before the database's figures have come.
        if (m_loading && m_loadSummaries.empty())
            continue;
        if (fromDatabase && c < int(m_loadSummaries.size()) && m_loadSummaries[c].isValid()) {
            m_summaries[c] = m_loadSummaries[c];
            continue;
        }
        const GridColumnValues& values = m_values[c];
        // Counts the cells that are not null (id 0), whatever their type, so it works for text
        // columns too.
        if (kind == SummaryKind::Count) {
            qint64 count = 0;
            if (values.isValid()) {
                const quint32* cells = values.rows()->cellIds(values.field());
                for (const int r : order)
                    count += cells[r] != 0;
            }
            m_summaries[c] = count;
            continue;
        }
        // Neumaier's compensated sum keeps a column of money exact to the cent.
        double sum = 0, compensation = 0;
        double minimum = 0, maximum = 0;
        qint64 numbers = 0;
        if (values.isValid()) {
            const quint32* cells = values.rows()->cellIds(values.field());
            for (const int r : order) {
                const double v = values.number(cells[r]);
                // NaN marks a cell without a number; it is left out of the sum and does not lower
                // the average.
                if (std::isnan(v))
                    continue;
                const double t = sum + v;
                // Collects what rounding loses. For 1e16, 1 and -1e16 the plain sum ends at 0, but
                // the lost 1 is kept here and added at the end. Compiler options that reorder
                // floating-point sums would undo this.
                compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
                sum = t;
                // The first number sets both bounds; starting from 0 would give a wrong minimum
                // for a column of positive numbers.
                if (numbers == 0 || v < minimum)
                    minimum = v;
                if (numbers == 0 || v > maximum)
                    maximum = v;
                ++numbers;
            }
        }
        sum += compensation;
        switch (kind) {
        case SummaryKind::Sum:
            // A column without numbers sums to 0, while minimum, maximum and average stay empty
            // and leave the footer blank.
            m_summaries[c] = sum;
            break;
        case SummaryKind::Min:
            m_summaries[c] = numbers ? QVariant(minimum) : QVariant();
            break;
        case SummaryKind::Max:
            m_summaries[c] = numbers ? QVariant(maximum) : QVariant();
            break;
        case SummaryKind::Average:
            m_summaries[c] = numbers ? QVariant(sum / double(numbers)) : QVariant();
            break;
        default:
            break;
        }
    }
}

QVariant DataGridView::summaryValue(int column) const
{
    return column >= 0 && column < int(m_summaries.size()) ? m_summaries[column] : QVariant();
}

QString DataGridView::footerText(int column) const
{
    const QVariant v = summaryValue(column);
    if (v.isNull() || !v.isValid())
        return {};
    const DataGridColumn& c = m_columns[column];
    // A count does not fall back on the column's display format, as the other kinds do: three
    // invoices should not read as an amount.
    if (c.summary == SummaryKind::Count)
        return c.summaryFormat.isEmpty() ? QString::number(v.toLongLong())
                                         : FormatNumber(v.toDouble(), c.summaryFormat);
    const QString format = c.summaryFormat.isEmpty() ? c.displayFormat : c.summaryFormat;
    // Without a format, the fewest digits that read back as the same number are shown.
    return format.isEmpty() ? QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest)
                            : FormatNumber(v.toDouble(), format);
}

bool DataGridView::hasSummaries() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const DataGridColumn& c) { return c.summary != SummaryKind::None; });
}

// Links the views in both directions and follows the detail's signals, because its records appear
// as rows below this view's records. Passing null unlinks the present one.
void DataGridView::setDetailView(DataGridView* detail, const QString& masterField,
                                 const QString& detailField)
{
    announce();
    if (m_detail) {
        // Otherwise the former detail would go on rearranging this view.
        disconnect(m_detail, nullptr, this, nullptr);
        m_detail->m_master = nullptr;
    }
    m_detail = detail;
    m_masterField = masterField;
    m_detailField = detailField;
    m_detailIndexed = false;
    if (detail) {
        detail->m_master = this;
        // The detail's announcement is passed on at once, while this view's listeners can still
        // read the old detail rows.
        connect(detail, &DataGridView::aboutToRearrange, this, [this] { announce(); });
        connect(detail, &DataGridView::rearranged, this, [this] {
            // The index holds positions taken from the detail's former arrangement.
            m_detailIndexed = false;
            // Other detail records (lines read after their masters) leave the
            // master rows where the user is looking.
            m_keepPlace = true;
            rearrange(0);
        });
        connect(detail, &DataGridView::columnsChanged, this, &DataGridView::columnsChanged);
        connect(detail, &QObject::destroyed, this, [this] {
            announce();
            m_detail = nullptr;
            rearrange(0);
        });
    }
    rearrange(0);
}

// Lists the shown detail records in link order, so that the lines of one master stand together.
// Built on the first question after a change, not at the change itself.
void DataGridView::buildDetailIndex() const
{
    // Set first, so that a link that cannot be made leaves the ranges empty and is not tried again
    // at each call.
    m_detailIndexed = true;
    m_detailSorted.clear();
    m_detailRanges.clear();
    if (!m_detail || !m_detail->rows() || !m_rows)
        return;
    const DbRows* rows = m_detail->rows().get();
    const int field = rows->fieldIndex(m_detailField);
    if (field < 0 || m_rows->fieldIndex(m_masterField) < 0)
        return;
    // Only what the detail view itself shows (its own removals and find).
    m_detailSorted.assign(m_detail->arrangement().order().begin(),
                          m_detail->arrangement().order().end());
    const auto before = [rows, field](int a, int b) {
        return compareKeys(linkKey(rows, field, a), linkKey(rows, field, b)) < 0;
    };
    // Lines read in the order of their link are taken as they are.
    if (!std::is_sorted(m_detailSorted.begin(), m_detailSorted.end(), before))
        std::stable_sort(m_detailSorted.begin(), m_detailSorted.end(), before);
    // A start of -1 means not looked up yet; detailCount fills in each master record when it is
    // first asked for.
    m_detailRanges.assign(recordCount(), {-1, -1});
}

int DataGridView::detailCount(int record) const
{
    if (!m_detail || record < 0 || record >= recordCount())
        return 0;
    if (!m_detailIndexed)
        buildDetailIndex();
    if (m_detailRanges.empty())
        return 0;
    std::pair<int, int>& range = m_detailRanges[record];
    if (range.first < 0) {
        const LinkKey key = linkKey(m_rows.get(), m_rows->fieldIndex(m_masterField), record);
        // A null links nothing, even if there are detail lines whose link field is null as well.
        if (key.kind == 0) {
            range = {0, 0};
        } else {
            const DbRows* rows = m_detail->rows().get();
            const int field = rows->fieldIndex(m_detailField);
            // The value -1 stands for the key sought, as record numbers are never negative, so one
            // comparison serves both sides. With detail keys 5, 7, 7, 9 and a master key of 7, the
            // range starts at 1 and holds 2 lines.
            auto [lo, hi] = std::equal_range(
                m_detailSorted.begin(), m_detailSorted.end(), -1, [&](int a, int b) {
                    const LinkKey x = a < 0 ? key : linkKey(rows, field, a);
                    const LinkKey y = b < 0 ? key : linkKey(rows, field, b);
                    return compareKeys(x, y) < 0;
                });
            range = {int(lo - m_detailSorted.begin()), int(hi - lo)};
        }
    }
    return range.second;
}

int DataGridView::detailRecord(int record, int index) const
{
    // The call to detailCount also builds the index and fills in the range read below, so it has
    // to come first.
    if (index < 0 || index >= detailCount(record))
        return -1;
    return m_detailSorted[m_detailRanges[record].first + index];
}
