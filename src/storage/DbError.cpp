/*
 * Builds the report text for a storage failure and passes failures and write-lock events to one
 * process-wide set of callbacks. Each callback may be empty: an unset lock callback is skipped,
 * while an unset report callback sends the text to standard error.
 */
#include "storage/DbError.h"

#include <cstdio>

namespace {

DbReporter& reporter()
{
    // Created on first use, so a call made while other files' statics are still being built finds
    // it ready.
    static DbReporter r;
    return r;
}

} // namespace

const QString kDbBusyText =
    QStringLiteral("数据库正被另一个程序使用，本次操作没有完成，也没有保存任何内容。\r\n"
                   "请稍后再试；如果另一个程序停在某个对话框上，请先把它关闭。");

const QString kDbLostText =
    QStringLiteral("与数据库服务器的连接已断开，本次操作没有完成，也没有保存任何内容。\r\n"
                   "窗口中的内容都还在。请检查网络和服务器后再试一次，程序会自动重新连接。");

QString ErrorReportText(const DbError& Error)
{
    const QString report = QStringLiteral("【方法】") + Error.method +
                           QStringLiteral("\r\n\r\n【详情】\r\n") + Error.message;
    if (Error.kind == DbErrorKind::Busy)
        return kDbBusyText + QStringLiteral("\r\n\r\n") + report;
    if (Error.kind == DbErrorKind::Lost)
        return kDbLostText + QStringLiteral("\r\n\r\n") + report;
    return report;
}

void SetDbReporter(DbReporter r)
{
    reporter() = std::move(r);
}

DbReporter CurrentDbReporter()
{
    return reporter();
}

void ReportDbError(const DbError& Error)
{
    if (reporter().report) {
        reporter().report(Error);
        return;
    }
    QString text = ErrorReportText(Error);
    // Pairs go first: "a\r\nb" becomes "a\nb", where replacing lone returns first would leave a
    // blank line between.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "错误: %s\n", qPrintable(text));
}

void ReportDbLockTaken()
{
    if (reporter().lockTaken)
        reporter().lockTaken();
}

void ReportDbLockReleased()
{
    if (reporter().lockReleased)
        reporter().lockReleased();
}
