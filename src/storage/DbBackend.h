#pragma once

#include "storage/DbError.h"
#include "storage/DbRows.h"
#include "storage/SqlDialect.h"

#include <QString>
#include <QVariant>

#include <memory>

// The rows of one select, shared as DbQuery shares them with the views.
using DbRowsPtr = std::shared_ptr<const DbRows>;

// One database engine behind one set of calls: the encrypted SQLite file of the
// single-machine edition, or a PostgreSQL server (PgConnection). Statements are
// given in program form (see SqlDialect.h); values are always bound.
//
// Every failure is kept as lastError(). A failure inside a transaction ends the
// whole transaction at once: it is rolled back, later statements in it fail
// without running, and commit() answers false.
class DbBackend
{
public:
    virtual ~DbBackend() = default;

    virtual const SqlDialect& dialect() const = 0;
    // Where the data is, for people (never the password or key).
    virtual QString describe() const = 0;

    // One select; its rows in `rows` (null after a failure).
    virtual bool query(DbRowsPtr* rows, const QString& sql, const QVariantList& params = {}) = 0;
    // One statement; the rows it changed, or -1 on a failure.
    virtual qint64 exec(const QString& sql, const QVariantList& params = {}) = 0;
    // Key of the row the last insert added (see SqlDialect::returningId).
    virtual qint64 lastInsertId() = 0;

    // Transactions nest: an inner one is a savepoint.
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    virtual DbError lastError() const = 0;
};

// The single-machine edition: the shared connection to the SQLite file through
// the helpers of DbRunner.h, which keep working exactly as they do for callers
// that use them directly.
std::unique_ptr<DbBackend> MakeSqliteBackend();
