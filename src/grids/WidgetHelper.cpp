/*
 * Ties a button's shortcut to its tooltip and switches the application's wait cursor for the
 * length of a scope.
 */
#include "grids/WidgetHelper.h"

#include <QAbstractButton>
#include <QApplication>

QString ShortcutHint(const QKeySequence& shortcut)
{
    return QStringLiteral("快捷键：") + shortcut.toString(QKeySequence::NativeText);
}

void SetButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut)
{
    button->setShortcut(shortcut);
    const QString hint = ShortcutHint(shortcut);
    // Appended to whatever is there, so set the button's own tooltip before this call.
    const QString tip = button->toolTip();
    button->setToolTip(tip.isEmpty() ? hint : tip + QLatin1Char('\n') + hint);
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
