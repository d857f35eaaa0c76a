#pragma once

#include <QString>

#include <functional>

// Why a helper or a transaction failed. Busy: another program held the database
// longer than the busy timeout ("database is locked"); trying again later may work.
enum class DbErrorKind
{
    None,
    Busy,
    Failed,
    // The connection to the database server broke; the next statement connects
    // again.
    Lost
};

struct DbError
{
    DbErrorKind kind = DbErrorKind::None;
    QString method;  // "GetQuery", "ExecSQL", "DbTransaction", ...
    QString message; // the database's own words
};

// First lines of the report shown for a busy database, before the usual
// "【方法】…【详情】…" part: another program is using the database, try again.
extern const QString kDbBusyText;
// The same for a lost connection to the database server (network edition).
extern const QString kDbLostText;

// "【方法】<method>\r\n\r\n【详情】\r\n<message>", led by kDbBusyText for a busy
// failure and by kDbLostText for a lost connection.
QString ErrorReportText(const DbError& Error);

// Storage shows nothing itself. Its failures go to the reporter the user
// interface installs, which is also told while an outermost transaction holds
// the database's write lock (a message box opened then would keep every other
// program waiting). Without a reporter, reports go to standard error: tools
// that only link storage have no windows.
struct DbReporter
{
    std::function<void(const DbError&)> report;
    std::function<void()> lockTaken;
    std::function<void()> lockReleased;
};
void SetDbReporter(DbReporter reporter);
DbReporter CurrentDbReporter();

void ReportDbError(const DbError& Error);
void ReportDbLockTaken();
void ReportDbLockReleased();
