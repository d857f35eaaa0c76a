#pragma once

#include <QString>

#include <functional>

// The four message dialogs. Every message the program shows goes through them, so
// that tests can see and answer each one through a single hook.

enum class DialogKind
{
    Done,
    Error,
    Confirmation,
    Notice
};

struct DialogRequest
{
    DialogKind kind;
    QString title; // "完成", "错误", "确认" or "提示"
    QString text;  // as the caller passed it, line breaks untouched
};

// The handler's answer is used by AskConfirmation (true means Yes) and ignored
// otherwise. An empty handler restores the real message boxes.
using DialogHandler = std::function<bool(const DialogRequest&)>;
void SetDialogHandler(DialogHandler handler);
DialogHandler CurrentDialogHandler();

// A message box left open by the clerk while a database transaction holds its
// lock would block every other program on the database. While held, done, error
// and notice messages wait and are shown, in order, when the last hold is
// released; a confirmation needs its answer and is shown at once.
void HoldMessages();
void ReleaseMessages();

void ShowDoneMessage(const QString& Text);
void ShowErrorMessage(const QString& Text);
bool AskConfirmation(const QString& Text);
void ShowNoticeMessage(const QString& Text);
