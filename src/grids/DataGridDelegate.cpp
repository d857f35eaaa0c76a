/*
 * Draws the cells of record rows in place of the standard item painting. paint() finds the record
 * behind an index and hands it with the display text to paintCell(), which gets its view as an
 * argument and needs no model index. There the view's drawing hook runs first and can change or
 * take over the cell; background, grid lines, find mark and text follow in that order.
 */
#include "grids/DataGridDelegate.h"

#include "grids/DataGridModel.h"
#include "grids/DataGridView.h"
#include "grids/GridFinder.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kTextMargin = 4;

} // namespace

DataGridDelegate::DataGridDelegate(DataGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{}

QColor DataGridDelegate::findHighlight()
{
    return QColor(255, 214, 90);
}

QColor DataGridDelegate::gridLineColor()
{
    return QColor(218, 220, 224);
}

QSize DataGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height comes from the view alone, so rows do not grow with their text. A column the view
    // does not have falls back to the width in option.
    const DataGridView* view = m_model->view();
    const int width = view && index.column() < view->columnCount()
                          ? view->column(index.column()).width
                          : option.rect.width();
    return QSize(width, view ? view->rowHeight() : 30);
}

void DataGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const DataGridView* view = m_model->view();
    const int record = m_model->record(index);
    // Group and caption rows have no record (-1) and get the standard painting. It takes the
    // untouched option because the base class fills in its own copy.
    if (!view || record < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintCell(painter, opt, view, record, index.column(), opt.text, view->findNeedle());
}

void DataGridDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                 const DataGridView* view, int record, int column,
                                 const QString& text, const QString& findText)
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool selected = option.state & QStyle::State_Selected;

    CustomDrawCell cell;
    cell.view = view;
    cell.record = record;
    cell.column = column;
    cell.text = text;
    cell.value = view->cellValue(record, column);
    cell.painter = painter;
    cell.rect = option.rect;
    cell.selected = selected;
    cell.textColor = option.palette.color(QPalette::Normal,
                                          selected ? QPalette::HighlightedText : QPalette::Text);
    cell.font = option.font;

    painter->save();
    // The hook works on cell, whose text, font and colours are read back below. With handled set,
    // nothing more is painted here, and the restore undoes what the hook did to the painter.
    if (const auto& hook = view->customDrawCell()) {
        hook(cell);
        if (cell.handled) {
            painter->restore();
            return;
        }
    }

    QStyleOptionViewItem opt = option;
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (cell.background.isValid() && !selected)
        painter->fillRect(option.rect, cell.background);

    painter->setPen(gridLineColor());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    const QRect area = option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    if (area.width() <= 0 || cell.text.isEmpty()) {
        painter->restore();
        return;
    }
    QString line = cell.text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    painter->setFont(cell.font);
    const QFontMetrics fm(cell.font);
    const QString shown = fm.elidedText(line, Qt::ElideRight, area.width());
    const int shownWidth = fm.horizontalAdvance(shown);
    const Qt::Alignment align = view->column(column).alignment;
    // In a cell from x 100 to 199 the area runs from 104 to 195. Text 30 wide starts at 195 - 30 +
    // 1 = 166 when right-aligned and at 104 + (92 - 30) / 2 = 135 when centred.
    int x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() - shownWidth + 1;
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - shownWidth) / 2;

    const QRect textRect(x, area.top(), shownWidth + 1, area.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // Searched in the elided text, since the mark is placed by measuring what is really drawn; a
    // match cut off by the ellipsis gets no mark.
    const qsizetype at = GridFinder::indexIn(shown, findText);
    QRect mark;
    if (at >= 0) {
        const int from = x + fm.horizontalAdvance(shown.left(at));
        const int width = fm.horizontalAdvance(shown.mid(at, findText.size()));
        mark = QRect(from, area.top() + 3, width, area.height() - 6);
        painter->fillRect(mark, findHighlight());
    }
    painter->setPen(cell.textColor);
    painter->drawText(textRect, flags, shown);
    if (at >= 0 && selected) {
        // Light selection text would vanish on the yellow mark.
        painter->setClipRect(mark);
        // Same text at the same place, clipped to the mark, so just the matched letters turn
        // black. The restore below removes the clip.
        painter->setPen(Qt::black);
        painter->drawText(textRect, flags, shown);
    }
    painter->restore();
}
