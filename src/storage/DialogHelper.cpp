/*
 * Delivers the program's messages through one of three outlets: an installed handler, standard
 * error when there is no GUI application, or a modal message box. The public calls meet in show(),
 * which queues a message while holds are counted and otherwise passes it to present(). The
 * handler, the hold count and the queue are single instances shared by the whole process.
 */
#include "storage/DialogHelper.h"

#include <QApplication>
#include <QMessageBox>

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
    // Holds nest: after two HoldMessages() calls, the first ReleaseMessages() lowers the count to
    // 1 and shows nothing.
    int holds = 0;
    QList<std::pair<DialogKind, QString>> messages;
};

Held& held()
{
    static Held h;
    return h;
}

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
        return QStringLiteral("提示");
    }
    return {};
}

bool present(DialogKind kind, const QString& text)
{
    const DialogRequest request{kind, titleOf(kind), text};
    if (handler())
        return handler()(request);

    // Messages are written with bare carriage returns as line breaks; a label only
    // breaks lines at '\n'.
    QString shown = text;
    // The pair goes first; otherwise "a\r\nb" would turn into "a\n\nb" and gain an empty line.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Tools and benchmarks run without a GUI; their messages go to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.title), qPrintable(shown));
        // Without a GUI a confirmation therefore counts as No.
        return false;
    }

    QWidget* parent = QApplication::activeWindow();
    switch (kind) {
    case DialogKind::Done:
    case DialogKind::Notice:
        QMessageBox::information(parent, request.title, shown);
        return false;
    case DialogKind::Error:
        QMessageBox::critical(parent, request.title, shown);
        return false;
    case DialogKind::Confirmation:
        return QMessageBox::question(parent, request.title, shown,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

bool show(DialogKind kind, const QString& text)
{
    if (held().holds > 0 && kind != DialogKind::Confirmation) {
        held().messages.append({kind, text});
        return false;
    }
    return present(kind, text);
}

} // namespace

void HoldMessages()
{
    ++held().holds;
}

void ReleaseMessages()
{
    Held& h = held();
    // A release without a matching hold is ignored, so the count never drops below zero.
    if (h.holds == 0 || --h.holds > 0)
        return;
    // A message may start another hold (a dialog's event loop runs other work).
    while (h.holds == 0 && !h.messages.isEmpty()) {
        // The message leaves the queue before its dialog opens, so a release from inside that
        // dialog's event loop cannot show it again.
        const auto [kind, text] = h.messages.takeFirst();
        present(kind, text);
    }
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
