#pragma once

#include <QSet>
#include <QWidget>

#include <memory>

class QMenu;
class DataGridView;
class DataGridModel;
class DataGridTree;
class DataGridHeader;
class DataGridDelegate;
class FooterBar;
class FindPanel;
class GroupPanel;
class ColumnChooser;
class DbRows;

// The data grid of the list windows: a group panel, the rows (group rows, records
// and expandable detail rows), the footer with the column summaries and the find
// panel, over one table view and optionally its detail view. The views hold the
// columns and the data; the grid shows them and turns the user's clicks into
// changes of the views.
//
//     auto* grid = new DataGrid(this);
//     DataGridView* tv = grid->createView("tvList");
//     tv->addColumn("Status", "状态", 80); ...
//     BindcxGrid(tv, qry, sql);
class DataGrid : public QWidget
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // The view this grid shows; made once, named as the window names it.
    DataGridView* createView(const QString& name);
    // A child level: its records appear under the record of the main view whose
    // master field equals their detail field.
    DataGridView* createDetailView(const QString& name, const QString& masterField,
                                   const QString& detailField);
    DataGridView* view() const { return m_view; }
    DataGridView* detailView() const { return m_detail; }
    QList<DataGridView*> views() const;

    DataGridTree* tree() const { return m_tree; }
    DataGridModel* model() const { return m_model; }
    DataGridHeader* header() const { return m_header; }
    FooterBar* footer() const { return m_footer; }
    FindPanel* findPanel() const { return m_find; }
    GroupPanel* groupPanel() const { return m_groupPanel; }

    void setGroupPanelVisible(bool visible);
    void setFooterVisible(bool visible);
    void setFindPanelVisible(bool visible);

    // Rows of the detail level and group rows.
    void expandAll();
    void collapseAll();
    bool isRecordExpanded(int record) const;
    void setRecordExpanded(int record, bool expanded);
    bool isGroupExpanded(int group) const;
    void setGroupExpanded(int group, bool expanded);

    // The header's own menu for a column (-1: the empty part of the header). The
    // caller owns the menu.
    QMenu* createHeaderMenu(int column, QWidget* parent = nullptr);
    ColumnChooser* showColumnChooser();
    // Widens or narrows a column to what its caption and values need.
    void bestFit(int column);

    // The window's popup menu of the rows; shown for a right click on a row,
    // after that row is focused.
    void setPopupMenu(QMenu* menu);

private:
    void setUpView();
    void applyColumns();
    // How far rows are indented inside the column (only the first visible one).
    int rowIndent(int logical) const;
    void afterRearrange();
    void restoreExpansion();
    QString groupKey(int group) const;
    void focusRecordRow(int record);
    void onClicked(const QModelIndex& index, bool doubleClick);
    int detailColumnAt(const QModelIndex& index, int x) const;

    DataGridView* m_view = nullptr;
    DataGridView* m_detail = nullptr;
    DataGridModel* m_model = nullptr;
    DataGridTree* m_tree = nullptr;
    DataGridHeader* m_header = nullptr;
    DataGridDelegate* m_delegate = nullptr;
    FooterBar* m_footer = nullptr;
    FindPanel* m_find = nullptr;
    GroupPanel* m_groupPanel = nullptr;
    ColumnChooser* m_chooser = nullptr;
    QMenu* m_popup = nullptr;

    bool m_syncing = false;
    bool m_restoring = false;
    int m_rowHeight = -1;
    int m_scrollSaved = -1;
    std::weak_ptr<const DbRows> m_boundRows;
    bool m_groupsExpanded = true; // groups not in m_groupExceptions
    QSet<QString> m_groupExceptions;
    bool m_allRecordsExpanded = false;
    QSet<int> m_expandedRecords;
};
