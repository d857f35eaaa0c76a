#include "storage/DialogHelper.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

DialogHandler& handler()
{
    static DialogHandler h;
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

bool show(DialogKind kind, const QString& text)
{
    const DialogRequest request{kind, titleOf(kind), text};
    if (handler())
        return handler()(request);

    // Messages are written with bare carriage returns as line breaks; a label only
    // breaks lines at '\n'.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Tools and benchmarks run without a GUI; their messages go to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.title), qPrintable(shown));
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

} // namespace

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
