#pragma once

#include <QDateEdit>
#include <QKeySequence>
#include <QTimeEdit>

class QAbstractButton;

// Gives a button a keyboard shortcut and says so in its tooltip, so that every
// button can be reached without the mouse. The shortcut works while the button
// is visible and enabled in the active window.
void SetButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut);

// The tooltip text for a shortcut: "快捷键：Ctrl+S".
QString ShortcutHint(const QKeySequence& shortcut);

// While it lives: the wait cursor over every window of the program, for work
// that may take longer than a moment (reading a big list, an export, the
// statistics, rewriting the database). Nested ones keep the cursor until the
// outermost ends.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Date and time fields that Tab leaves, as it leaves every other field, instead
// of stepping through the day, month and year; typing and the arrow keys still
// move between those parts.
class DateField : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

class TimeField : public QTimeEdit
{
public:
    using QTimeEdit::QTimeEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};
