#include "storage/PgConnection.h"

#include "storage/DbRowsBuilder.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Type numbers of the server's built-in types (pg_type.oid; fixed for good).
namespace {
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// The server's message without its trailing line break.
QString messageOf(const PGresult* result, const PGconn* conn)
{
    const char* text = result ? PQresultErrorMessage(result) : "";
    if (!*text && conn)
        text = PQerrorMessage(conn);
    return QString::fromUtf8(text).trimmed();
}

DbErrorKind kindOf(const QByteArray& sqlstate)
{
    // Serialization failure, deadlock, lock not available: another desk was in
    // the way; trying again may work.
    if (sqlstate == "40001" || sqlstate == "40P01" || sqlstate == "55P03")
        return DbErrorKind::Busy;
    return DbErrorKind::Failed;
}

void ignoreNotice(void*, const char*) {}

// The advisory lock every desk's write transaction takes first.
#define kWriterLockKey "7461626972" // "tabir" in hex digits

// "table.column" in lower case -> the column's name as schema.sql spells it,
// read by running the schema on a private in-memory SQLite database.
const QHash<QString, QString>& schemaSpelling()
{
    static const QHash<QString, QString> spelling = [] {
        QHash<QString, QString> map;
        QFile file(QStringLiteral(":/database/schema.sql"));
        sqlite3* db = nullptr;
        if (!file.open(QIODevice::ReadOnly) ||
            sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return map;
        }
        const QByteArray schema = file.readAll();
        const auto texts = [db](const QByteArray& sql, int column) {
            QStringList out;
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
            while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
                out << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
            sqlite3_finalize(stmt);
            return out;
        };
        if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            // Table names come from the schema itself, quoted all the same.
            for (const QString& table :
                 texts("select name from sqlite_master where type = 'table'", 0)) {
                const QByteArray quoted = '"' + table.toUtf8().replace('"', "\"\"") + '"';
                for (const QString& column : texts("pragma table_info(" + quoted + ")", 1))
                    map.insert(table.toLower() + u'.' + column.toLower(), column);
            }
        }
        sqlite3_close(db);
        return map;
    }();
    return spelling;
}

} // namespace

// A PostgreSQL result as DbRows, stored exactly as rows read from the file are
// (DbRowsBuilder: repeated texts kept once). Each row is bound to a select of
// one parameter per column on a private in-memory SQLite connection and
// stepped once; the values keep the kinds SQLite would give them.
class PgConnection::Rows
{
public:
    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        if (m_db)
            sqlite3_close(m_db);
    }

    // The server folds every unquoted name to lower case. The rows carry the
    // names as SQLite gives them, so that layouts and headers keyed by column
    // name read the same on both engines: a table's column as the schema spells
    // it, anything else (an alias) as the statement `programSql` does.
    std::shared_ptr<DbRows> build(const PGresult* result, const QString& programSql,
                                  const std::function<QString(Oid)>& tableOf, QString* error)
    {
        const int columns = PQnfields(result);
        QHash<QString, QString> spelling;
        for (const QString& word : SqlWords(programSql))
            if (!spelling.contains(word.toLower()))
                spelling.insert(word.toLower(), word);
        QByteArray sql = "select ";
        for (int c = 0; c < columns; ++c) {
            const QString lower = QString::fromUtf8(PQfname(result, c));
            QString spelt;
            if (const Oid table = PQftable(result, c); table != InvalidOid)
                spelt = schemaSpelling().value(tableOf(table) + u'.' + lower);
            if (spelt.isEmpty())
                spelt = spelling.value(lower, lower);
            QByteArray name = spelt.toUtf8();
            name.replace('"', "\"\"");
            sql += (c ? ", ?" : "?") + QByteArray::number(c + 1) + " as \"" + name + '"';
        }
        if (columns == 0)
            sql += "1 where 0"; // no columns: an empty result, as SQLite has none
        if (!prepare(sql, error))
            return nullptr;
        DbRowsBuilder builder(m_stmt);
        const int count = PQntuples(result);
        for (int r = 0; r < count && columns > 0; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (!bind(c + 1, PQftype(result, c), result, r, c)) {
                    *error = QString::fromUtf8(sqlite3_errmsg(m_db));
                    return nullptr;
                }
            }
            if (sqlite3_step(m_stmt) != SQLITE_ROW) {
                *error = QString::fromUtf8(sqlite3_errmsg(m_db));
                return nullptr;
            }
            builder.addRow();
            sqlite3_reset(m_stmt);
        }
        sqlite3_clear_bindings(m_stmt);
        return builder.take();
    }

private:
    bool prepare(const QByteArray& sql, QString* error)
    {
        if (!m_db &&
            sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            *error = QStringLiteral("cannot open an in-memory database");
            return false;
        }
        if (m_stmt && sql == m_sql)
            return true;
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) !=
            SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        m_sql = sql;
        return true;
    }

    bool bind(int index, Oid type, const PGresult* result, int row, int column)
    {
        if (PQgetisnull(result, row, column))
            return sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
        const char* data = PQgetvalue(result, row, column);
        const int length = PQgetlength(result, row, column);
        const QByteArray text = QByteArray::fromRawData(data, length);
        bool ok = false;
        int rc = SQLITE_OK;
        switch (type) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            rc = sqlite3_bind_int64(m_stmt, index, text.toLongLong());
            break;
        case kBool:
            rc = sqlite3_bind_int64(m_stmt, index, text == "t" ? 1 : 0);
            break;
        case kFloat4:
        case kFloat8:
            rc = sqlite3_bind_double(m_stmt, index, text.toDouble());
            break;
        case kNumeric: {
            // As SQLite's numeric affinity: whole numbers that fit are integers.
            const qint64 whole = text.toLongLong(&ok);
            if (ok) {
                rc = sqlite3_bind_int64(m_stmt, index, whole);
                break;
            }
            const double d = text.toDouble(&ok);
            if (ok && std::trunc(d) == d && std::fabs(d) < 9.2e18 && !text.contains('e') &&
                !text.contains('E'))
                rc = sqlite3_bind_int64(m_stmt, index, qint64(d));
            else
                rc = sqlite3_bind_double(m_stmt, index, d);
            break;
        }
        case kBytea: {
            size_t size = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &size);
            if (!bytes)
                return false;
            rc = size == 0 ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                           : sqlite3_bind_blob(m_stmt, index, bytes, int(size), SQLITE_TRANSIENT);
            PQfreemem(bytes);
            break;
        }
        default:
            // Valid while the result lives, which is longer than the step.
            rc = sqlite3_bind_text(m_stmt, index, data, length, SQLITE_STATIC);
            break;
        }
        return rc == SQLITE_OK;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QByteArray m_sql;
};

QString PgSettings::describe() const
{
    return host + u'/' + dbname;
}

bool PgSettings::parse(const QStringList& words, PgSettings* settings, QString* error)
{
    PgSettings s;
    QStringList seen;
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(u'=');
        const QString key = eq > 0 ? word.left(eq) : QString();
        const QString value = word.mid(eq + 1);
        QString* target = nullptr;
        if (key == u"host")
            target = &s.host;
        else if (key == u"port")
            target = &s.port;
        else if (key == u"dbname")
            target = &s.dbname;
        else if (key == u"user")
            target = &s.user;
        else if (key == u"sslmode")
            target = &s.sslmode;
        if (!target) {
            *error = QStringLiteral("not a server setting: %1 (host=, port=, dbname=, user=, "
                                    "sslmode=)")
                         .arg(eq > 0 ? key : word);
            return false;
        }
        if (seen.contains(key)) {
            *error = QStringLiteral("%1 is given twice").arg(key);
            return false;
        }
        seen << key;
        *target = value;
    }
    if (!s.isSet()) {
        *error = QStringLiteral("the server settings need at least host= and dbname=");
        return false;
    }
    *settings = s;
    return true;
}

PgSettings PgSettings::fromEnvironment()
{
    PgSettings s;
    if (!qEnvironmentVariableIsSet("TABIRO_PG_HOST"))
        return s;
    s.host = qEnvironmentVariable("TABIRO_PG_HOST");
    s.port = qEnvironmentVariable("TABIRO_PG_PORT");
    s.dbname = qEnvironmentVariable("TABIRO_PG_DBNAME");
    s.user = qEnvironmentVariable("TABIRO_PG_USER");
    s.passwordFile = qEnvironmentVariable("TABIRO_PG_PASSWORD_FILE");
    return s;
}

bool ReadPasswordFile(const QString& path, QByteArray* password, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Opened first and judged by what was opened, so that the file cannot be
    // swapped between the check and the read.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the password file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    QString refusal;
    if (::fstat(fd, &st) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (st.st_uid != ::geteuid())
        refusal = QStringLiteral("it belongs to another user");
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        refusal = QStringLiteral("the group or others may read or change it (chmod 600 it)");
    if (!refusal.isEmpty()) {
        ::close(fd);
        *error = QStringLiteral("the password file %1 is refused: %2").arg(path, refusal);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot read the password file %1").arg(path);
        return false;
    }
    QByteArray bytes = file.read(4096);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    *password = bytes;
    return true;
}

struct PgConnection::Result
{
    ResultPtr result;
};

PgConnection::PgConnection() = default;

PgConnection::~PgConnection()
{
    close();
}

pg_conn* StartPgConnection(const PgSettings& settings, PgConnect how, QString* error,
                           bool* gavePassword)
{
    QByteArray password = settings.password;
    if (!settings.passwordFile.isEmpty() &&
        !ReadPasswordFile(settings.passwordFile, &password, error))
        return nullptr;

    // Each setting is its own keyword: nothing is parsed out of a combined text.
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            values.push_back(value.toUtf8());
        }
    };
    add("host", settings.host);
    add("port", settings.port);
    add("dbname", settings.dbname);
    add("user", settings.user);
    add("sslmode", settings.sslmode);
    add("connect_timeout", QStringLiteral("10"));
    add("application_name", QStringLiteral("tabiro"));
    add("client_encoding", QStringLiteral("UTF8"));
    if (!password.isEmpty()) {
        keys.emplace_back("password");
        values.push_back(password);
    }
    if (gavePassword)
        *gavePassword = !password.isEmpty();
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    pg_conn* conn = how == PgConnect::Wait ? PQconnectdbParams(k.data(), v.data(), 0)
                                           : PQconnectStartParams(k.data(), v.data(), 0);
    // The password is not kept: libpq holds its own copy for the connection.
    password.fill('\0');
    if (!values.empty() && keys.back() == "password")
        values.back().fill('\0');
    if (!conn)
        *error = QStringLiteral("out of memory");
    return conn;
}

bool PgConnection::open(const PgSettings& wanted, QString* error)
{
    const PgSettings settings = wanted; // may be m_settings itself
    close();
    m_lastError = {};
    m_passwordRequired = false;
    // Kept for connecting again after the server or the network dropped us.
    m_settings = settings;
    bool gavePassword = false;
    m_conn = StartPgConnection(settings, PgConnect::Wait, error, &gavePassword);
    if (!m_conn)
        return false;
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_passwordRequired = PQconnectionNeedsPassword(m_conn) && !gavePassword;
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        disconnect();
        return false;
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    if (!prepareSession(error)) {
        disconnect();
        return false;
    }
    return true;
}

bool PgConnection::prepareSession(QString* error)
{
    // Nothing below the program's statements should depend on the server's own
    // settings: the same text always means the same thing.
    ResultPtr r(PQexec(m_conn, "set standard_conforming_strings = on; set datestyle = 'ISO'"));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        *error = messageOf(r.get(), m_conn);
        return false;
    }
    return true;
}

bool PgConnection::reconnectIfLost()
{
    if (!m_conn && m_settings.isSet() && m_depth == 0) {
        // The server could not be reached when the program started.
        QString error;
        if (open(m_settings, &error))
            return true;
        fail(QStringLiteral("PgConnection"), QStringLiteral("无法连接数据库服务器：") + error, {});
        return false;
    }
    if (!m_conn || PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // Inside a transaction the server has already undone it with the session;
    // only the transaction's end may start afresh.
    if (m_depth > 0) {
        fail(QStringLiteral("PgConnection"), QStringLiteral("与数据库服务器的连接已断开"), {});
        return false;
    }
    PQreset(m_conn);
    QString error;
    if (PQstatus(m_conn) != CONNECTION_OK) {
        fail(QStringLiteral("PgConnection"),
             QStringLiteral("无法重新连接数据库服务器：") +
                 QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(),
             {});
        return false;
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    if (!prepareSession(&error)) {
        fail(QStringLiteral("PgConnection"), error, {});
        return false;
    }
    return true;
}

void PgConnection::close()
{
    disconnect();
    m_settings = {};
}

void PgConnection::disconnect()
{
    m_tables.clear();
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_depth = 0;
    m_failed = false;
    m_lastInsertId = 0;
}

bool PgConnection::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

bool PgConnection::usesTls() const
{
    return m_conn && PQsslInUse(m_conn);
}

void PgConnection::fail(const QString& method, const QString& message, const QByteArray& sqlstate)
{
    const bool lost = m_conn && PQstatus(m_conn) != CONNECTION_OK;
    m_lastError = {lost ? DbErrorKind::Lost : kindOf(sqlstate), method, message};
    if (m_depth > 0 && !m_failed)
        m_txError = m_lastError;
    // The server has already aborted the transaction; end it so that the
    // connection is usable again and nothing of it is kept.
    if (m_depth > 0 && !m_failed) {
        m_failed = true;
        if (m_conn)
            ResultPtr(PQexec(m_conn, "rollback"));
    }
    ReportDbError(m_lastError);
}

bool PgConnection::run(const QString& sql, const QVariantList& params, Result* out)
{
    const QString method = QStringLiteral("PgConnection");
    if (m_depth > 0 && m_failed) {
        m_lastError = m_txError; // refused: that failure has been reported already
        return false;
    }
    if (!reconnectIfLost())
        return false;
    if (!m_conn) {
        fail(method, QStringLiteral("not connected to the database server"), {});
        return false;
    }
    const TranslatedSql t = PostgresDialect().translate(sql);
    QString problem = t.error;
    if (problem.isEmpty() && t.statements != 1)
        problem = QStringLiteral("one statement at a time, %1 given").arg(t.statements);
    if (problem.isEmpty() && t.parameters != params.size())
        problem = QStringLiteral("the statement takes %1 parameter values, %2 given")
                      .arg(t.parameters)
                      .arg(params.size());
    if (!problem.isEmpty()) {
        fail(method, problem, {});
        return false;
    }

    const int count = int(params.size());
    std::vector<QByteArray> data(static_cast<size_t>(count));
    std::vector<const char*> values(size_t(count), nullptr);
    std::vector<int> lengths(size_t(count), 0);
    std::vector<int> formats(size_t(count), 0);
    // Unknown (0): the server takes the type from where the value stands, as
    // SQLite's affinity does; blobs are sent as they are.
    std::vector<Oid> types(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const QVariant& value = params.at(i);
        // Texts from edits are often null QStrings; they mean empty text, not NULL.
        if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString))
            continue;
        QByteArray& bytes = data[size_t(i)];
        switch (value.typeId()) {
        case QMetaType::Bool:
            bytes = value.toBool() ? "1" : "0";
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // The shortest text that reads back as the same double: 12.3, not
            // 12.300000000000001, in a numeric column.
            bytes = QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
            break;
        case QMetaType::QByteArray:
            bytes = value.toByteArray();
            formats[size_t(i)] = 1;
            types[size_t(i)] = kBytea;
            break;
        default:
            bytes = value.toString().toUtf8();
            break;
        }
        // A non-null pointer even for an empty value: null means SQL NULL.
        values[size_t(i)] = bytes.isNull() ? "" : bytes.constData();
        lengths[size_t(i)] = int(bytes.size());
    }
    const QByteArray text = t.sql.toUtf8();
    ResultPtr result(PQexecParams(m_conn, text.constData(), count, types.data(), values.data(),
                                  lengths.data(), formats.data(), 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        QString message = messageOf(result.get(), m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            message = QStringLiteral("与数据库服务器的连接已断开：") + message;
        fail(method, message, state ? QByteArray(state) : QByteArray());
        return false;
    }
    if (status == PGRES_TUPLES_OK && qstrncmp(PQcmdStatus(result.get()), "INSERT", 6) == 0 &&
        PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
        m_lastInsertId =
            QByteArray(PQgetvalue(result.get(), PQntuples(result.get()) - 1, 0)).toLongLong();
    out->result = std::move(result);
    return true;
}

QString PgConnection::tableName(unsigned int table)
{
    if (const auto known = m_tables.constFind(table); known != m_tables.constEnd())
        return *known;
    const QByteArray oid = QByteArray::number(table);
    const char* values[] = {oid.constData()};
    ResultPtr r(PQexecParams(m_conn, "select relname from pg_class where oid = $1::oid", 1,
                             nullptr, values, nullptr, nullptr, 0));
    QString name;
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
        name = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    m_tables.insert(table, name);
    return name;
}

bool PgConnection::query(DbRowsPtr* rows, const QString& sql, const QVariantList& params)
{
    rows->reset();
    m_lastError = {};
    Result result;
    if (!run(sql, params, &result))
        return false;
    if (PQresultStatus(result.result.get()) != PGRES_TUPLES_OK) {
        fail(QStringLiteral("PgConnection"), QStringLiteral("the statement returns no rows"), {});
        return false;
    }
    QString error;
    if (!m_rows)
        m_rows = std::make_unique<Rows>();
    *rows = m_rows->build(result.result.get(), sql, [this](Oid table) { return tableName(table); },
                          &error);
    if (!*rows) {
        fail(QStringLiteral("PgConnection"), error, {});
        return false;
    }
    return true;
}

qint64 PgConnection::exec(const QString& sql, const QVariantList& params)
{
    m_lastError = {};
    Result result;
    if (!run(sql, params, &result))
        return -1;
    const char* tuples = PQcmdTuples(result.result.get());
    return *tuples ? QByteArray(tuples).toLongLong() : 0;
}

// A transaction-control statement, checked by the command tag it must answer
// with (a commit of a failed transaction answers ROLLBACK).
bool PgConnection::control(const QByteArray& sql, const char* expected)
{
    if (m_depth == 0 && !reconnectIfLost())
        return false;
    if (!m_conn) {
        fail(QStringLiteral("DbTransaction"),
             QStringLiteral("not connected to the database server"), {});
        return false;
    }
    ResultPtr r(PQexec(m_conn, sql.constData()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK || qstrcmp(PQcmdStatus(r.get()), expected)) {
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        QString message = messageOf(r.get(), m_conn);
        if (message.isEmpty())
            message = QStringLiteral("%1 answered %2")
                          .arg(QString::fromUtf8(sql), QString::fromUtf8(PQcmdStatus(r.get())));
        fail(QStringLiteral("DbTransaction"), message, state ? QByteArray(state) : QByteArray());
        return false;
    }
    return true;
}

namespace {
QByteArray savepoint(int level)
{
    return "tabiro_sp_" + QByteArray::number(level);
}
} // namespace

bool PgConnection::begin()
{
    m_lastError = {};
    if (m_depth == 0) {
        m_failed = false;
        if (!control("begin", "BEGIN"))
            return false;
        m_depth = 1;
        // One writer at a time, as the single-machine edition's BEGIN IMMEDIATE
        // gives: what a save reads (the next number, the last administrator)
        // stays true until its commit. Waits as long as SQLite's busy timeout.
        ResultPtr r(PQexec(m_conn, "set local lock_timeout = '5s';"
                                   "select pg_advisory_xact_lock(" kWriterLockKey ")"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
            fail(QStringLiteral("DbTransaction"), messageOf(r.get(), m_conn),
                 state ? QByteArray(state) : QByteArray());
            return false;
        }
        return true;
    }
    ++m_depth;
    if (m_failed)
        return false;
    return control("savepoint " + savepoint(m_depth), "SAVEPOINT");
}

bool PgConnection::commit()
{
    if (m_depth == 0)
        return false;
    bool ok = !m_failed;
    if (ok)
        ok = m_depth > 1 ? control("release savepoint " + savepoint(m_depth), "RELEASE")
                         : control("commit", "COMMIT");
    if (--m_depth == 0)
        m_failed = false;
    return ok;
}

void PgConnection::rollback()
{
    if (m_depth == 0)
        return;
    if (!m_failed) {
        if (m_depth > 1) {
            const QByteArray name = savepoint(m_depth);
            if (control("rollback to savepoint " + name, "ROLLBACK"))
                control("release savepoint " + name, "RELEASE");
        } else {
            control("rollback", "ROLLBACK");
        }
    }
    if (--m_depth == 0)
        m_failed = false;
}
