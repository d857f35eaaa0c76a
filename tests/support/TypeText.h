#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>
#include <QtTest>

// Types `text` into the widget as a user does: ASCII key by key, everything else
// (Chinese) the way an input method hands it over, as committed text.
inline void typeText(QWidget* widget, const QString& text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).unicode() < 0x80) {
            QTest::keyClick(widget, text.at(i).toLatin1());
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text.at(end).unicode() >= 0x80)
            ++end;
        QInputMethodEvent event;
        event.setCommitString(text.mid(i, end - i));
        QApplication::sendEvent(widget, &event);
        i = end;
    }
}
