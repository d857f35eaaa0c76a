/*
 * Draws and drives the strips around a grid view: summaries below the rows, a find box, grouping
 * buttons and a list of columns to show. The view holds the real state; these widgets read
 * captions, order, sort direction and visibility from it and pass user input back as calls on it.
 * The view's signals then refresh the widgets. That circle is broken where needed, by comparing
 * before writing or by a flag while a list is filled.
 */
#include "grids/GridPanels.h"

#include "grids/DataGridHeader.h"
#include "grids/DataGridView.h"
#include "grids/WidgetHelper.h"

#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

FooterBar::FooterBar(DataGridView* view, QHeaderView* header, QWidget* parent)
    : QWidget(parent), m_view(view), m_header(header)
{
    setObjectName(QStringLiteral("footer"));
    // The attribute tells Qt not to erase the background, so paintEvent() has to cover every pixel
    // itself; its fillRect() does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto repaint = [this] {
        update();
    };
    connect(view, &DataGridView::rearranged, this, repaint);
    connect(view, &DataGridView::columnsChanged, this, repaint);
    connect(view, &DataGridView::summariesChanged, this, repaint);
    connect(header, &QHeaderView::sectionResized, this, repaint);
    connect(header, &QHeaderView::sectionMoved, this, repaint);
    connect(header, &QHeaderView::geometriesChanged, this, repaint);
}

QSize FooterBar::sizeHint() const
{
    return QSize(200, std::max(fontMetrics().height() + 12, m_view ? m_view->rowHeight() : 30));
}

// Returns one entry for each visible column with a summary kind, in logical column order rather
// than display order. Painting and tooltips both call it, so the areas that answer the mouse match
// what is drawn.
QList<FooterBar::Cell> FooterBar::cells() const
{
    QList<Cell> list;
    if (!m_view)
        return list;
    // The header lies over the tree's viewport, which starts at the frame's edge.
    const int shift = m_header->geometry().left() + m_header->parentWidget()->geometry().left() -
                      geometry().left();
    const QFontMetrics fm = fontMetrics();
    auto hasSummary = [this](int c) {
        return m_view->column(c).summary != SummaryKind::None;
    };
    for (int c = 0; c < m_view->columnCount(); ++c) {
        if (!hasSummary(c) || m_header->isSectionHidden(c))
            continue;
        Cell cell{c, {}, m_view->footerText(c), {}};
        int left = m_header->sectionViewportPosition(c) + shift;
        int right = left + m_header->sectionSize(c);
        // Of the 16 extra pixels, 2 + 2 are taken off the box below, 4 + 4 are the inset of the
        // drawn text, and 4 are spare.
        const int needed = fm.horizontalAdvance(cell.text) + 16;
        const bool rightAligned = m_view->column(c).alignment & Qt::AlignRight;
        // Borrow the room of neighbours that show nothing, in display order.
        for (int v = m_header->visualIndex(c); right - left < needed;) {
            v += rightAligned ? -1 : 1;
            if (v < 0 || v >= m_header->count())
                break;
            const int n = m_header->logicalIndex(v);
            // A hidden section has no width to lend and does not block the one beyond it, unlike a
            // column with a summary, which ends the search.
            if (m_header->isSectionHidden(n))
                continue;
            if (hasSummary(n))
                break;
            // Example: a right-aligned column spans 200 to 260 and needs 100, and its left
            // neighbour is 80 wide. left becomes max(200 - 80, 260 - 100) = 160, so just 40 of the
            // 80 are taken and the loop ends. A left-aligned column moves its right edge the same
            // way.
            if (rightAligned)
                left = std::max(left - m_header->sectionSize(n), right - needed);
            else
                right = std::min(right + m_header->sectionSize(n), left + needed);
        }
        cell.box = QRect(left, 0, right - left, height()).adjusted(2, 3, -2, -3);
        // The 8 matches the inset of 4 on each side in paintEvent(), so the text is elided to the
        // width it is drawn in.
        cell.shown = fm.elidedText(cell.text, Qt::ElideRight, cell.box.width() - 8);
        list.append(cell);
    }
    return list;
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(240, 242, 245));
    painter.setPen(QColor(200, 203, 208));
    painter.drawLine(rect().topLeft(), rect().topRight());
    for (const Cell& cell : cells()) {
        painter.setPen(QColor(200, 203, 208));
        painter.drawRect(cell.box.adjusted(0, 0, -1, -1));
        painter.setPen(palette().text().color());
        const Qt::Alignment align = m_view->column(cell.column).alignment & Qt::AlignHorizontal_Mask;
        painter.drawText(cell.box.adjusted(4, 0, -4, 0),
                         align | Qt::AlignVCenter | Qt::TextSingleLine, cell.shown);
    }
}

bool FooterBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const Cell& cell : cells()) {
            if (cell.box.contains(help->pos())) {
                // The tip carries the whole text, also when the cell shows it elided. Passing
                // cell.box makes Qt hide the tip once the pointer leaves that cell.
                QToolTip::showText(help->globalPos(), cell.text, this, cell.box);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

FindPanel::FindPanel(DataGridView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("findPanel"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("findEdit"));
    m_edit->setClearButtonEnabled(true);
    m_find = new QPushButton(QStringLiteral("查找"), this);
    m_find->setObjectName(QStringLiteral("findButton"));
    m_clear = new QPushButton(QStringLiteral("清除"), this);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_find);
    layout->addWidget(m_clear);

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_view)
            m_view->setFindText(text);
    });
    connect(m_find, &QPushButton::clicked, this, [this] {
        if (m_view)
            m_view->setFindText(m_edit->text());
    });
    // No call on the view is needed here: clearing fires textChanged, and the handler above passes
    // the empty text on.
    connect(m_clear, &QPushButton::clicked, m_edit, &QLineEdit::clear);
    // Ctrl+F goes to the find box from anywhere in the window, as 查找 says.
    auto* goFind = new QShortcut(QKeySequence::Find, this);
    connect(goFind, &QShortcut::activated, m_edit, [this] {
        m_edit->setFocus(Qt::ShortcutFocusReason);
        m_edit->selectAll();
    });
    m_find->setToolTip(ShortcutHint(QKeySequence::Find));
    SetButtonShortcut(m_clear, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(view, &DataGridView::findTextChanged, this, &FindPanel::syncFromView);
    connect(view, &DataGridView::columnsChanged, this, &FindPanel::syncFromView);
    syncFromView();
}

void FindPanel::syncFromView()
{
    if (!m_view)
        return;
    m_edit->setPlaceholderText(m_view->findHint());
    // The view may be announcing the very text just typed. Without the comparison setText() would
    // run then too and move the cursor to the end, which spoils editing in the middle of the text.
    if (m_edit->text() != m_view->findText())
        m_edit->setText(m_view->findText());
}

GroupPanel::GroupPanel(DataGridView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("groupPanel"));
    setAcceptDrops(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(6, 4, 6, 4);
    m_hint = new QLabel(hintText(), this);
    m_hint->setObjectName(QStringLiteral("groupPanelHint"));
    m_hint->setStyleSheet(QStringLiteral("color: gray;"));
    m_layout->addWidget(m_hint);
    m_layout->addStretch(1);
    connect(view, &DataGridView::columnsChanged, this, &GroupPanel::rebuild);
    connect(view, &DataGridView::rearranged, this, &GroupPanel::rebuild);
    rebuild();
}

QString GroupPanel::hintText()
{
    return QStringLiteral("拖动列标题到此处按该列分组");
}

void GroupPanel::rebuild()
{
    if (!m_view)
        return;
    // Rebuilt only when something shown changed, not on every find keystroke.
    QString signature;
    // Each grouping column adds its caption, a separator and its direction, "a;" for ascending or
    // "d;" for descending. Two columns may share a caption, so the column numbers are compared as
    // well.
    for (const int c : m_view->groupColumns())
        signature += m_view->caption(c) + (m_view->sortOrder(c) == Qt::DescendingOrder
                                               ? QStringLiteral("\x1fd;")
                                               : QStringLiteral("\x1fa;"));
    if (signature == m_signature && m_shown == m_view->groupColumns())
        return;
    m_signature = signature;
    m_shown = m_view->groupColumns();
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_hint->setVisible(m_shown.isEmpty());
    int index = 0;
    for (const int c : m_shown) {
        const bool descending = m_view->sortOrder(c) == Qt::DescendingOrder;
        auto* button = new QPushButton(
            m_view->caption(c) + (descending ? QStringLiteral(" ▼") : QStringLiteral(" ▲")), this);
        button->setObjectName(QStringLiteral("groupButton_") + m_view->column(c).field);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QPushButton::clicked, this, [this, c] {
            if (m_view)
                m_view->sortBy(c,
                               m_view->sortOrder(c) == Qt::DescendingOrder ? Qt::AscendingOrder
                                                                           : Qt::DescendingOrder,
                               true);
        });
        connect(button, &QWidget::customContextMenuRequested, this, [this, c, button](QPoint p) {
            QMenu menu;
            menu.addAction(QStringLiteral("取消分组"), this, [this, c] {
                if (m_view)
                    m_view->ungroup(c);
            });
            menu.exec(button->mapToGlobal(p));
        });
        // The hint is item 0 of the layout and the stretch comes last, so button i belongs at 1 +
        // i. Deleting the old buttons above also took them out of the layout, which keeps this
        // count right.
        m_layout->insertWidget(1 + index++, button);
        button->show(); // the layout would only show it on the next event loop pass
        m_buttons.append(button);
    }
}

// With button centres at 50 and 150, x = 100 gives 1, between them, and x = 200 gives 2, the end;
// an empty panel gives 0. This relies on m_buttons being in display order, as rebuild() appends
// them.
int GroupPanel::dropPosition(const QPoint& pos) const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (pos.x() < m_buttons[i]->geometry().center().x())
            return i;
    }
    return int(m_buttons.size());
}

void GroupPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(DataGridHeader::columnMimeType()))
        event->acceptProposedAction();
}

void GroupPanel::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(DataGridHeader::columnMimeType()))
        event->acceptProposedAction();
}

void GroupPanel::dropEvent(QDropEvent* event)
{
    if (!m_view || !event->mimeData()->hasFormat(DataGridHeader::columnMimeType()))
        return;
    bool ok = false;
    // The payload is the column number as decimal text, e.g. "3". ok tells a real 0 from a failed
    // conversion, which also yields 0, and the range check comes before the number reaches the
    // view.
    const int column = event->mimeData()->data(DataGridHeader::columnMimeType()).toInt(&ok);
    if (!ok || column < 0 || column >= m_view->columnCount())
        return;
    m_view->groupBy(column, dropPosition(event->position().toPoint()));
    event->acceptProposedAction();
}

ColumnChooser::ColumnChooser(DataGridView* view, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_view(view)
{
    setObjectName(QStringLiteral("columnChooser"));
    setWindowTitle(QStringLiteral("列选择器"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("columnList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("勾选要显示的列："), this));
    layout->addWidget(m_list);
    resize(220, 360);
    // itemChanged fires for changes made by code as well as by the user; m_updating tells the two
    // apart.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_updating || !m_view)
            return;
        const int column = item->data(Qt::UserRole).toInt();
        const bool visible = item->checkState() == Qt::Checked;
        // At least one column stays visible.
        if (!visible && m_view->visibleColumns() == QList<int>{column}) {
            // Putting the check mark back fires itemChanged again; the flag makes that nested call
            // return at once.
            m_updating = true;
            item->setCheckState(Qt::Checked);
            m_updating = false;
            return;
        }
        m_view->setColumnVisible(column, visible);
    });
    connect(view, &DataGridView::columnsChanged, this, &ColumnChooser::rebuild);
    rebuild();
}

// Fills the list in display order, so a row's number is not its column number; the latter travels
// in UserRole. Setting the check states fires itemChanged, and without the flag each refill would
// write visibility back to the view.
void ColumnChooser::rebuild()
{
    if (!m_view)
        return;
    m_updating = true;
    m_list->clear();
    for (const int c : m_view->columnOrder()) {
        auto* item = new QListWidgetItem(m_view->caption(c), m_list);
        item->setData(Qt::UserRole, c);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_view->column(c).visible ? Qt::Checked : Qt::Unchecked);
    }
    m_updating = false;
}
