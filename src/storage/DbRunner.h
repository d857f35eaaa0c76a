#pragma once

#include "storage/DbError.h"
#include "storage/DbRows.h"

#include <QString>
#include <QVariant>

#include <memory>

class QIODevice;
struct sqlite3;

// Runs SQL on the shared connection: prepares, binds, steps and collects rows,
// and keeps transactions. The helpers built on it are in DbHelper.h.

// True while the database file is plain and connections carry no key. Set from
// Main/DBPwdEmpty at login and by the encryption commands; read on every statement.
extern bool DBPwdEmpty;

// A description of the connection (the key itself is never part of it).
QString GetConnectionString();

// True when the database file opens with the current key state.
bool TestConnection();

// Every helper takes SQL text and the values for its '?' or ':name' parameters,
// in order of first appearance. Values are always bound, never spliced into SQL.
// Failures are recorded (LastDbError), reported (ReportDbError) and become false
// or empty results.
bool GetQuery(DbQuery& Query, const QString& SQL, const QVariantList& Params = {});

// One statement or a batch separated by semicolons; each statement takes as many
// values from Params as it has parameters. A batch runs all or nothing. The answer
// is whether at least one row changed.
bool ExecSQL(const QString& SQL, const QVariantList& Params = {});
// A statement with one named blob parameter (":Logo" is named "Logo"); nothing is
// executed without a name or a stream.
bool ExecSQL(const QString& SQL, const QString& ParamName, QIODevice* Stream);

// As ExecSQL, for flows that must tell "no row matched" from a failure: the
// number of rows changed, or -1 after the error report.
qint64 ExecAffected(const QString& SQL, const QVariantList& Params = {});

// Row id of the last successful insert on the connection.
qint64 LastInsertId();

// The failure of the last helper call (GetQuery, ExecSQL and the others, or a
// transaction's begin or commit); kind None when it succeeded.
DbError LastDbError();

// All or nothing for flows that write several rows. The outermost transaction
// is BEGIN IMMEDIATE ... COMMIT: it takes the write lock at once, waiting up to
// the busy timeout while another program holds it, so everything read inside
// (a receipt number, a sequence) stays true until the commit. Nested ones are
// savepoints.
//
// Any failure inside (a statement, a query, a savepoint, the commit) rolls the
// whole transaction back at once and leaves the connection in autocommit;
// further helper calls in it fail without touching the database and without a
// report of their own, and commit() answers false. Nothing is saved unless the
// outermost commit() answers true.
//
// While the outermost transaction is open, done, error and notice messages are
// held (the reporter is told the lock is taken): the error report of a failure
// and any message a caller shows meanwhile appear, in order, when the transaction
// has ended and holds no lock. A transaction that cannot begin shows its report at once.
class DbTransaction
{
public:
    DbTransaction();
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    // Begun, not yet ended, and nothing in it has failed.
    bool isActive() const;
    // This transaction, or the one it is nested in, failed and was rolled back.
    bool failed() const;
    // Why it failed (None while nothing failed), and whether it was the lock.
    DbErrorKind errorKind() const;
    bool isBusy() const { return errorKind() == DbErrorKind::Busy; }

    // True only when everything since construction is stored (outermost) or
    // kept for the enclosing transaction (nested).
    bool commit();
    // Undoes everything since construction. Undoing a nested transaction keeps
    // the enclosing one going.
    void rollback();

private:
    void beginOnServer(class DbBackend& backend);
    void finish();

    int m_level = 0;      // 1 for the outermost transaction; 0 when it never began
    quint64 m_serial = 0; // which outermost transaction this belongs to
    bool m_open = false;
    bool m_failed = false;
    DbErrorKind m_kind = DbErrorKind::None;
};

// True while an outermost DbTransaction is open in this process.
bool InTransaction();

// One select stepped through in pages, on a connection the caller opened for it
// (a reader thread's own). Each page holds the rows read since the one before;
// DbRows::append joins them in order into the whole result.
class DbPagedQuery
{
public:
    DbPagedQuery();
    ~DbPagedQuery();
    DbPagedQuery(const DbPagedQuery&) = delete;
    DbPagedQuery& operator=(const DbPagedQuery&) = delete;

    // Prepares the one statement of `sql` with its values bound; false with the
    // database's message.
    bool open(sqlite3* db, const QString& sql, const QVariantList& params, QString* error);
    // Up to `rows` more rows (fewer at the end, then atEnd()); null on a failure,
    // with the message and the SQLite result code (SQLITE_INTERRUPT when the
    // connection was interrupted).
    std::shared_ptr<DbRows> next(int rows, QString* error, int* code = nullptr);
    bool atEnd() const { return m_atEnd; }
    void close();

private:
    sqlite3* m_db = nullptr;
    struct sqlite3_stmt* m_stmt = nullptr;
    std::unique_ptr<class DbRowsBuilder> m_builder;
    bool m_atEnd = false;
};

// A helper refused its arguments before any SQL ran: recorded and reported as the
// failure of Method, like a failed statement; it ends an open transaction too, as
// any failure inside one does.
void FailHelperCall(const QString& Method, const QString& Message);
