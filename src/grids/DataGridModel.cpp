/*
 * Maps the view's flat arrangement to a tree of rows without keeping node objects. Each index
 * carries an id that names a group, a record position, or a master position with a detail row;
 * index() and recordIndex() build these ids, and parent(), rowCount(), record() and data() take
 * them apart again. Ids hold positions, not record numbers, so they go stale when the arrangement
 * changes. The view must therefore signal before and after it rearranges, which becomes a model
 * reset.
 */
#include "grids/DataGridModel.h"

#include "grids/DataGridView.h"

#include <QPoint>

namespace {

// Internal ids: kind in the top 2 bits; for details the master's position in the
// next 40 bits and the detail row (0 is the caption row) in the low 22 bits.
constexpr int kKindShift = 62;
// Detail row 2 under position 5 is stored as 5 * 4194304 + 2 = 20971522 below the kind bits.
// Masking with kSubMask gives back 2, and shifting the payload right by 22 gives back 5.
constexpr int kSubBits = 22;
constexpr quint64 kSubMask = (quint64(1) << kSubBits) - 1;
constexpr quint64 kPayloadMask = (quint64(1) << kKindShift) - 1;

} // namespace

DataGridModel::DataGridModel(DataGridView* view, QObject* parent)
    : QAbstractItemModel(parent), m_view(view)
{
    connect(view, &DataGridView::aboutToRearrange, this, [this] {
        // Several aboutToRearrange signals in a row open one reset and the first rearranged closes
        // it, since begin and end calls must stay paired. While it is open the other handlers do
        // nothing, as views read everything anew afterwards.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    });
    connect(view, &DataGridView::rearranged, this, [this] {
        if (m_resetting) {
            m_resetting = false;
            endResetModel();
        }
    });
    // The positions are used as top-level rows, so this signal suits an ungrouped view. It has to
    // come before the arrangement grows, because beginInsertRows() must run while the old row
    // count still holds.
    connect(view, &DataGridView::recordsAboutToBeAppended, this, [this](int first, int last) {
        if (!m_resetting)
            beginInsertRows({}, first, last);
    });
    connect(view, &DataGridView::recordsAppended, this, [this] {
        if (!m_resetting)
            endInsertRows();
    });
    connect(view, &DataGridView::recordReplaced, this, [this](int position) {
        if (m_resetting)
            return;
        const QModelIndex first = recordIndex(position, 0);
        emit dataChanged(first, first.siblingAtColumn(std::max(0, columnCount() - 1)));
    });
    connect(view, &DataGridView::columnsChanged, this, [this] {
        if (!m_resetting)
            emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
    });
}

quintptr DataGridModel::pack(RowKind kind, quint64 payload, quint32 sub)
{
    quint64 id = 0;
    switch (kind) {
    case RowKind::Group:
        id = (quint64(1) << kKindShift) | payload;
        break;
    case RowKind::Record:
        id = (quint64(2) << kKindShift) | payload;
        break;
    default:
        id = (quint64(3) << kKindShift) | (payload << kSubBits) | (sub & kSubMask);
        break;
    }
    return quintptr(id);
}

// An invalid index and one of another model both give None, which index() and rowCount() treat as
// the root.
DataGridModel::RowKind DataGridModel::rowKind(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return RowKind::None;
    const quint64 id = index.internalId();
    switch (id >> kKindShift) {
    case 1:
        return RowKind::Group;
    case 2:
        return RowKind::Record;
    case 3:
        return (id & kSubMask) == 0 ? RowKind::DetailCaption : RowKind::Detail;
    default:
        return RowKind::None;
    }
}

int DataGridModel::record(const QModelIndex& index) const
{
    const quint64 id = index.internalId();
    switch (rowKind(index)) {
    case RowKind::Record:
        return m_view->arrangement().record(int(id & kPayloadMask));
    case RowKind::Detail: {
        const int master = m_view->arrangement().record(int((id & kPayloadMask) >> kSubBits));
        // Row 0 is the caption, so detail row 3 is the master's detail number 2.
        return m_view->detailRecord(master, int(id & kSubMask) - 1);
    }
    default:
        return -1;
    }
}

// The id holds the position in the whole arrangement, while the row counts from the start of the
// leaf group: position 7 in a group whose first is 5 is row 2. Row and id must agree with what
// index() builds, or a view would take the two for different items.
QModelIndex DataGridModel::recordIndex(int position, int column) const
{
    const GridArrangement& a = m_view->arrangement();
    int row = position;
    if (a.isGrouped()) {
        const int leaf = a.leafGroupAt(position);
        row = position - a.group(leaf).first;
    }
    return createIndex(row, column, pack(RowKind::Record, quint64(position)));
}

QModelIndex DataGridModel::indexOfRecord(int record) const
{
    if (!m_view)
        return {};
    const int position = m_view->arrangement().positionOf(record);
    return position < 0 ? QModelIndex() : recordIndex(position, 0);
}

QModelIndex DataGridModel::indexOfGroup(int group) const
{
    if (!m_view || group < 0 || group >= int(m_view->arrangement().groups().size()))
        return {};
    return createIndex(m_view->arrangement().groupRow(group), 0,
                       pack(RowKind::Group, quint64(group)));
}

QModelIndex DataGridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_view || row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    const GridArrangement& a = m_view->arrangement();
    switch (rowKind(parent)) {
    case RowKind::None:
        // The row doubles as the group index, so the top-level groups must come first in the group
        // list.
        if (a.isGrouped())
            return createIndex(row, column, pack(RowKind::Group, quint64(row)));
        return createIndex(row, column, pack(RowKind::Record, quint64(row)));
    case RowKind::Group: {
        // A group's children are either subgroups or records, in one unbroken run. With firstChild
        // 4, row 1 is group 5; in a leaf group with first 10, row 2 is position 12.
        const GridGroup& g = a.group(int(parent.internalId() & kPayloadMask));
        if (g.childCount > 0)
            return createIndex(row, column, pack(RowKind::Group, quint64(g.firstChild + row)));
        return createIndex(row, column, pack(RowKind::Record, quint64(g.first + row)));
    }
    case RowKind::Record:
        return createIndex(row, column,
                           pack(RowKind::Detail, parent.internalId() & kPayloadMask, row));
    default:
        return {};
    }
}

// Works from the id alone. Parents are given in column 0, in keeping with rowCount(), which
// reports no children for later columns.
QModelIndex DataGridModel::parent(const QModelIndex& child) const
{
    if (!m_view)
        return {};
    const GridArrangement& a = m_view->arrangement();
    const quint64 id = child.internalId();
    switch (rowKind(child)) {
    case RowKind::Group: {
        const int parentGroup = a.group(int(id & kPayloadMask)).parent;
        return parentGroup < 0 ? QModelIndex() : indexOfGroup(parentGroup);
    }
    case RowKind::Record: {
        if (!a.isGrouped())
            return {};
        return indexOfGroup(a.leafGroupAt(int(id & kPayloadMask)));
    }
    case RowKind::DetailCaption:
    case RowKind::Detail:
        return recordIndex(int((id & kPayloadMask) >> kSubBits), 0);
    default:
        return {};
    }
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    if (!m_view || parent.column() > 0)
        return 0;
    const GridArrangement& a = m_view->arrangement();
    switch (rowKind(parent)) {
    case RowKind::None:
        return a.isGrouped() ? a.topGroupCount() : a.size();
    case RowKind::Group: {
        const GridGroup& g = a.group(int(parent.internalId() & kPayloadMask));
        return g.childCount > 0 ? g.childCount : g.count;
    }
    case RowKind::Record: {
        const int details = m_view->detailCount(record(parent));
        // One extra row for the caption: 3 details make 4 rows, while a record without details
        // gets no caption either.
        return details > 0 ? details + 1 : 0;
    }
    default:
        return 0;
    }
}

bool DataGridModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

// Detail rows share this count; where the detail view has fewer columns, data() leaves the rest
// empty.
int DataGridModel::columnCount(const QModelIndex&) const
{
    return m_view ? m_view->columnCount() : 0;
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_view || !index.isValid())
        return {};
    const RowKind kind = rowKind(index);
    const int column = index.column();
    // Answered before the switch for any kind of row, so callers can ask it first. That matters
    // for RecordRole: it is -1 on a caption row but an empty variant on a group row, which toInt()
    // would turn into 0.
    if (role == RowKindRole)
        return int(kind);
    switch (kind) {
    case RowKind::Group: {
        const int group = int(index.internalId() & kPayloadMask);
        if (role == GroupRole)
            return group;
        if (role == Qt::DisplayRole && column == 0)
            return m_view->groupText(group);
        return {};
    }
    case RowKind::Record: {
        const int r = record(index);
        switch (role) {
        case RecordRole:
            return r;
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return m_view->displayText(r, column);
        case Qt::EditRole:
            return m_view->cellValue(r, column);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_view->column(column).alignment);
        case MatchRole: {
            // Searches the full display text, not the elided one on screen. A hidden column or no
            // match gives an empty variant; a 3-letter needle found at offset 5 gives QPoint(5,
            // 3).
            const QString needle = m_view->findNeedle();
            if (needle.isEmpty() || !m_view->column(column).visible)
                return {};
            const qsizetype at = GridFinder::indexIn(m_view->displayText(r, column), needle);
            return at < 0 ? QVariant() : QVariant(QPoint(int(at), int(needle.size())));
        }
        default:
            return {};
        }
    }
    case RowKind::DetailCaption:
    case RowKind::Detail: {
        const DataGridView* detail = m_view->detailView();
        if (!detail || column >= detail->columnCount())
            return {};
        const int r = record(index);
        if (role == RecordRole)
            return r;
        if (role == Qt::DisplayRole)
            return kind == RowKind::DetailCaption ? detail->caption(column)
                                                  : detail->displayText(r, column);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(detail->column(column).alignment);
        return {};
    }
    default:
        return {};
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_view || orientation != Qt::Horizontal || section < 0 || section >= m_view->columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_view->caption(section);
    // Captions are left-aligned even over columns whose values are not.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const RowKind kind = rowKind(index);
    // Spares the view from asking these rows for children. Records get the flag just when there is
    // no detail view; otherwise rowCount() decides.
    if (kind == RowKind::DetailCaption || kind == RowKind::Detail ||
        (kind == RowKind::Record && !m_view->detailView()))
        f |= Qt::ItemNeverHasChildren;
    return f;
}
