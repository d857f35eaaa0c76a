#pragma once

#include "storage/DbBackend.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

struct pg_conn;

// Where the network edition's server is. The password is never part of it: it
// is read from a file only its owner may read, or left to libpq's own password
// file (PGPASSFILE, ~/.pgpass), which libpq likewise ignores when others can
// read it.
struct PgSettings
{
    QString host; // a name, an address, or a socket folder
    QString port;
    QString dbname;
    QString user;
    QString passwordFile;
    // Typed at login when no password file is set; kept in memory only, never
    // written anywhere.
    QByteArray password;
    // TLS whenever the server offers it; "require" or "verify-full" for more.
    QString sslmode = QStringLiteral("prefer");

    bool isSet() const { return !host.isEmpty() && !dbname.isEmpty(); }
    // "<host>/<database>"
    QString describe() const;

    // Words of the form key=value (host, port, dbname, user, sslmode). An
    // unknown key, a word without '=' or a repeated key is refused.
    static bool parse(const QStringList& words, PgSettings* settings, QString* error);
    // TABIRO_PG_HOST, _PORT, _DBNAME, _USER and _PASSWORD_FILE; not set when
    // TABIRO_PG_HOST is absent. scripts/pg-cluster exports them.
    static PgSettings fromEnvironment();
};

// The password in `path`, which must be a regular file owned by this user that
// neither the group nor others may read or write. Trailing line breaks are not
// part of the password.
bool ReadPasswordFile(const QString& path, QByteArray* password, QString* error);

enum class PgConnect
{
    Wait,  // returns once connected or refused
    Start, // returns at once; the caller drives PQconnectPoll
};
// The libpq connection step with `settings` (password file read here, not kept),
// as PgConnection::open takes it; null with `error` set when it cannot even
// start. The caller owns the result (PQfinish) and checks its status.
// `gavePassword`: whether a password went with it.
pg_conn* StartPgConnection(const PgSettings& settings, PgConnect how, QString* error,
                           bool* gavePassword = nullptr);

// A connection to a PostgreSQL server through libpq: statements in program form
// are translated by PostgresDialect() and run with their values bound (text, or
// binary for blobs), never spliced into the SQL. Results arrive as DbRows with
// the kinds SQLite would give: integers, floats (numeric values that are whole
// numbers as integers, as SQLite's numeric affinity stores them), texts, blobs
// and nulls. Column names are as the server gives them: lower case.
//
// One thread at a time; a reader thread opens its own.
class PgConnection final : public DbBackend
{
public:
    PgConnection();
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    bool open(const PgSettings& settings, QString* error);
    void close();
    bool isOpen() const;
    // The connection is encrypted (TLS).
    bool usesTls() const;
    // The last open() failed because the server asks for a password none was
    // given for.
    bool passwordRequired() const { return m_passwordRequired; }

    const SqlDialect& dialect() const override { return PostgresDialect(); }
    QString describe() const override { return m_settings.describe(); }
    // What it was opened with.
    const PgSettings& settings() const { return m_settings; }

    bool query(DbRowsPtr* rows, const QString& sql, const QVariantList& params = {}) override;
    qint64 exec(const QString& sql, const QVariantList& params = {}) override;
    // The key the last insert with SqlDialect::returningId gave back.
    qint64 lastInsertId() override { return m_lastInsertId; }

    bool begin() override;
    bool commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_depth > 0; }

    DbError lastError() const override { return m_lastError; }

private:
    struct Result;
    class Rows;
    bool run(const QString& sql, const QVariantList& params, Result* result);
    bool control(const QByteArray& sql, const char* expected);
    bool prepareSession(QString* error);
    // The name of a table by its oid, asked once per connection.
    QString tableName(unsigned int table);
    // Ends the session but keeps the settings to connect again with.
    void disconnect();
    // A connection the server or the network dropped is made again before the
    // next statement outside a transaction; false (reported) when that fails.
    bool reconnectIfLost();
    void fail(const QString& method, const QString& message, const QByteArray& sqlstate);

    pg_conn* m_conn = nullptr;
    std::unique_ptr<Rows> m_rows; // turns results into DbRows
    PgSettings m_settings;
    bool m_passwordRequired = false;
    int m_depth = 0;       // transaction levels open
    bool m_failed = false; // the open transaction failed and was rolled back
    qint64 m_lastInsertId = 0;
    DbError m_lastError;
    DbError m_txError; // the failure that ended the open transaction
    QHash<unsigned int, QString> m_tables; // oid -> name (tableName)
};
