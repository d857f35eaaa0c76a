#include "ui/TranslateHelper.h"

#include "ui/ImageButton.h"
#include "storage/DbHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPicture>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTableWidget>
#include <QWidget>

namespace {

struct TextPair
{
    QString oldText;
    QString newText;
};

// Row 1 holds the designed texts, row 2 the texts to show instead. The picture
// columns share the table but are never captions.
QList<TextPair> ReadTextPairs()
{
    DbQuery query;
    if (!GetQuery(query, QStringLiteral("select * from tb_Translate order by id")) ||
        query.rowCount() == 0)
        return {};
    const int newRow = query.rowCount() > 1 ? 1 : 0;
    QList<TextPair> pairs;
    for (int column = 1; column < query.columnCount(); ++column) {
        const QString name = query.fieldNames().at(column).toUpper();
        if (name == QLatin1String("LOGO") || name == QLatin1String("QRCODE"))
            continue;
        // An empty new text is no caption anybody chose (the window never saves
        // one); it keeps the designed text rather than blanking every caption.
        const QString newText = query.text(newRow, column);
        if (!newText.isEmpty())
            pairs.append({query.text(0, column), newText});
    }
    return pairs;
}

// Another window (a dialog owned by this one, or a form docked into it) keeps
// its captions to itself and translates them on its own. Menus are popup
// windows too but belong to the window whose menu bar shows them.
bool IsOtherWindow(const QObject* object)
{
    if (!object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    if (qobject_cast<const QMenu*>(widget))
        return false;
    return widget->isWindow() || qobject_cast<const QDialog*>(widget) ||
           qobject_cast<const QMainWindow*>(widget);
}

// The window's components depth first, in creation order.
void CollectComponents(const QObject* parent, QList<QObject*>& components)
{
    for (QObject* child : parent->children()) {
        if (IsOtherWindow(child))
            continue;
        components.append(child);
        CollectComponents(child, components);
    }
}

// A label showing a picture has no caption; giving it text would drop the picture.
bool ShowsPicture(const QLabel* label)
{
    return !label->pixmap().isNull() || !label->picture().isNull() || label->movie() != nullptr;
}

void ReplaceIfEqual(const QString& caption, const TextPair& pair, auto&& set)
{
    if (caption == pair.oldText)
        set(pair.newText);
}

void TranslateComponent(QWidget* form, QObject* component, const TextPair& pair,
                        const QSet<const QObject*>& formLabels)
{
    ReplaceIfEqual(form->windowTitle(), pair, [&](const QString& t) { form->setWindowTitle(t); });

    auto* label = qobject_cast<QLabel*>(component);
    if (label && formLabels.contains(label)) {
        ReplaceIfEqual(label->text(), pair, [&](const QString& t) { label->setText(t); });
        return;
    }
    if (auto* box = qobject_cast<QGroupBox*>(component)) {
        ReplaceIfEqual(box->title(), pair, [&](const QString& t) { box->setTitle(t); });
        return;
    }
    if (auto* button = qobject_cast<QPushButton*>(component)) {
        if (!qobject_cast<ImageButton*>(button))
            ReplaceIfEqual(button->text(), pair, [&](const QString& t) { button->setText(t); });
        return;
    }
    // Menu titles are the texts of their menu actions, which the menus own.
    if (auto* action = qobject_cast<QAction*>(component)) {
        if (!action->isSeparator())
            ReplaceIfEqual(action->text(), pair, [&](const QString& t) { action->setText(t); });
        return;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(component)) {
        ReplaceIfEqual(radio->text(), pair, [&](const QString& t) { radio->setText(t); });
        return;
    }
    // Panels with a caption of their own do not exist among Qt widgets; group
    // boxes are the captioned frames and are handled above.
    if (label) {
        if (!ShowsPicture(label))
            ReplaceIfEqual(label->text(), pair, [&](const QString& t) { label->setText(t); });
        return;
    }
    if (auto* check = qobject_cast<QCheckBox*>(component)) {
        ReplaceIfEqual(check->text(), pair, [&](const QString& t) { check->setText(t); });
        return;
    }
    if (auto* grid = qobject_cast<QTableWidget*>(component)) {
        // A column without a header item shows its number, not a designed caption.
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (QTableWidgetItem* item = grid->horizontalHeaderItem(column))
                ReplaceIfEqual(item->text(), pair, [&](const QString& t) { item->setText(t); });
        }
        return;
    }
    // Tab captions, such as the main window's "历史记录" and "新增单据".
    if (auto* tabs = qobject_cast<QTabBar*>(component)) {
        for (int tab = 0; tab < tabs->count(); ++tab)
            ReplaceIfEqual(tabs->tabText(tab), pair,
                           [&](const QString& t) { tabs->setTabText(tab, t); });
    }
}

} // namespace

void ApplyTranslate(QWidget* Form, const QList<TranslatableView*>& Views)
{
    if (!Form)
        return;
    const QList<TextPair> pairs = ReadTextPairs();
    if (pairs.isEmpty())
        return;

    QList<QObject*> components;
    CollectComponents(Form, components);

    QSet<const QObject*> formLabels;
    for (QObject* component : components) {
        auto* form = qobject_cast<QFormLayout*>(component);
        if (!form)
            continue;
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole)) {
                if (auto* label = qobject_cast<QLabel*>(item->widget()))
                    formLabels.insert(label);
            }
        }
    }

    // Pairs are tried one after the other on the same caption, so a caption
    // renamed by one pair is renamed again by a later pair that starts from it.
    for (QObject* component : components) {
        for (const TextPair& pair : pairs)
            TranslateComponent(Form, component, pair, formLabels);
    }

    for (const TextPair& pair : pairs) {
        for (TranslatableView* view : Views) {
            if (!view)
                continue;
            for (int column = 0; column < view->captionCount(); ++column) {
                if (view->caption(column) == pair.oldText)
                    view->setCaption(column, pair.newText);
            }
        }
    }
}
