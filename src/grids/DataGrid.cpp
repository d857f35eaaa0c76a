/*
 * Joins a tree, its header and the panels around them to one view object and keeps the two sides
 * in step. The view holds columns, order, grouping and the focused record; user actions are passed
 * to it as calls, and its signals come back here to move the widgets. One flag marks changes to
 * header and selection made by this code, another those to open rows, so that the widgets' own
 * signals are not taken for user input. Which rows are open is remembered here, because the tree
 * forgets it when its model resets. The view has to be created before anything else has an effect.
 */
#include "grids/DataGrid.h"

#include "grids/DataGridDelegate.h"
#include "grids/DataGridHeader.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridPanels.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

DataGrid::DataGrid(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

DataGrid::~DataGrid()
{
    // The body runs before QWidget deletes the remaining children, so the chooser goes before the
    // view it was built on. A null pointer, when it was never shown, does no harm.
    delete m_chooser;
}

DataGridView* DataGrid::createView(const QString& name)
{
    // A grid has one main view: a second call only renames it, so the widgets are built and
    // connected once.
    if (m_view) {
        m_view->setObjectName(name);
        return m_view;
    }
    m_view = new DataGridView(name, this);
    setUpView();
    return m_view;
}

DataGridView* DataGrid::createDetailView(const QString& name, const QString& masterField,
                                         const QString& detailField)
{
    // A detail view hangs on the main view, so without one the caller gets null.
    if (!m_view)
        return nullptr;
    // A later call keeps the same detail object and links it again with the new fields.
    if (!m_detail)
        m_detail = new DataGridView(name, this);
    m_detail->setObjectName(name);
    m_view->setDetailView(m_detail, masterField, detailField);
    // Having a detail view turns on the expand marks, and with them the indent of the first
    // visible column.
    applyColumns();
    return m_detail;
}

QList<DataGridView*> DataGrid::views() const
{
    QList<DataGridView*> list;
    if (m_view)
        list << m_view;
    if (m_detail)
        list << m_detail;
    return list;
}

void DataGrid::setUpView()
{
    m_model = new DataGridModel(m_view, this);
    m_tree = new DataGridTree(this);
    m_tree->setObjectName(QStringLiteral("rows"));
    m_header = new DataGridHeader(m_tree);
    m_tree->setHeader(m_header);
    m_tree->setGridModel(m_model);
    m_delegate = new DataGridDelegate(m_model, m_tree);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setRootIsDecorated(false);
    // QTreeView ties clickable headers to its own sorting, which the view does instead.
    m_header->setSectionsClickable(true);
    m_header->setSectionsMovable(true);
    m_header->setFirstSectionMovable(true);

    m_groupPanel = new GroupPanel(m_view, this);
    m_footer = new FooterBar(m_view, m_header, this);
    m_find = new FindPanel(m_view, this);
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->addWidget(m_groupPanel);
    box->addWidget(m_tree, 1);
    box->addWidget(m_footer);
    box->addWidget(m_find);
    m_footer->setVisible(false);

    connect(m_view, &DataGridView::columnsChanged, this, &DataGrid::applyColumns);
    // Connected after the model, so that the model has finished its reset.
    connect(m_view, &DataGridView::rearranged, this, &DataGrid::afterRearrange);
    // When the change began with the tree's own current row, that row is already right. Setting it
    // again would clear m_syncing while the outer handler still needs it.
    connect(m_view, &DataGridView::focusedRecordChanged, this, [this](int record) {
        if (!m_syncing)
            focusRecordRow(record);
    });
    // The footer is not part of the tree, so sideways scrolling has to repaint it.
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));

    // The view stores widths without the row indent. If the first visible section is dragged to
    // 120 pixels with an indent of 40, 80 is stored; 1 is the least.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_syncing)
            m_view->setColumnWidth(logical, std::max(size - rowIndent(logical), 1));
    });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        if (m_syncing)
            return;
        // Reads the header from left to right, hidden sections included, so the list holds every
        // column.
        QList<int> order;
        for (int v = 0; v < m_header->count(); ++v)
            order << m_header->logicalIndex(v);
        m_view->setColumnOrder(order);
    });
    connect(m_header, &DataGridHeader::sortClicked, this,
            [this](int column, bool keep) { m_view->cycleSort(column, keep); });
    // The drop point is in screen coordinates. A drop counts only on a visible group panel, and
    // where it lands there decides the grouping level.
    connect(m_header, &DataGridHeader::columnDropped, this, [this](int column, QPoint at) {
        const QPoint local = m_groupPanel->mapFromGlobal(at);
        if (m_groupPanel->isVisible() && m_groupPanel->rect().contains(local) && column >= 0 &&
            column < m_view->columnCount())
            m_view->groupBy(column, m_groupPanel->dropPosition(local));
    });
    connect(m_header, &DataGridHeader::menuRequested, this, [this](int column, QPoint at) {
        // exec returns once the menu has closed, after the chosen action has run, so the menu can
        // be deleted at the end of the handler.
        std::unique_ptr<QMenu> menu(createHeaderMenu(column));
        menu->exec(at);
    });

    // However the current row moves (click, keys, a focus-in that picks the first
    // row), it is the highlighted row and the view's focused record; a group or
    // detail row is no record.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_syncing)
                    return;
                m_syncing = true;
                QItemSelectionModel* selection = m_tree->selectionModel();
                // The current row can move without being selected, so the highlight is made to
                // follow it.
                if (current.isValid() && !selection->isRowSelected(current.row(), current.parent()))
                    selection->select(current, QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
                const bool record = m_model->rowKind(current) == DataGridModel::RowKind::Record;
                // Set while m_syncing is on, so the view's focusedRecordChanged does not come back
                // to move the row again.
                m_view->setFocusedRecord(record ? m_model->record(current) : -1);
                m_syncing = false;
            });
    connect(m_tree, &DataGridTree::enterPressed, this, [this](const QModelIndex& index) {
        if (m_model->rowKind(index) == DataGridModel::RowKind::Record)
            emit m_view->recordActivated(m_model->record(index));
    });
    // Several rearrangements may be announced before one is handled. Only the first position is
    // kept, as that is where the user was looking; -1 means none is saved.
    connect(m_view, &DataGridView::aboutToRearrange, this, [this] {
        if (m_scrollSaved < 0)
            m_scrollSaved = m_tree->verticalScrollBar()->value();
    });
    connect(m_tree, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { onClicked(index, false); });
    connect(m_tree, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { onClicked(index, true); });
    // m_groupExceptions holds the keys of groups whose state differs from m_groupsExpanded. Where
    // groups are open by default, opening one removes its key; where they are closed by default,
    // it adds the key. Rows opened by restoreExpansion are skipped, since they come from this
    // memory.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (m_restoring)
            return;
        if (m_model->rowKind(index) == DataGridModel::RowKind::Group) {
            const QString key = groupKey(index.data(DataGridModel::GroupRole).toInt());
            if (m_groupsExpanded)
                m_groupExceptions.remove(key);
            else
                m_groupExceptions.insert(key);
        } else if (m_model->rowKind(index) == DataGridModel::RowKind::Record) {
            m_expandedRecords.insert(m_model->record(index));
        }
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (m_restoring)
            return;
        // The mirror image of expanding: closing a group makes it an exception only where groups
        // are open by default.
        if (m_model->rowKind(index) == DataGridModel::RowKind::Group) {
            const QString key = groupKey(index.data(DataGridModel::GroupRole).toInt());
            if (m_groupsExpanded)
                m_groupExceptions.insert(key);
            else
                m_groupExceptions.remove(key);
        } else if (m_model->rowKind(index) == DataGridModel::RowKind::Record) {
            m_allRecordsExpanded = false;
            m_expandedRecords.remove(m_model->record(index));
        }
    });
    applyColumns();
}

void DataGrid::applyColumns()
{
    if (!m_view)
        return;
    // Moving and resizing sections below sends the same signals as a user's drag; the flag stops
    // them from being written back to the view.
    m_syncing = true;
    m_header->setFixedHeight(m_view->headerHeight());
    for (int c = 0; c < m_view->columnCount() && c < m_header->count(); ++c) {
        const DataGridColumn& column = m_view->column(c);
        m_header->setSectionHidden(c, !column.visible);
    }
    const QList<int>& order = m_view->columnOrder();
    // Positions are settled from the left, and a later move starts further right, so it leaves the
    // settled ones alone. To get 2, 0, 1 from 0, 1, 2, section 2 moves to the front and the other
    // two already fit.
    for (int v = 0; v < order.size() && v < m_header->count(); ++v) {
        const int from = m_header->visualIndex(order[v]);
        if (from != v && from >= 0)
            m_header->moveSection(from, v);
    }
    // This comes after hiding and ordering but before the widths, because rowIndent needs the
    // first visible column and the expand-mark setting.
    m_tree->setRootIsDecorated(!m_view->groupColumns().isEmpty() || m_view->detailView());
    for (int c = 0; c < m_view->columnCount() && c < m_header->count(); ++c) {
        const DataGridColumn& column = m_view->column(c);
        // With an indentation of 20, one grouping level and expand marks, a first column of 80
        // gets a section of 80 + 40 = 120.
        const int width = column.width + rowIndent(c);
        if (column.visible && m_header->sectionSize(c) != width)
            m_header->resizeSection(c, width);
    }
    // The header can mark one column only, so the first sort key is shown; section -1 stands for
    // no mark.
    const QList<DataGridSortKey>& keys = m_view->sortKeys();
    if (keys.isEmpty())
        m_header->setSortIndicator(-1, Qt::AscendingOrder);
    else
        m_header->setSortIndicator(keys.first().column, keys.first().order);
    // Laying out the rows again is costly and this method runs on each rearrangement, so it is
    // done only when the height has changed.
    if (m_rowHeight != m_view->rowHeight()) {
        m_rowHeight = m_view->rowHeight();
        m_tree->doItemsLayout();
    }
    m_footer->setVisible(m_view->hasSummaries());
    m_footer->setMinimumHeight(m_footer->sizeHint().height());
    m_footer->update();
    m_syncing = false;
}

int DataGrid::rowIndent(int logical) const
{
    // Rows of a grouped or detailed view are indented inside the first visible
    // column; it is widened by as much, so that its cells keep their width.
    for (int v = 0; v < m_header->count(); ++v) {
        const int first = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(first))
            continue;
        if (first != logical)
            return 0;
        // One step for each grouping level and one for the expand mark at the root: two levels
        // with an indentation of 20 give 60.
        return m_tree->indentation() *
               (int(m_view->groupColumns().size()) + (m_tree->rootIsDecorated() ? 1 : 0));
    }
    return 0;
}

// Puts back what a reset of the rows loses. Open rows come before the scroll position, because
// they decide how far the list can scroll.
void DataGrid::afterRearrange()
{
    // Remembered record numbers belong to one row list, so a different list drops them. Group
    // exceptions are kept, as their keys are built from texts. The weak pointer tells the lists
    // apart without keeping the old one alive.
    const bool reread = m_boundRows.lock() != m_view->rows();
    if (reread) {
        m_boundRows = m_view->rows();
        m_allRecordsExpanded = false;
        m_expandedRecords.clear();
    }
    applyColumns();
    restoreExpansion();
    // A re-read of the same list, or records taken out or put in one by one
    // (after a save, a void or a print), stays where the user was looking; a new
    // search or order starts at the current row.
    const int scroll = std::exchange(m_scrollSaved, -1);
    const bool stay =
        (reread || m_view->keepsPlace() || m_view->rearrangedByAppend()) && scroll >= 0;
    // Putting the current row back is no reason to scroll to it, neither now nor
    // when hidden rows are shown again.
    const bool autoScroll = m_tree->hasAutoScroll();
    m_tree->setAutoScroll(autoScroll && !stay);
    focusRecordRow(m_view->focusedRecord());
    m_tree->setAutoScroll(autoScroll);
    if (stay) {
        // Hidden rows (the list behind the editor's tab) are laid out once when
        // shown again, not after every save; the bar keeps its value meanwhile.
        if (m_tree->isVisible())
            m_tree->layoutNow();
        m_tree->verticalScrollBar()->setValue(scroll);
    } else if (m_view->focusedRecord() >= 0) {
        // The new rows must be laid out first, or scrollTo would work from old positions. With no
        // focused record the bar is left alone.
        m_tree->layoutNow();
        m_tree->scrollTo(m_model->indexOfRecord(m_view->focusedRecord()));
    }
    m_footer->update();
}

// Names a group by its path from the outermost level, because group numbers change when rows are
// rearranged. Walking up the parents and prepending puts the outer level first. The control
// characters keep the parts apart: without them, column 1 with text "23" and column 12 with text
// "3" would both read "123".
QString DataGrid::groupKey(int group) const
{
    QString key;
    for (int g = group; g >= 0; g = m_view->arrangement().group(g).parent) {
        const GridGroup& item = m_view->arrangement().group(g);
        key.prepend(QString::number(item.column) + QChar(0x1f) +
                    m_view->displayText(item.record, item.column) + QChar(0x1e));
    }
    return key;
}

// Works on a tree that the reset has closed completely, so it opens rows and closes none.
void DataGrid::restoreExpansion()
{
    m_restoring = true;
    const GridArrangement& a = m_view->arrangement();
    const bool allGroups = m_groupsExpanded && m_groupExceptions.isEmpty();
    if (allGroups && a.isGrouped() && !m_view->detailView()) {
        // Records cannot be expanded here, so this opens exactly the groups, in
        // one pass however many there are.
        m_tree->expandAll();
    } else {
        // With a detail view, expandAll would open the records too, so the groups are opened one
        // at a time.
        for (int g = 0; g < int(a.groups().size()); ++g) {
            // The two values differ in two cases: open by default and no exception, or closed by
            // default and an exception. Both mean that the group is open.
            if (allGroups || m_groupsExpanded != m_groupExceptions.contains(groupKey(g)))
                m_tree->expand(m_model->indexOfGroup(g));
        }
    }
    if (m_view->detailView()) {
        if (m_allRecordsExpanded) {
            // p is a position in the arrangement, and a.record(p) the record shown there. Records
            // without details are passed over.
            for (int p = 0; p < a.size(); ++p) {
                if (m_view->detailCount(a.record(p)) > 0)
                    m_tree->expand(m_model->indexOfRecord(a.record(p)));
            }
        } else {
            for (const int r : std::as_const(m_expandedRecords)) {
                // A record that has no row now stays in the set, so it opens again once it is
                // back.
                const QModelIndex index = m_model->indexOfRecord(r);
                if (index.isValid())
                    m_tree->expand(index);
            }
        }
    }
    m_restoring = false;
}

void DataGrid::focusRecordRow(int record)
{
    const QModelIndex index = m_model->indexOfRecord(record);
    // A record without a row clears the selection. Without the flag, that would come back as
    // focused record -1 and the view would lose its record.
    m_syncing = true;
    if (index.isValid())
        m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    else
        m_tree->selectionModel()->clear(); // no current row, and nothing highlighted
    m_syncing = false;
}

// Finds the detail column under x by adding up the detail view's own widths, as the header's
// sections belong to the main view. With a left edge of 40 and widths 50 and 60, x = 95 falls in
// the second column, which covers 90 to 149. Right of the last column the result is -1.
int DataGrid::detailColumnAt(const QModelIndex& index, int x) const
{
    const DataGridView* detail = m_view->detailView();
    if (!detail)
        return -1;
    int left = m_tree->contentLeft(index);
    for (const int c : detail->visibleColumns()) {
        const int width = detail->column(c).width;
        if (x >= left && x < left + width)
            return c;
        left += width;
    }
    return -1;
}

void DataGrid::onClicked(const QModelIndex& index, bool doubleClick)
{
    switch (m_model->rowKind(index)) {
    case DataGridModel::RowKind::Record: {
        const int record = m_model->record(index);
        // The focus moves before the signal goes out, so a handler that asks the view finds the
        // clicked record.
        m_view->setFocusedRecord(record);
        if (doubleClick)
            emit m_view->cellDoubleClicked(record, index.column());
        else
            emit m_view->cellClicked(record, index.column());
        break;
    }
    case DataGridModel::RowKind::Group:
        if (doubleClick)
            m_tree->setExpanded(index, !m_tree->isExpanded(index));
        break;
    case DataGridModel::RowKind::Detail: {
        DataGridView* detail = m_view->detailView();
        const int record = m_model->record(index);
        // The tree's clicked signals carry no position, so the place of the last press tells which
        // detail column was meant.
        const int column = detailColumnAt(index, m_tree->lastPressPos().x());
        // For a detail row the record number belongs to the detail view, so focus and signals go
        // there and not to the main view.
        detail->setFocusedRecord(record);
        if (doubleClick)
            emit detail->cellDoubleClicked(record, column);
        else
            emit detail->cellClicked(record, column);
        break;
    }
    default:
        break;
    }
}

void DataGrid::setGroupPanelVisible(bool visible)
{
    // The panels exist only after createView; until then the call does nothing.
    if (m_groupPanel)
        m_groupPanel->setVisible(visible);
}

void DataGrid::setFooterVisible(bool visible)
{
    if (m_footer)
        m_footer->setVisible(visible);
}

void DataGrid::setFindPanelVisible(bool visible)
{
    if (m_find)
        m_find->setVisible(visible);
}

void DataGrid::expandAll()
{
    if (!m_view)
        return;
    // Changes the default and drops the exceptions, so groups that appear later start open as
    // well.
    m_groupsExpanded = true;
    m_groupExceptions.clear();
    m_allRecordsExpanded = true;
    m_expandedRecords.clear();
    // The new state is already recorded as a whole; with this flag the handlers ignore whatever
    // the tree signals meanwhile.
    m_restoring = true;
    m_tree->expandAll();
    m_restoring = false;
}

void DataGrid::collapseAll()
{
    if (!m_view)
        return;
    m_groupsExpanded = false;
    m_groupExceptions.clear();
    m_allRecordsExpanded = false;
    m_expandedRecords.clear();
    m_restoring = true;
    m_tree->collapseAll();
    m_restoring = false;
}

bool DataGrid::isRecordExpanded(int record) const
{
    const QModelIndex index = m_model ? m_model->indexOfRecord(record) : QModelIndex();
    return index.isValid() && m_tree->isExpanded(index);
}

void DataGrid::setRecordExpanded(int record, bool expanded)
{
    const QModelIndex index = m_model ? m_model->indexOfRecord(record) : QModelIndex();
    // m_restoring is not set here, so the change passes through the expanded and collapsed
    // handlers and is remembered like a click.
    if (index.isValid())
        m_tree->setExpanded(index, expanded);
}

bool DataGrid::isGroupExpanded(int group) const
{
    const QModelIndex index = m_model ? m_model->indexOfGroup(group) : QModelIndex();
    return index.isValid() && m_tree->isExpanded(index);
}

void DataGrid::setGroupExpanded(int group, bool expanded)
{
    // Group numbers hold only for the current arrangement; the handlers store the group's key
    // instead, which lasts beyond it.
    const QModelIndex index = m_model ? m_model->indexOfGroup(group) : QModelIndex();
    if (index.isValid())
        m_tree->setExpanded(index, expanded);
}

QMenu* DataGrid::createHeaderMenu(int column, QWidget* parent)
{
    // The menu belongs to its parent, so a caller that wants it gone sooner has to delete it.
    auto* menu = new QMenu(parent ? parent : this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    if (!m_view)
        return menu;
    const bool isColumn = m_view && column >= 0 && column < m_view->columnCount();
    auto add = [menu](const QString& text, const char* name, bool enabled, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        // The menu is the context object, so the connection ends with it.
        QObject::connect(action, &QAction::triggered, menu, slot);
        return action;
    };
    // -1: not sorted by this column.
    const int order = isColumn ? int(m_view->sortOrder(column).value_or(Qt::SortOrder(-1))) : -1;
    const bool grouped = isColumn && m_view->groupColumns().contains(column);

    QAction* asc = add(QStringLiteral("升序排序"), "actSortAscending", isColumn,
                       [this, column] { m_view->sortBy(column, Qt::AscendingOrder); });
    asc->setCheckable(true);
    asc->setChecked(order == Qt::AscendingOrder);
    QAction* desc = add(QStringLiteral("降序排序"), "actSortDescending", isColumn,
                        [this, column] { m_view->sortBy(column, Qt::DescendingOrder); });
    desc->setCheckable(true);
    desc->setChecked(order == Qt::DescendingOrder);
    add(QStringLiteral("清除排序"), "actClearSorting", !m_view->sortKeys().isEmpty(),
        [this] { m_view->clearSorting(); });
    menu->addSeparator();
    add(QStringLiteral("按此列分组"), "actGroupByColumn", isColumn && !grouped,
        [this, column] { m_view->groupBy(column); });
    add(QStringLiteral("取消分组"), "actUngroup", grouped,
        [this, column] { m_view->ungroup(column); });
    add(QStringLiteral("清除全部分组"), "actClearGrouping", !m_view->groupColumns().isEmpty(),
        [this] { m_view->clearGrouping(); });
    menu->addSeparator();
    // The last visible column cannot be hidden, which leaves a header section to open this menu
    // from.
    add(QStringLiteral("隐藏此列"), "actHideColumn",
        isColumn && m_view->column(column).visible && m_view->visibleColumns().size() > 1,
        [this, column] { m_view->setColumnVisible(column, false); });
    add(QStringLiteral("列选择器"), "actColumnChooser", true, [this] { showColumnChooser(); });
    menu->addSeparator();
    add(QStringLiteral("最佳列宽"), "actBestFit", isColumn, [this, column] { bestFit(column); });
    add(QStringLiteral("最佳列宽（全部列）"), "actBestFitAll", true, [this] {
        for (const int c : m_view->visibleColumns())
            bestFit(c);
    });
    return menu;
}

ColumnChooser* DataGrid::showColumnChooser()
{
    // Built on first use and kept, so later calls bring the same window to the front.
    if (!m_chooser)
        m_chooser = new ColumnChooser(m_view, this);
    m_chooser->show();
    m_chooser->raise();
    return m_chooser;
}

void DataGrid::bestFit(int column)
{
    if (!m_view || column < 0 || column >= m_view->columnCount())
        return;
    const QFontMetrics fm(m_tree->font());
    const QFontMetrics headerFm(m_header->font());
    // The caption sets the least width; rows and footer can only widen it.
    int width = headerFm.horizontalAdvance(m_view->caption(column)) + 28;
    // The rows on screen and the first couple of thousand: enough to judge by,
    // and measuring a hundred thousand texts would freeze the window.
    const GridArrangement& a = m_view->arrangement();
    QList<int> records;
    for (int p = 0; p < std::min(a.size(), 2000); ++p)
        records << a.record(p);
    // Walks down from the top row on screen, which may lie far beyond the first 2000. A record
    // collected twice does not change the maximum.
    for (QModelIndex index = m_tree->indexAt(QPoint(1, 1)); index.isValid();
         index = m_tree->indexBelow(index)) {
        if (m_tree->visualRect(index).top() > m_tree->viewport()->height())
            break;
        if (m_model->rowKind(index) == DataGridModel::RowKind::Record)
            records << m_model->record(index);
    }
    for (const int r : std::as_const(records))
        width =
            std::max(width, fm.horizontalAdvance(m_view->displayText(r, column).left(200)) + 12);
    if (m_view->column(column).summary != SummaryKind::None)
        width = std::max(width, fm.horizontalAdvance(m_view->footerText(column)) + 20);
    // A single long text cannot take the column beyond 1000 pixels. The indent is not included, as
    // applyColumns adds it.
    m_view->setColumnWidth(column, std::min(width, 1000));
}

void DataGrid::setPopupMenu(QMenu* menu)
{
    m_popup = menu;
    if (!m_tree)
        return;
    m_tree->setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    // Drops the handler of an earlier call; otherwise setting a menu twice would open it twice for
    // one click.
    disconnect(m_tree, &QWidget::customContextMenuRequested, this, nullptr);
    if (!menu)
        return;
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        const QModelIndex index = m_tree->indexAt(pos);
        // The record under the pointer gets the focus first, so the menu's actions find it in the
        // view. On a group row or empty space the focus stays as it was.
        if (m_model->rowKind(index) == DataGridModel::RowKind::Record)
            m_view->setFocusedRecord(m_model->record(index));
        if (m_popup)
            m_popup->exec(m_tree->viewport()->mapToGlobal(pos));
    });
}
