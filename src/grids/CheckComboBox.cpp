#include "grids/CheckComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace {

constexpr int kShortRole = Qt::UserRole + 1;

} // namespace

CheckComboBox::CheckComboBox(QWidget* parent) : QComboBox(parent)
{
    m_model = new QStandardItemModel(this);
    setModel(m_model);
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    connect(m_model, &QStandardItemModel::itemChanged, this, [this] { textChangedInternally(); });
}

int CheckComboBox::addCheckItem(const QString& description, const QString& shortDescription)
{
    auto* item = new QStandardItem(description);
    item->setData(shortDescription.isEmpty() ? description : shortDescription, kShortRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setData(Qt::Unchecked, Qt::CheckStateRole);
    m_model->appendRow(item);
    return m_model->rowCount() - 1;
}

void CheckComboBox::clearItems()
{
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

bool CheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            // Consumed here, so the list stays open for the next item.
            setChecked(index.row(), !isChecked(index.row()));
            return true;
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
    option.currentText = text();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
