/*
 * Runs a combo box whose rows are ticked rather than chosen. The ticks and both texts of a row
 * live in the items of one standard model, so no second list of checked rows has to be kept in
 * step. A tick set by mouse, Space or code comes back through the model's itemChanged signal,
 * which refreshes the tooltip, the painting and the listeners in one place. The event filter takes
 * over the popup input that would otherwise choose a row and close the list.
 */
#include "grids/CheckComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

#include <utility>

namespace {

constexpr int kShortRole = Qt::UserRole + 1;

} // namespace

CheckComboBox::CheckComboBox(QWidget* parent) : QComboBox(parent)
{
    m_model = new QStandardItemModel(this);
    setModel(m_model);
    // Mouse events arrive at the viewport and key events at the view itself, so both are watched.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    connect(m_model, &QStandardItemModel::itemChanged, this, [this] { textChangedInternally(); });
}

int CheckComboBox::addCheckItem(const QString& description, const QString& shortDescription)
{
    // The item is filled before it joins the model, so adding a row sends no itemChanged and no
    // checkedChanged.
    auto* item = new QStandardItem(description);
    item->setData(shortDescription.isEmpty() ? description : shortDescription, kShortRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setData(Qt::Unchecked, Qt::CheckStateRole);
    m_model->appendRow(item);
    return m_model->rowCount() - 1;
}

void CheckComboBox::clearItems()
{
    // Clearing the model resets it without itemChanged, so the refresh has to be called by hand.
    m_model->clear();
    textChangedInternally();
}

QString CheckComboBox::description(int index) const
{
    const QStandardItem* item = m_model->item(index);
    return item ? item->text() : QString();
}

QString CheckComboBox::shortDescription(int index) const
{
    const QStandardItem* item = m_model->item(index);
    return item ? item->data(kShortRole).toString() : QString();
}

bool CheckComboBox::isChecked(int index) const
{
    const QStandardItem* item = m_model->item(index);
    return item && item->checkState() == Qt::Checked;
}

void CheckComboBox::setChecked(int index, bool checked)
{
    if (QStandardItem* item = m_model->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QStringList CheckComboBox::checkedDescriptions() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i) {
        if (isChecked(i))
            list << description(i);
    }
    return list;
}

void CheckComboBox::setDelimiter(const QString& delimiter)
{
    m_delimiter = delimiter;
    textChangedInternally();
}

void CheckComboBox::setEmptyText(const QString& text)
{
    m_emptyText = text;
    textChangedInternally();
}

QString CheckComboBox::text() const
{
    // With short texts a, b and c, and a and c ticked, the default delimiter gives "a、c".
    QStringList parts;
    for (int i = 0; i < count(); ++i) {
        if (isChecked(i))
            parts << shortDescription(i);
    }
    return parts.isEmpty() ? m_emptyText : parts.join(m_delimiter);
}

void CheckComboBox::textChangedInternally()
{
    setToolTip(text());
    update();
    emit checkedChanged();
}

void CheckComboBox::showPopup()
{
    // A press left over from an earlier opening must not pair up with the first release in this
    // one.
    m_pressedRow = -1;
    QComboBox::showPopup();
}

bool CheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // The second press of two quick clicks arrives as a double click; without this case its
        // release would find no pressed row and toggle nothing.
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressedRow = view()->indexAt(mouse->position().toPoint()).row();
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            // Taking the value and resetting it to -1 lets one press count for one release at
            // most.
            const int pressed = std::exchange(m_pressedRow, -1);
            // The release of the press that opened the list lands here too,
            // over whatever item the list put under the pointer: not a choice.
            if (mouse->button() == Qt::LeftButton && index.isValid() && index.row() == pressed)
                setChecked(index.row(), !isChecked(index.row()));
            // Consumed either way, so the list stays open for the next item.
            return true;
        }
        default:
            break;
        }
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid())
                setChecked(index.row(), !isChecked(index.row()));
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style option starts out with the current item's text and icon; the box shows the ticked
    // rows instead.
    option.currentText = text();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
