#include "storage/DbError.h"

#include <cstdio>

namespace {

DbReporter& reporter()
{
    static DbReporter r;
    return r;
}

} // namespace

const QString kDbBusyText =
    QStringLiteral("数据库正被另一个程序使用，本次操作没有完成，也没有保存任何内容。\r\n"
                   "请稍后再试；如果另一个程序停在某个对话框上，请先把它关闭。");

QString ErrorReportText(const DbError& Error)
{
    const QString report = QStringLiteral("【方法】") + Error.method +
                           QStringLiteral("\r\n\r\n【详情】\r\n") + Error.message;
    return Error.kind == DbErrorKind::Busy ? kDbBusyText + QStringLiteral("\r\n\r\n") + report
                                           : report;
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
