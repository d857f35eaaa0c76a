#pragma once

#include <QAbstractItemModel>
#include <QPointer>

class DataGridView;

// The rows of a view as a tree for QTreeView: group rows, the records, and under
// each record that has detail records a caption row and those records. Nothing is
// stored per row; every index is worked out from the view's arrangement.
class DataGridModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class RowKind
    {
        None,
        Group,
        Record,
        DetailCaption,
        Detail
    };
    enum Role
    {
        RowKindRole = Qt::UserRole + 1, // RowKind as int
        RecordRole,                     // record of the view, or of the detail view
        GroupRole,                      // group index
        MatchRole,                      // QPoint(start, length) of the find text in the cell
    };

    explicit DataGridModel(DataGridView* view, QObject* parent = nullptr);

    DataGridView* view() const { return m_view; }
    RowKind rowKind(const QModelIndex& index) const;
    int record(const QModelIndex& index) const;
    // The index of a record of the view (column 0), or invalid when not shown.
    QModelIndex indexOfRecord(int record) const;
    QModelIndex indexOfGroup(int group) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static quintptr pack(RowKind kind, quint64 payload, quint32 sub = 0);
    QModelIndex recordIndex(int position, int column) const;

    QPointer<DataGridView> m_view;
    bool m_resetting = false;
};
