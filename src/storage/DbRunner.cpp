#include "storage/DbRunner.h"

#include "storage/DbConnection.h"
#include "storage/DbRowsBuilder.h"
#include "storage/ServerEdition.h"

#include <QIODevice>

#include <memory>
#include <optional>
#include <utility>

#include <sqlite3.h>

bool DBPwdEmpty = false;

namespace {

std::unique_ptr<DbBackend>& serverBackend()
{
    static std::unique_ptr<DbBackend> backend;
    return backend;
}

int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    // Texts from edits are often null QStrings; they mean empty text, not NULL.
    if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString))
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
    }
    }
}

// True when nothing but blanks and semicolons is left of the SQL text.
bool blankTail(const char* tail, const char* end)
{
    for (const char* p = tail; p < end; ++p) {
        if (*p != ';' && !QChar::isSpace(static_cast<uchar>(*p)))
            return false;
    }
    return true;
}

// The transaction in progress, if any. There is one shared connection and one
// user-interface thread, so one state serves the process.
struct TxState
{
    bool open = false;      // an outermost DbTransaction is alive
    int depth = 0;          // levels open, 1 = the outermost only
    quint64 serial = 0;     // tells this transaction from earlier ones
    quint64 generation = 0; // of the shared connection it began on
    sqlite3* db = nullptr;  // that connection; null once rolled back
    bool failed = false;
    DbError error; // the first failure
};

TxState& txState()
{
    static TxState t;
    return t;
}

quint64 lastSerial = 0;

DbError& lastError()
{
    static DbError e;
    return e;
}

DbErrorKind kindOf(int rc)
{
    return IsBusyCode(rc) ? DbErrorKind::Busy : DbErrorKind::Failed;
}

// One transaction-control statement; its result code, and the message on failure.
int control(sqlite3* db, const QByteArray& sql, QString* error)
{
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && error)
        *error = LastError(db);
    return rc;
}

QByteArray savepointName(int level)
{
    return QByteArrayLiteral("tabiro_sp_") + QByteArray::number(level);
}

// Puts the shared connection back in autocommit, undoing whatever it had begun.
// A connection that stays inside a transaction keeps its lock and swallows every
// later write; if ROLLBACK cannot end it, closing the connection does.
void endOpenTransaction(sqlite3* db)
{
    if (!db || sqlite3_get_autocommit(db))
        return;
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    if (!sqlite3_get_autocommit(db))
        CloseSharedConnection();
}

// Rolls the whole transaction back now, so that no lock outlives the failure,
// and queues its one report; messages are held until the transaction ends.
void failTransaction(const DbError& error)
{
    TxState& t = txState();
    lastError() = error;
    if (t.failed)
        return;
    t.failed = true;
    t.error = error;
    if (SharedConnectionGeneration() == t.generation)
        endOpenTransaction(t.db);
    t.db = nullptr;
    ReportDbError(error);
}

// A helper's failure: reported at once outside a transaction; inside one it ends
// the transaction and is reported when the transaction is over.
void helperFailed(const QString& method, const QString& message, int rc)
{
    const DbError error{kindOf(rc), method, message};
    if (txState().open) {
        failTransaction(error);
        return;
    }
    lastError() = error;
    ReportDbError(error);
}

struct Connection
{
    sqlite3* db = nullptr;
    bool refused = false; // the transaction has failed: nothing more runs in it
    QString error;
    int rc = SQLITE_OK;
};

// Network edition: a failure on the server backend. The backend has reported
// it (inside a transaction the reporter holds it until the lock is released);
// here it is recorded, and inside a transaction it ends the transaction.
void serverFailed(DbBackend& b)
{
    DbError error = b.lastError();
    TxState& t = txState();
    if (t.open) {
        if (!t.failed) {
            t.failed = true;
            t.error = error;
        } else {
            error = t.error;
        }
    }
    lastError() = error;
}

// Runs a statement or a batch on the server: a batch in a transaction of its
// own (or the caller's), each statement taking its share of the values.
qint64 serverExec(DbBackend& b, const QString& sql, const QVariantList& params)
{
    const QStringList statements = SplitSqlStatements(sql);
    if (statements.size() <= 1) {
        const qint64 changed = b.exec(sql, params);
        if (changed < 0)
            serverFailed(b);
        return changed;
    }
    const bool own = !b.inTransaction();
    if (own && !b.begin()) {
        serverFailed(b);
        return -1;
    }
    qint64 total = 0;
    qsizetype used = 0;
    for (const QString& statement : statements) {
        const int count = b.dialect().translate(statement).parameters;
        const qint64 changed = b.exec(statement, params.mid(used, count));
        used += count;
        if (changed < 0) {
            serverFailed(b);
            if (own)
                b.rollback();
            return -1;
        }
        total += changed;
    }
    if (own && !b.commit()) {
        serverFailed(b);
        return -1;
    }
    return total;
}

// The connection a helper runs on: the transaction's while one is open, never a
// fresh one (statements on it would run outside the transaction); otherwise the
// shared connection, in autocommit.
Connection helperConnection()
{
    Connection c;
    const TxState& t = txState();
    if (t.open) {
        if (t.failed) {
            c.refused = true;
        } else if (SharedConnectionGeneration() != t.generation) {
            c.error = QStringLiteral("the database connection was closed during the transaction");
            c.rc = SQLITE_ERROR;
        } else {
            c.db = t.db;
        }
        return c;
    }
    c.db = SharedConnection(&c.error, &c.rc);
    if (c.db && !sqlite3_get_autocommit(c.db)) {
        endOpenTransaction(c.db);
        c.db = SharedConnection(&c.error, &c.rc);
    }
    return c;
}

struct BatchResult
{
    bool ok = false;
    bool refused = false;
    QString error;
    int rc = SQLITE_ERROR;
    qint64 changed = 0;
    std::shared_ptr<DbRows> rows;
};

// Runs the statements of `sql` in order. With `selectOnly`, exactly one statement
// is allowed and its rows are collected. A batch of several statements outside a
// transaction runs in one of its own, so a failure part-way leaves nothing
// behind; inside a transaction any failure ends the whole transaction anyway.
// BEGIN IMMEDIATE counts as a write, but must run as it is.
bool beginsTransaction(sqlite3_stmt* stmt)
{
    return QByteArray(sqlite3_sql(stmt)).trimmed().left(5).toLower() == "begin";
}

BatchResult runStatementsOnce(const QString& sql, const QVariantList& params, bool selectOnly,
                              bool* replaced)
{
    BatchResult result;
    const Connection connection = helperConnection();
    if (!connection.db) {
        result.refused = connection.refused;
        result.error = connection.error;
        result.rc = connection.rc;
        return result;
    }
    sqlite3* const db = connection.db;
    bool batch = false; // our own BEGIN IMMEDIATE is open
    const auto fail = [&](const QString& error, int rc) {
        result.error = error;
        result.rc = rc;
        if (!txState().open)
            endOpenTransaction(db);
        return result;
    };

    const QByteArray text = sql.toUtf8();
    const char* pos = text.constData();
    const char* const end = pos + text.size();
    const int before = sqlite3_total_changes(db);
    qsizetype used = 0;
    int statements = 0;

    while (pos < end && !blankTail(pos, end)) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, pos, int(end - pos), &stmt, &tail);
        if (rc != SQLITE_OK)
            return fail(LastError(db), rc);
        pos = tail;
        if (!stmt)
            continue; // a comment or an empty statement
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
        ++statements;
        const bool last = blankTail(pos, end);

        if (selectOnly && (statements > 1 || !last))
            return fail(QStringLiteral("a query takes exactly one statement"), SQLITE_MISUSE);
        // Writes outside a transaction take the write lock first, then make sure
        // the file is still the one at the database's path: a restore may have
        // put another in its place while they waited for the lock, and a write
        // into the old one would be lost with it.
        if (statements == 1 && !txState().open &&
            (!last || (!sqlite3_stmt_readonly(stmt) && !beginsTransaction(stmt)))) {
            QString error;
            rc = control(db, "begin immediate", &error);
            if (rc != SQLITE_OK)
                return fail(error, rc);
            batch = true;
            if (!SharedConnectionOnCurrentFile()) {
                control(db, "rollback", nullptr);
                guard.reset();
                CloseSharedConnection();
                *replaced = true;
                result.error = QStringLiteral("the database file was replaced");
                return result;
            }
        }

        const int count = sqlite3_bind_parameter_count(stmt);
        if (used + count > params.size() || (last && used + count != params.size()))
            return fail(QStringLiteral("the statement takes %1 parameter values, %2 given")
                            .arg(used + count)
                            .arg(params.size()),
                        SQLITE_MISUSE);
        for (int i = 1; i <= count; ++i) {
            rc = bindValue(stmt, i, params.at(used++));
            if (rc != SQLITE_OK)
                return fail(LastError(db), rc);
        }

        std::optional<DbRowsBuilder> builder;
        if (selectOnly)
            builder.emplace(stmt);
        // Held while the rows are read: every column call would otherwise take and
        // release the connection's mutex itself, several times per cell, and the
        // column values are only "protected" (safe to read) while it is held.
        sqlite3_mutex* mutex = sqlite3_db_mutex(db);
        sqlite3_mutex_enter(mutex);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (builder)
                builder->addRow();
        }
        sqlite3_mutex_leave(mutex);
        if (rc != SQLITE_DONE) {
            // The error of a step is only complete once the statement is reset.
            rc = sqlite3_reset(stmt);
            return fail(LastError(db), rc == SQLITE_OK ? SQLITE_ERROR : rc);
        }
        if (builder)
            result.rows = builder->take();
    }
    if (used != params.size())
        return fail(QStringLiteral("%1 parameter values given, %2 used").arg(params.size()).arg(used),
                    SQLITE_MISUSE);
    if (selectOnly && statements == 0)
        return fail(QStringLiteral("no statement to run"), SQLITE_MISUSE);
    if (batch) {
        QString error;
        const int rc = control(db, "commit", &error);
        if (rc != SQLITE_OK)
            return fail(error, rc);
    }
    result.changed = sqlite3_total_changes(db) - before;
    result.ok = true;
    result.rc = SQLITE_OK;
    return result;
}

BatchResult runStatements(const QString& sql, const QVariantList& params, bool selectOnly)
{
    bool replaced = false;
    BatchResult result = runStatementsOnce(sql, params, selectOnly, &replaced);
    // Once more on the file now in place; replaced again that soon, it fails.
    if (replaced)
        result = runStatementsOnce(sql, params, selectOnly, &replaced);
    return result;
}
} // namespace

DbPagedQuery::DbPagedQuery() = default;

DbPagedQuery::~DbPagedQuery()
{
    close();
}

bool DbPagedQuery::open(sqlite3* db, const QString& sql, const QVariantList& params,
                        QString* error)
{
    close();
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK || !m_stmt) {
        *error = rc != SQLITE_OK ? LastError(db) : QStringLiteral("no statement to run");
        close();
        return false;
    }
    if (!blankTail(tail, text.constData() + text.size())) {
        *error = QStringLiteral("a query takes exactly one statement");
        close();
        return false;
    }
    const int count = sqlite3_bind_parameter_count(m_stmt);
    if (count != params.size()) {
        *error = QStringLiteral("the statement takes %1 parameter values, %2 given")
                     .arg(count)
                     .arg(params.size());
        close();
        return false;
    }
    for (int i = 1; i <= count; ++i) {
        if (bindValue(m_stmt, i, params.at(i - 1)) != SQLITE_OK) {
            *error = LastError(db);
            close();
            return false;
        }
    }
    m_db = db;
    m_builder = std::make_unique<DbRowsBuilder>(m_stmt);
    return true;
}

std::shared_ptr<DbRows> DbPagedQuery::next(int rows, QString* error, int* code)
{
    int ignored = 0;
    if (!code)
        code = &ignored;
    if (!m_stmt) {
        *error = QStringLiteral("the query is not open");
        *code = SQLITE_MISUSE;
        return nullptr;
    }
    int rc = SQLITE_DONE;
    int read = 0;
    if (!m_atEnd) {
        sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
        sqlite3_mutex_enter(mutex);
        while (read < rows && (rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
            m_builder->addRow();
            ++read;
        }
        sqlite3_mutex_leave(mutex);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        rc = sqlite3_reset(m_stmt);
        *code = rc == SQLITE_OK ? SQLITE_ERROR : rc;
        *error = LastError(m_db);
        return nullptr;
    }
    if (rc == SQLITE_DONE)
        m_atEnd = true;
    *code = SQLITE_OK;
    return m_builder->takePage();
}

void DbPagedQuery::close()
{
    m_builder.reset();
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = nullptr;
    m_atEnd = false;
}

void UseServerBackend(std::unique_ptr<DbBackend> backend)
{
    serverBackend() = std::move(backend);
}

DbBackend* ServerBackend()
{
    return serverBackend().get();
}

const SqlDialect& CurrentDialect()
{
    return ServerBackend() ? ServerBackend()->dialect() : SqliteDialect();
}

QString GetConnectionString()
{
    if (DbBackend* b = ServerBackend())
        return QStringLiteral("Provider Name=PostgreSQL\r\n;Server=") + b->describe() +
               QStringLiteral("\r\n");
    QStringList pieces{
        QStringLiteral("Provider Name=SQLite"),          QStringLiteral(";Direct=True"),
        QStringLiteral(";Database=") + DatabasePath(),   QStringLiteral(";Login Prompt=False"),
        QStringLiteral(";Encryption Algorithm=AES-256"),
    };
    if (!DBPwdEmpty)
        pieces << QStringLiteral(";Encryption Key=********");
    QString text;
    for (const QString& piece : pieces)
        text += piece + QStringLiteral("\r\n");
    return text;
}

bool TestConnection()
{
    if (DbBackend* b = ServerBackend()) {
        DbRowsPtr rows;
        return b->query(&rows, QStringLiteral("select 1"));
    }
    // A fresh open, so that a changed key setting or a replaced file is noticed.
    CloseSharedConnection();
    QString error;
    return SharedConnection(&error) != nullptr;
}

bool GetQuery(DbQuery& Query, const QString& SQL, const QVariantList& Params)
{
    Query.close();
    lastError() = {};
    if (DbBackend* b = ServerBackend()) {
        DbRowsPtr rows;
        if (!b->query(&rows, SQL, Params)) {
            serverFailed(*b);
            return false;
        }
        Query.m_rows = std::move(rows);
        Query.m_open = true;
        return true;
    }
    BatchResult result = runStatements(SQL, Params, true);
    if (result.refused) {
        lastError() = txState().error;
        return false;
    }
    if (!result.ok) {
        helperFailed(QStringLiteral("GetQuery"), result.error, result.rc);
        return false;
    }
    Query.m_rows = std::move(result.rows);
    Query.m_open = true;
    return true;
}

bool ExecSQL(const QString& SQL, const QVariantList& Params)
{
    return ExecAffected(SQL, Params) > 0;
}

qint64 ExecAffected(const QString& SQL, const QVariantList& Params)
{
    lastError() = {};
    if (DbBackend* b = ServerBackend())
        return serverExec(*b, SQL, Params);
    const BatchResult result = runStatements(SQL, Params, false);
    if (result.refused) {
        lastError() = txState().error;
        return -1;
    }
    if (!result.ok) {
        helperFailed(QStringLiteral("ExecSQL"), result.error, result.rc);
        return -1;
    }
    return result.changed;
}

bool ExecSQL(const QString& SQL, const QString& ParamName, QIODevice* Stream)
{
    const QString name = ParamName.trimmed();
    if (name.isEmpty() || !Stream)
        return false;
    lastError() = {};
    if (!Stream->isOpen() && !Stream->open(QIODevice::ReadOnly)) {
        helperFailed(QStringLiteral("ExecSQL"), Stream->errorString(), SQLITE_IOERR);
        return false;
    }
    if (!Stream->isSequential())
        Stream->seek(0);
    const QByteArray bytes = Stream->readAll();

    if (DbBackend* b = ServerBackend()) {
        const TranslatedSql t = b->dialect().translate(SQL);
        if (t.error.isEmpty() && (t.parameters != 1 || !SQL.contains(u':' + name))) {
            FailHelperCall(QStringLiteral("ExecSQL"),
                           QStringLiteral("the statement must have the one parameter :%1").arg(name));
            return false;
        }
        return serverExec(*b, SQL, QVariantList{QVariant(bytes)}) > 0;
    }
    // The named parameter may stand anywhere; find its position among the others.
    const Connection connection = helperConnection();
    if (connection.refused) {
        lastError() = txState().error;
        return false;
    }
    QString error = connection.error;
    int rc = connection.rc;
    if (sqlite3* db = connection.db) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = SQL.toUtf8();
        int index = 0;
        int count = 0;
        rc = sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr);
        if (rc == SQLITE_OK && stmt) {
            index = sqlite3_bind_parameter_index(stmt, (":" + name).toUtf8().constData());
            count = sqlite3_bind_parameter_count(stmt);
        } else if (rc != SQLITE_OK) {
            error = LastError(db);
        }
        sqlite3_finalize(stmt);
        if (error.isEmpty() && (index == 0 || count != 1)) {
            error = QStringLiteral("the statement must have the one parameter :%1").arg(name);
            rc = SQLITE_MISUSE;
        }
    }
    if (!error.isEmpty()) {
        helperFailed(QStringLiteral("ExecSQL"), error, rc);
        return false;
    }
    return ExecSQL(SQL, QVariantList{QVariant(bytes)});
}

qint64 LastInsertId()
{
    if (DbBackend* b = ServerBackend())
        return b->lastInsertId();
    const TxState& t = txState();
    if (t.open)
        return t.db && !t.failed ? sqlite3_last_insert_rowid(t.db) : 0;
    QString error;
    sqlite3* db = SharedConnection(&error);
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

DbError LastDbError()
{
    return lastError();
}

bool InTransaction()
{
    return txState().open;
}

DbTransaction::DbTransaction()
{
    TxState& t = txState();
    if (DbBackend* b = ServerBackend()) {
        beginOnServer(*b);
        return;
    }
    if (t.open) {
        m_level = ++t.depth;
        m_serial = t.serial;
        m_open = true;
        if (t.failed)
            return;
        QString error;
        const int rc = SharedConnectionGeneration() != t.generation
                           ? SQLITE_ERROR
                           : control(t.db, "savepoint " + savepointName(m_level), &error);
        if (rc != SQLITE_OK)
            failTransaction({kindOf(rc), QStringLiteral("DbTransaction"),
                             error.isEmpty() ? QStringLiteral("the database connection was closed "
                                                              "during the transaction")
                                             : error});
        return;
    }

    lastError() = {};
    QString error;
    int rc = SQLITE_OK;
    sqlite3* db = nullptr;
    // Twice at most: the file may have been replaced (re-keyed by another program)
    // between opening it and taking the lock.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Connection connection = helperConnection();
        db = connection.db;
        error = connection.error;
        rc = connection.rc;
        if (!db)
            break;
        rc = control(db, "begin immediate", &error);
        if (rc != SQLITE_OK) {
            endOpenTransaction(db);
            db = nullptr;
            break;
        }
        // While the lock is held nobody can swap the file, so this stays true.
        if (SharedConnectionOnCurrentFile())
            break;
        control(db, "rollback", nullptr);
        CloseSharedConnection();
        db = nullptr;
        rc = SQLITE_ERROR;
        error = QStringLiteral("the database file was replaced");
    }
    if (!db) {
        m_failed = true;
        m_kind = kindOf(rc);
        const DbError failure{m_kind, QStringLiteral("DbTransaction"), error};
        lastError() = failure;
        ReportDbError(failure); // nothing is held: no lock to keep waiting
        return;
    }
    t = TxState{};
    t.open = true;
    t.depth = 1;
    t.serial = ++lastSerial;
    t.generation = SharedConnectionGeneration();
    t.db = db;
    m_level = 1;
    m_serial = t.serial;
    m_open = true;
    ReportDbLockTaken();
}

void DbTransaction::beginOnServer(DbBackend& b)
{
    TxState& t = txState();
    if (t.open) {
        m_level = ++t.depth;
        m_serial = t.serial;
        m_open = true;
        // Every level is begun on the backend, so that each commit or rollback
        // ends one; in a failed transaction that refusal is no new failure.
        if (!b.begin() && !t.failed)
            serverFailed(b);
        return;
    }
    lastError() = {};
    if (!b.begin()) {
        // Nothing is held yet: the backend's report has been shown.
        m_failed = true;
        m_kind = b.lastError().kind;
        lastError() = b.lastError();
        if (b.inTransaction())
            b.rollback();
        return;
    }
    t = TxState{};
    t.open = true;
    t.depth = 1;
    t.serial = ++lastSerial;
    m_level = 1;
    m_serial = t.serial;
    m_open = true;
    ReportDbLockTaken();
}

DbTransaction::~DbTransaction()
{
    rollback();
}

bool DbTransaction::isActive() const
{
    return m_open && !failed();
}

bool DbTransaction::failed() const
{
    const TxState& t = txState();
    if (m_open && t.open && t.serial == m_serial)
        return t.failed;
    return m_failed;
}

DbErrorKind DbTransaction::errorKind() const
{
    const TxState& t = txState();
    if (m_open && t.open && t.serial == m_serial)
        return t.failed ? t.error.kind : DbErrorKind::None;
    return m_kind;
}

bool DbTransaction::commit()
{
    if (!m_open)
        return false;
    TxState& t = txState();
    if (!t.open || t.serial != m_serial) {
        m_open = false;
        return false;
    }
    if (DbBackend* b = ServerBackend()) {
        if (!b->commit() && !t.failed)
            serverFailed(*b);
    } else if (!t.failed) {
        QString error;
        int rc = SQLITE_ERROR;
        if (SharedConnectionGeneration() != t.generation)
            error = QStringLiteral("the database connection was closed during the transaction");
        else if (m_level > 1)
            rc = control(t.db, "release " + savepointName(m_level), &error);
        else
            rc = control(t.db, "commit", &error);
        if (rc != SQLITE_OK)
            failTransaction({kindOf(rc), QStringLiteral("DbTransaction"), error});
        else if (m_level == 1 && !sqlite3_get_autocommit(t.db))
            failTransaction({DbErrorKind::Failed, QStringLiteral("DbTransaction"),
                             QStringLiteral("the transaction is still open after its commit")});
    }
    const bool ok = !t.failed;
    finish();
    return ok;
}

void DbTransaction::rollback()
{
    if (!m_open)
        return;
    TxState& t = txState();
    if (!t.open || t.serial != m_serial) {
        m_open = false;
        return;
    }
    if (DbBackend* b = ServerBackend()) {
        b->rollback();
    } else if (!t.failed && SharedConnectionGeneration() == t.generation) {
        if (m_level > 1) {
            QString error;
            const QByteArray name = savepointName(m_level);
            int rc = control(t.db, "rollback to " + name, &error);
            if (rc == SQLITE_OK)
                rc = control(t.db, "release " + name, &error);
            if (rc != SQLITE_OK)
                failTransaction({kindOf(rc), QStringLiteral("DbTransaction"), error});
        } else {
            endOpenTransaction(t.db);
        }
    }
    finish();
}

void DbTransaction::finish()
{
    TxState& t = txState();
    m_open = false;
    m_failed = t.failed;
    m_kind = t.failed ? t.error.kind : DbErrorKind::None;
    if (m_level > 1) {
        t.depth = m_level - 1;
        return;
    }
    t = TxState{};
    // The lock is gone: what was said meanwhile, the failure's report first, can
    // now be shown.
    ReportDbLockReleased();
}

void FailHelperCall(const QString& Method, const QString& Message)
{
    lastError() = {};
    helperFailed(Method, Message, SQLITE_MISUSE);
}
