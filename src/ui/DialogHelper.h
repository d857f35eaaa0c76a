#pragma once

#include "storage/DbError.h"

#include <QString>
#include <QStringList>

#include <functional>

// The four message dialogs. Every message the program shows goes through them, so
// that tests can see and answer each one through a single hook. Storage's error
// reports come here too: any program linking these boxes installs them as
// storage's reporter (SetDbReporter), with its transactions holding messages.

enum class DialogKind
{
    Done,
    Error,
    Confirmation,
    Notice,
    Choice
};

struct DialogRequest
{
    DialogKind kind;
    QString title; // "完成", "错误", "确认" or "提示"
    QString text;  // as the caller passed it, line breaks untouched
    QStringList choices = {}; // the buttons of a choice
    // A handler answers a choice here: the index of the button, or -1 to close
    // the box without one.
    mutable int choice = -1;
};

// The handler's answer is used by AskConfirmation (true means Yes) and ignored
// otherwise; a choice is answered in the request. An empty handler restores the
// real message boxes, which show their text as plain text.
using DialogHandler = std::function<bool(const DialogRequest&)>;
void SetDialogHandler(DialogHandler handler);
DialogHandler CurrentDialogHandler();

// A message box left open by the clerk while a database transaction holds its
// lock would block every other program on the database. While held, done, error
// and notice messages wait and are shown, in order, when the last hold is
// released; a confirmation needs its answer and is shown at once.
void HoldMessages();
void ReleaseMessages();

// A window that reads its data as it is shown must not open a message box there:
// the box's event loop runs while Qt is still walking the window's children, and
// a child deleted meanwhile crashes the walk. While one of these lives, done,
// error and notice boxes are put off until the event loop is back.
class MessagesAfterShow
{
public:
    MessagesAfterShow();
    ~MessagesAfterShow();
    MessagesAfterShow(const MessagesAfterShow&) = delete;
    MessagesAfterShow& operator=(const MessagesAfterShow&) = delete;
};

void ShowDoneMessage(const QString& Text);
void ShowErrorMessage(const QString& Text);
// Yes or No, with No as the default button: Enter on a question that would
// delete or overwrite something never does it by accident.
bool AskConfirmation(const QString& Text);
void ShowNoticeMessage(const QString& Text);
// A question with buttons of its own (titled "提示"): the index of the button
// chosen, or -1 when the box was closed without one. `defaultChoice` is the
// button Enter presses; Escape closes.
int AskChoice(const QString& Text, const QStringList& Choices, int defaultChoice = -1);

// Shows "【方法】<method>\r\n\r\n【详情】\r\n<message>" in the error dialog.
void ShowErrorReport(const QString& Method, const QString& Message);
// The report of a storage failure (ErrorReportText) in the error dialog.
void ShowErrorReport(const DbError& Error);
