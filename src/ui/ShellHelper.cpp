/*
 * Passes targets to the desktop and starts a calculator, or gives the target or program path to a
 * handler when one is set. Both functions report a missing program through a notice.
 */
#include "ui/ShellHelper.h"

#include "ui/DialogHelper.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

ShellHandler& handler()
{
    static ShellHandler h;
    return h;
}

} // namespace

void SetShellHandler(ShellHandler h)
{
    handler() = std::move(h);
}

void ShellOpen(const QString& Target)
{
    // Asked before the launcher check, so a handler gets its target even on a machine without
    // xdg-open.
    if (handler()) {
        handler()(Target);
        return;
    }
    // Without the desktop's launcher nothing could ever open, and nothing would
    // say why.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        ShowNoticeMessage(QStringLiteral("无法打开“%1”：这台电脑没有安装打开文件和网址的程序"
                                         "（xdg-utils）。\r\r请让管理员安装 xdg-utils。")
                              .arg(Target));
        return;
    }
    // An existing path must become a file URL: parsed as a web address, "/tmp/a#1.pdf" would lose
    // "#1.pdf" as a fragment.
    const QUrl url = QFileInfo::exists(Target) ? QUrl::fromLocalFile(Target) : QUrl(Target);
    QDesktopServices::openUrl(url);
}

void StartCalculator()
{
    // Tried in order of preference; the search runs even with a handler set.
    for (const char* name : {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (program.isEmpty())
            continue;
        if (handler())
            handler()(program);
        else
            QProcess::startDetached(program, {});
        return;
    }
    ShowNoticeMessage(
        QStringLiteral("没有找到计算器程序，请先安装一个计算器（例如 gnome-calculator）。"));
}
