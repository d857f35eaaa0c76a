#pragma once

#include "grids/GridArrangement.h"
#include "grids/GridColumnValues.h"
#include "grids/GridFinder.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class DataGridView;

enum class SummaryKind
{
    None,
    Sum,
    Count,
    Min,
    Max,
    Average
};

// One column as the window designs it; the user may later change its width,
// visibility and place.
struct DataGridColumn
{
    QString field;
    QString caption;
    int width = 100;
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString displayFormat; // for numbers, see FormatNumber
    SummaryKind summary = SummaryKind::None;
    QString summaryFormat; // empty: as the column shows its values
};

struct DataGridSortKey
{
    int column;
    Qt::SortOrder order;
    friend bool operator==(const DataGridSortKey&, const DataGridSortKey&) = default;
};

// What a cell-drawing hook gets: the cell, and the colours and font it will be
// drawn with, which the hook may change. A hook that paints the cell itself sets
// `handled`.
struct CustomDrawCell
{
    const DataGridView* view = nullptr;
    int record = -1;
    int column = -1;
    QString text;
    QVariant value;
    QPainter* painter = nullptr;
    QRect rect;
    bool selected = false;
    QColor textColor;
    QColor background; // invalid: the grid's own background
    QFont font;
    bool handled = false;
};

// A table view of a grid, known by its name (tvList, tvStat_ReceiptMain, ...): the
// designed columns, the rows bound to it and what the user made of them (find
// text, sorting, grouping, column order, widths and visibility, footer
// summaries). The grid widget shows one view and, below each of its rows, the
// rows of a detail view. Records are numbered by their row in the bound result.
class DataGridView : public QObject, public TranslatableView
{
    Q_OBJECT

public:
    explicit DataGridView(const QString& name, QObject* parent = nullptr);
    ~DataGridView() override;

    // Columns, in design order; an index into them names a column everywhere.
    int addColumn(const QString& field, const QString& caption, int width = 100);
    int columnCount() const { return int(m_columns.size()); }
    const DataGridColumn& column(int index) const { return m_columns[index]; }
    // By field name, ignoring case; -1 when there is no such column.
    int columnIndex(const QString& field) const;
    void setColumnWidth(int column, int width);
    void setColumnVisible(int column, bool visible);
    void setColumnAlignment(int column, Qt::Alignment alignment);
    void setDisplayFormat(int column, const QString& format);
    void setSummary(int column, SummaryKind kind, const QString& format = {});
    // Column indexes in display order (hidden ones included).
    const QList<int>& columnOrder() const { return m_order; }
    void setColumnOrder(const QList<int>& order);
    // Visible columns in display order.
    QList<int> visibleColumns() const;

    int captionCount() const override { return columnCount(); }
    QString caption(int column) const override;
    void setCaption(int column, const QString& caption) override;

    QString keyField() const { return m_keyField; }
    void setKeyField(const QString& field) { m_keyField = field; }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    int headerHeight() const { return m_headerHeight; }
    void setHeaderHeight(int height);
    QString findHint() const { return m_findHint; }
    void setFindHint(const QString& hint);

    // Binding. Between beginUpdate and endUpdate changes are collected and the
    // view is rearranged once.
    void beginUpdate();
    void endUpdate();
    void setRows(std::shared_ptr<const DbRows> rows);
    std::shared_ptr<const DbRows> rows() const { return m_rows; }
    // Takes records out of the view without touching the database.
    void removeRecord(int record);
    void clearRecords();
    // Puts one record read afresh into the view without re-reading the others:
    // row `row` of `fresh` (a result of the bound columns) takes the place of
    // `record`, or, with `record` -1, joins the list at `boundPosition` of the
    // bound order (0: first). With no row (`fresh` null or `row` -1) `record` just
    // leaves. The new record is sorted, grouped, searched and summed like the
    // others, and stays focused when `record` was. The bound rows grow by one row
    // (`record` stays behind, removed), so record numbers stay valid. False, and
    // nothing changed, when the columns differ or nothing is bound: re-read then.
    bool updateRecord(int record, const DbRows* fresh, int row, int boundPosition = 0);
    // The records in the order they were bound (removed ones included), records
    // added since at the places they were given.
    int boundRecord(int position) const;
    // True while the view rearranges for records taken out or put in one by one:
    // the rows around stay where they are on screen.
    bool keepsPlace() const { return m_keepPlace; }

    // Paged binding, while a reader brings the rows in pages (GridLoader).
    // beginLoad empties the view and keeps the focused record's key, to focus the
    // record again in whichever page brings it. rowsLoaded with a new object binds
    // the first page; with the bound object again, shows what was appended to it.
    // Until endLoad the footer shows the summaries given by setLoadSummaries
    // (worked out by the database over every row to come) where there are any.
    // Rows arriving in the order read are appended to what is shown; with a sort,
    // grouping or find text in force the view is arranged again each time the
    // rows held have doubled, and completely at endLoad. Binding the view in any
    // other way (setRows, clearRecords) ends the load: loadAbandoned().
    void beginLoad();
    void setLoadSummaries(const std::vector<QVariant>& summaries);
    void rowsLoaded(std::shared_ptr<const DbRows> rows);
    void endLoad();
    bool isLoading() const { return m_loading; }
    // The last rearrangement only took in appended rows: what was shown keeps
    // its place (the grid keeps its scroll position).
    bool rearrangedByAppend() const { return m_rearrangedByAppend; }

    int recordCount() const { return m_rows ? m_rows->rowCount() : 0; }
    QVariant recordValue(int record, const QString& field) const;
    QString recordText(int record, const QString& field) const;
    QVariant cellValue(int record, int column) const;
    QString displayText(int record, int column) const;
    const GridColumnValues& columnValues(int column) const;

    // What is shown, in order, after find, sorting and grouping.
    const GridArrangement& arrangement() const { return m_arrangement; }
    int visibleRecordCount() const { return m_arrangement.size(); }
    QList<int> visibleRecords() const;
    QString groupText(int group) const;

    // The record the grid shows as current, or -1. Nothing becomes current by
    // itself: a re-read keeps the record with the same key, and a record that
    // leaves the view (removed, filtered out) leaves none current.
    int focusedRecord() const { return m_focused; }
    void setFocusedRecord(int record);
    // The record whose key field has this text, or -1.
    int recordByKey(const QString& key) const;
    QVariant focusedValue(const QString& field) const;
    QString focusedText(const QString& field) const;
    // The key field's text of the focused record.
    QString focusedKey() const;

    QString findText() const { return m_findText; }
    void setFindText(const QString& text);
    // The find text as searched (trimmed).
    QString findNeedle() const { return m_findText.trimmed(); }

    const QList<DataGridSortKey>& sortKeys() const { return m_sortKeys; }
    void setSortKeys(const QList<DataGridSortKey>& keys);
    // None, or the column's order among the sort keys.
    std::optional<Qt::SortOrder> sortOrder(int column) const;
    void sortBy(int column, Qt::SortOrder order, bool keepOthers = false);
    void clearSorting(int column = -1);
    // A header click: ascending, then descending, then not sorted.
    void cycleSort(int column, bool keepOthers = false);

    const QList<int>& groupColumns() const { return m_groupColumns; }
    void setGroupColumns(const QList<int>& columns);
    void groupBy(int column, int position = -1);
    void ungroup(int column);
    void clearGrouping();

    QVariant summaryValue(int column) const;
    QString footerText(int column) const;
    bool hasSummaries() const;

    // A child view whose records belong to a record of this one when the detail
    // field equals this view's master field.
    void setDetailView(DataGridView* detail, const QString& masterField,
                       const QString& detailField);
    DataGridView* detailView() const { return m_detail; }
    DataGridView* masterView() const { return m_master; }
    // Records of the detail view that belong to a record of this view.
    int detailCount(int record) const;
    int detailRecord(int record, int index) const;

    using CustomDrawHook = std::function<void(CustomDrawCell&)>;
    void setCustomDrawCell(CustomDrawHook hook) { m_customDraw = std::move(hook); }
    const CustomDrawHook& customDrawCell() const { return m_customDraw; }

signals:
    // Captions, widths, visibility, order, alignment, formats or heights changed.
    void columnsChanged();
    // The records shown are about to change and have changed (binding, find,
    // sorting, grouping, removal); a model over the view resets between them.
    void aboutToRearrange();
    void rearranged();
    void findTextChanged(const QString& text);
    void focusedRecordChanged(int record);
    void cellClicked(int record, int column);
    void cellDoubleClicked(int record, int column);
    // Enter on a record.
    void recordActivated(int record);
    // Records of a paged read shown after the others at positions [first,
    // last], without rearranging what was shown before.
    void recordsAboutToBeAppended(int first, int last);
    void recordsAppended();
    // The footer's values changed without a rearrangement.
    void summariesChanged();
    // The record shown at `position` was replaced by an edited copy of it, in the
    // same place; nothing else moved.
    void recordReplaced(int position);
    // A load in progress was ended by binding the view otherwise.
    void loadAbandoned();

private:
    enum Change
    {
        Data = 1,
        Sort = 2,
        Filter = 4,
        Group = 8,
        Removal = 16,
        Append = 32,
    };
    int recordByKeyIn(const QString& key, int first, int end) const;
    void refocusIn(int first, int end);
    void rearrange(int changes);
    // The keys the records are sorted by: grouping columns first, then the sort
    // columns that do not group.
    std::vector<GridSortKey> orderKeys() const;
    // Puts an appended record into the sorted order and answers where; `replaced`
    // is the record it takes the place of, or -1.
    size_t insertSorted(int record, int replaced, int boundAt);
    // Shows `record` in the place of `replaced`, shown at `position`, when that is
    // its place in the order and under the find text, without rearranging.
    bool replaceInPlace(int replaced, int record, int position, size_t sortedAt);
    // The bound rows, made this view's own if anything else shares them.
    DbRows* ownRows();
    void rebuildColumnValues();
    void recomputeSummaries();
    std::vector<GridGroupKey> groupKeys() const;
    void buildDetailIndex() const;
    void notifyColumns();
    void announce();
    void announceColumns();

    QList<DataGridColumn> m_columns;
    QList<int> m_order;
    QString m_keyField;
    int m_rowHeight = 30;
    int m_headerHeight = 30;
    QString m_findHint = QStringLiteral("从上面显示的数据中查找...");

    std::shared_ptr<const DbRows> m_rows;
    std::vector<GridColumnValues> m_values; // per column
    std::vector<quint8> m_removed;
    std::vector<int> m_sorted;
    std::vector<int> m_bound; // bound order once records were added; empty: by number
    int m_refocus = -1;       // the record focus moves to with the next rearrangement
    bool m_keepPlace = false;
    GridFinder m_finder;
    GridArrangement m_arrangement;
    std::vector<QVariant> m_summaries;
    int m_focused = -1;
    QString m_refocusKey; // key of the focused record across a re-read

    bool m_loading = false;
    bool m_rearrangedByAppend = false;
    int m_arrangedRecords = 0; // records held when the view was last arranged
    std::vector<QVariant> m_loadSummaries;

    QString m_findText;
    QList<DataGridSortKey> m_sortKeys;
    QList<int> m_groupColumns;

    int m_updateDepth = 0;
    int m_pending = 0;
    bool m_announced = false;
    bool m_columnsPending = false;

    DataGridView* m_detail = nullptr;
    DataGridView* m_master = nullptr;
    QString m_masterField;
    QString m_detailField;
    // Detail records sorted by their link text, and per record of this view the
    // range of them that belongs to it (first, count); built on first use.
    mutable bool m_detailIndexed = false;
    mutable std::vector<int> m_detailSorted;
    mutable std::vector<std::pair<int, int>> m_detailRanges;

    CustomDrawHook m_customDraw;
};
