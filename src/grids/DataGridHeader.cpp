/*
 * Tells sort clicks apart from headers carried out of the row. A press notes the section and the
 * modifiers; moving far enough above or below the row turns that press into a carry, and the
 * release then reports where the column was let go. Without a carry, the base class does the
 * clicking, resizing and moving within the row.
 */
#include "grids/DataGridHeader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

#include <utility>

DataGridHeader::DataGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // sectionClicked carries no modifiers, so those noted at the press are used.
    connect(this, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (!m_dragging)
            emit sortClicked(logical, m_modifiers & Qt::ShiftModifier);
    });
}

QString DataGridHeader::columnMimeType()
{
    return QStringLiteral("application/x-tabiro-grid-column");
}

void DataGridHeader::mousePressEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    m_pressed =
        event->button() == Qt::LeftButton ? logicalIndexAt(event->position().toPoint()) : -1;
    m_pressPos = event->position().toPoint();
    // A press near a section edge resizes rather than moves.
    if (m_pressed >= 0 && cursor().shape() == Qt::SplitHCursor)
        m_pressed = -1;
    QHeaderView::mousePressEvent(event);
}

void DataGridHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_carried >= 0)
        return;
    // With a drag distance of 10 and a height of 24, carrying starts at y -11 or 35; smaller slips
    // stay a move within the row.
    const int margin = QApplication::startDragDistance();
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) &&
        (pos.y() < -margin || pos.y() > height() + margin)) {
        m_carried = m_pressed;
        m_pressed = -1;
        // End the header's own move first, back where it started, and let the
        // release that ends it not count as a click.
        m_dragging = true;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos),
                            event->globalPosition(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        // The click signal is emitted during the call above, so the flag can drop right after it.
        m_dragging = false;
        QApplication::setOverrideCursor(Qt::DragMoveCursor);
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void DataGridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = -1;
    if (m_carried >= 0) {
        // Cleared before the signal goes out, so a slot that gets back into the header finds no
        // carry in progress.
        const int column = std::exchange(m_carried, -1);
        QApplication::restoreOverrideCursor();
        emit columnDropped(column, event->globalPosition().toPoint());
        // The base class already had its release when the carry began.
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void DataGridHeader::contextMenuEvent(QContextMenuEvent* event)
{
    emit menuRequested(logicalIndexAt(event->pos()), event->globalPos());
    event->accept();
}
