#include "ui/DialogHelper.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <QList>

#include <cstdio>

namespace {

DialogHandler& handler()
{
    static DialogHandler h;
    return h;
}

struct Held
{
    int holds = 0;
    QList<std::pair<DialogKind, QString>> messages;
};

Held& held()
{
    static Held h;
    return h;
}

int showing = 0; // MessagesAfterShow in force

// Installed before main() runs, so that a database failure is never reported
// anywhere but here once these boxes are part of the program.
[[maybe_unused]] const bool reporterInstalled = [] {
    SetDbReporter(
        {[](const DbError& error) { ShowErrorReport(error); }, HoldMessages, ReleaseMessages});
    return true;
}();

QString titleOf(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Done:
        return QStringLiteral("完成");
    case DialogKind::Error:
        return QStringLiteral("错误");
    case DialogKind::Confirmation:
        return QStringLiteral("确认");
    case DialogKind::Notice:
    case DialogKind::Choice:
        return QStringLiteral("提示");
    }
    return {};
}

int present(DialogKind kind, const QString& text, const QStringList& choices = {},
            int defaultChoice = -1)
{
    const DialogRequest request{kind, titleOf(kind), text, choices};
    if (handler()) {
        const bool answer = handler()(request);
        return kind == DialogKind::Choice ? request.choice : int(answer);
    }

    // Messages are written with bare carriage returns as line breaks; a label only
    // breaks lines at '\n'.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Tools and benchmarks run without a GUI; their messages go to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.title), qPrintable(shown));
        return kind == DialogKind::Choice ? -1 : 0;
    }

    if (showing > 0 && kind != DialogKind::Confirmation && kind != DialogKind::Choice) {
        QTimer::singleShot(0, qApp, [kind, text] { present(kind, text); });
        return 0;
    }

    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(request.title);
    // Plain text: a message may quote a file name or a database's words, which
    // must never be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    QList<QAbstractButton*> buttons;
    switch (kind) {
    case DialogKind::Done:
    case DialogKind::Notice:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case DialogKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case DialogKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    case DialogKind::Choice:
        box.setIcon(QMessageBox::Question);
        for (int i = 0; i < choices.size(); ++i) {
            QPushButton* button = box.addButton(choices.at(i), QMessageBox::ActionRole);
            button->setObjectName(QStringLiteral("choice%1").arg(i));
            buttons << button;
            if (i == defaultChoice)
                box.setDefaultButton(button);
        }
        box.addButton(QMessageBox::Close);
        box.setEscapeButton(QMessageBox::Close);
        break;
    }
    // A message in the middle of long work is read with the ordinary cursor.
    int busy = 0;
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        ++busy;
    }
    box.exec();
    while (busy-- > 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (kind == DialogKind::Choice)
        return int(buttons.indexOf(box.clickedButton()));
    return kind == DialogKind::Confirmation && box.clickedButton() == box.button(QMessageBox::Yes);
}

bool show(DialogKind kind, const QString& text)
{
    if (held().holds > 0 && kind != DialogKind::Confirmation) {
        held().messages.append({kind, text});
        return false;
    }
    return present(kind, text) != 0;
}

} // namespace

void HoldMessages()
{
    ++held().holds;
}

void ReleaseMessages()
{
    Held& h = held();
    if (h.holds == 0 || --h.holds > 0)
        return;
    // A message may start another hold (a dialog's event loop runs other work).
    while (h.holds == 0 && !h.messages.isEmpty()) {
        const auto [kind, text] = h.messages.takeFirst();
        present(kind, text);
    }
}

MessagesAfterShow::MessagesAfterShow()
{
    ++showing;
}

MessagesAfterShow::~MessagesAfterShow()
{
    --showing;
}

void SetDialogHandler(DialogHandler h)
{
    handler() = std::move(h);
}

DialogHandler CurrentDialogHandler()
{
    return handler();
}

void ShowDoneMessage(const QString& Text)
{
    show(DialogKind::Done, Text);
}

void ShowErrorMessage(const QString& Text)
{
    show(DialogKind::Error, Text);
}

bool AskConfirmation(const QString& Text)
{
    return show(DialogKind::Confirmation, Text);
}

void ShowNoticeMessage(const QString& Text)
{
    show(DialogKind::Notice, Text);
}

int AskChoice(const QString& Text, const QStringList& Choices, int defaultChoice)
{
    // Needs its answer at once, like a confirmation.
    return present(DialogKind::Choice, Text, Choices, defaultChoice);
}

void ShowErrorReport(const QString& Method, const QString& Message)
{
    ShowErrorMessage(QStringLiteral("【方法】") + Method + QStringLiteral("\r\n\r\n【详情】\r\n") +
                     Message);
}

void ShowErrorReport(const DbError& Error)
{
    ShowErrorMessage(ErrorReportText(Error));
}
