#include "app/BaseFrm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShowEvent>

TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("frmBase"));
    setFont(DialogFont());
    // Key preview: the window sees Escape before any of its controls does.
    qApp->installEventFilter(this);
}

QFont TfrmBase::DialogFont()
{
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(15);
    return font;
}

QFont TfrmBase::MainFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(17);
    return font;
}

void TfrmBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

bool TfrmBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && isVisible() && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // Only keys typed inside this window; a popup of a combo box is a window of
        // its own and keeps Escape for closing itself.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            widget->window() == this) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
