/*
 * Shows the rows of a grid model in a tree and paints by hand the rows that have no cells of their
 * own. drawRow asks the model for the kind of a row: group and detail rows go to their own
 * painters, which fill the viewport's width and start their content at contentLeft, and the rest
 * go to QTreeView. A press stores its position, so that a click on a detail row can later be
 * matched to a cell, and Enter on a current row becomes a signal.
 */
#include "grids/DataGridTree.h"

#include "grids/DataGridDelegate.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

DataGridTree::DataGridTree(QWidget* parent) : QTreeView(parent)
{
    // The tree now takes one height for all rows, so group and detail rows cannot have a height of
    // their own.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void DataGridTree::setGridModel(DataGridModel* model)
{
    m_model = model;
    setModel(model);
}

void DataGridTree::mousePressEvent(QMouseEvent* event)
{
    // Stored before the base class runs, because that emits the pressed signal and its slots may
    // ask for lastPressPos.
    m_lastPress = event->position().toPoint();
    QTreeView::mousePressEvent(event);
}

void DataGridTree::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad carries KeypadModifier, which is masked out; Ctrl+Enter or Shift+Enter
    // still goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
        emit enterPressed(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void DataGridTree::focusInEvent(QFocusEvent* event)
{
    // Not QAbstractItemView's, which makes the first row current without
    // highlighting it; a row becomes current only when the user picks it (a
    // click, or a key, which starts at the first row).
    QAbstractScrollArea::focusInEvent(event);
    // The skipped base handler would have asked for this repaint.
    viewport()->update();
}

int DataGridTree::depth(const QModelIndex& index) const
{
    int d = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++d;
    return d;
}

int DataGridTree::contentLeft(const QModelIndex& index) const
{
    // Sections are tried in visual order, since the user may have moved them. The position turns
    // negative once the grid is scrolled to the right.
    int left = 0;
    for (int v = 0; v < header()->count(); ++v) {
        const int logical = header()->logicalIndex(v);
        if (!header()->isSectionHidden(logical)) {
            left = header()->sectionViewportPosition(logical);
            break;
        }
    }
    // With an indentation of 20 and decorated roots, a row inside one group (depth 1) starts 40
    // pixels after the first column's edge.
    return left + indentation() * (depth(index) + (rootIsDecorated() ? 1 : 0));
}

void DataGridTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    switch (m_model ? m_model->rowKind(index) : DataGridModel::RowKind::None) {
    case DataGridModel::RowKind::Group:
        drawGroupRow(painter, option, index);
        break;
    case DataGridModel::RowKind::DetailCaption:
    case DataGridModel::RowKind::Detail:
        drawDetailRow(painter, option, index);
        break;
    default:
        QTreeView::drawRow(painter, option, index);
        break;
    }
}

void DataGridTree::drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    painter->fillRect(row, selected ? palette().highlight().color() : QColor(240, 242, 245));
    painter->setPen(DataGridDelegate::gridLineColor());
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const int left = contentLeft(index);
    // The base drawRow is not called for this row, so the expand marker has to be drawn here,
    // after the fill that would cover it, in the indentation step just left of the text.
    drawBranches(painter, QRect(left - indentation(), row.y(), indentation(), row.height()), index);
    QFont bold = font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(selected ? palette().highlightedText().color() : palette().text().color());
    // Four pixels stay free on either side, hence the 8 taken off the width.
    painter->drawText(QRect(left + 4, row.y(), row.width() - left - 8, row.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
}

void DataGridTree::drawDetailRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const DataGridView* detail = m_model->view()->detailView();
    if (!detail)
        return;
    const bool caption = m_model->rowKind(index) == DataGridModel::RowKind::DetailCaption;
    // A caption row is not painted as selected, even when the selection holds it.
    const bool selected = !caption && selectionModel() && selectionModel()->isSelected(index);
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    const int left = contentLeft(index);
    painter->fillRect(QRect(0, row.y(), left, row.height()), palette().base());

    // Cells follow the detail view's own column order and widths, not the sections of this tree's
    // header.
    int x = left;
    const int record = m_model->record(index);
    for (const int c : detail->visibleColumns()) {
        const int width = detail->column(c).width;
        QStyleOptionViewItem cell = option;
        cell.rect = QRect(x, row.y(), width, row.height());
        if (caption) {
            painter->fillRect(cell.rect, QColor(232, 235, 240));
            painter->setPen(DataGridDelegate::gridLineColor());
            // drawRect paints one pixel beyond its width and height, so the frame is shrunk to
            // stay inside the cell.
            painter->drawRect(cell.rect.adjusted(0, 0, -1, -1));
            painter->setPen(palette().text().color());
            painter->drawText(cell.rect.adjusted(4, 0, -4, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              detail->caption(c));
        } else {
            cell.state = selected ? (option.state | QStyle::State_Selected)
                                  : (option.state & ~QStyle::State_Selected);
            DataGridDelegate::paintCell(painter, cell, detail, record, c,
                                        detail->displayText(record, c), QString());
        }
        x += width;
    }
}
