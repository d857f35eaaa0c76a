#include "ui/BaseFrm.h"

#include "ui/DialogHelper.h"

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

namespace {

QFont sansFont(int pixels)
{
    // The same face for Latin and Chinese text, with no serif fallback.
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont TfrmBase::DialogFont()
{
    return sansFont(15);
}

QFont TfrmBase::MainFont()
{
    return sansFont(17);
}

void TfrmBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        const MessagesAfterShow later;
        FormShow();
    }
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
