#pragma once

// What a user does to the windows, for the tests: a double click, a popup menu's
// item chosen after a right click, a menu command triggered by its object name, a
// combo box's item picked from its open list.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QtTest>

// A double click as the window system delivers it: a click, then a press that is
// also a double click, then the release.
inline void doubleClickAt(QWidget* viewport, QPoint at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// The next popup menu that opens is answered with its item named `action`, clicked
// in the menu; with no such item (or none asked for) the menu is closed with Esc.
inline void chooseFromNextMenu(const QString& action)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QAction* item = action.isEmpty() ? nullptr : menu->findChild<QAction*>(action);
        if (item)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    poll->start();
}

// A right click at `at` on a widget (a view's viewport, a window): the popup menu
// that opens is answered with the item named `action`, or closed when it is empty.
inline void rightClickAt(QWidget* widget, QPoint at, const QString& action = {})
{
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    chooseFromNextMenu(action);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
}

// Triggers the menu command named `name` below `owner`, as choosing it in its menu
// does. False when there is no such command or it cannot be chosen (disabled).
inline bool triggerAction(QObject* owner, const char* name)
{
    auto* action = owner->findChild<QAction*>(QString::fromLatin1(name));
    if (!action) {
        qWarning("no action named %s", name);
        return false;
    }
    if (!action->isEnabled()) {
        qWarning("the action %s is disabled", name);
        return false;
    }
    action->trigger();
    return true;
}

// Picks the item at `index` of a combo box from its open list: the list opened
// with F4, the item reached with the arrow keys and taken with Enter, which is
// what makes the box report the choice (activated).
inline void pickFromPopup(QComboBox* box, int index)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView* list = box->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, 5000))
        qFatal("the combo box's list does not open");
    for (int step = 0; step < box->count() && list->currentIndex().row() < index; ++step)
        QTest::keyClick(list, Qt::Key_Down);
    for (int step = 0; step < box->count() && list->currentIndex().row() > index; ++step)
        QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    if (!QTest::qWaitFor([list] { return !list->isVisible(); }, 5000))
        qWarning("the combo box's list stays open");
}
