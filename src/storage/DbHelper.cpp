#include "storage/DbHelper.h"

#include "storage/DbConnection.h"
#include "storage/DialogHelper.h"

#include <QIODevice>
#include <QRegularExpression>

#include <memory>

#include <sqlite3.h>

bool DBPwdEmpty = false;

namespace {

struct StatementError
{
    QString message;
};

QVariant columnValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_NULL:
        return QVariant();
    default: {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QVariant(QString::fromUtf8(data, sqlite3_column_bytes(stmt, column)));
    }
    }
}

int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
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

class Savepoint
{
public:
    Savepoint(sqlite3* db, const char* name) : m_db(db), m_name(name) {}
    bool begin(QString* error)
    {
        if (sqlite3_exec(m_db, QByteArray("savepoint ") + m_name, nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            *error = LastError(m_db);
            return false;
        }
        m_open = true;
        return true;
    }
    bool release(QString* error)
    {
        if (!m_open)
            return true;
        m_open = false;
        if (sqlite3_exec(m_db, QByteArray("release ") + m_name, nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            *error = LastError(m_db);
            undo();
            return false;
        }
        return true;
    }
    void undo()
    {
        m_open = false;
        // The savepoint may already be gone when SQLite rolled back on its own.
        sqlite3_exec(m_db, QByteArray("rollback to ") + m_name, nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, QByteArray("release ") + m_name, nullptr, nullptr, nullptr);
    }
    ~Savepoint()
    {
        if (m_open)
            undo();
    }

private:
    sqlite3* m_db;
    QByteArray m_name;
    bool m_open = false;
};

struct BatchResult
{
    bool ok = false;
    QString error;
    qint64 changed = 0;
    QStringList fields;
    QVector<QVector<QVariant>> rows;
};

// Runs the statements of `sql` in order. With `selectOnly`, exactly one statement
// is allowed and its rows are collected. A batch of several statements runs inside
// a savepoint, so a failure part-way leaves nothing behind.
BatchResult runStatements(const QString& sql, const QVariantList& params, bool selectOnly)
{
    BatchResult result;
    sqlite3* db = SharedConnection(&result.error);
    if (!db)
        return result;

    const QByteArray text = sql.toUtf8();
    const char* pos = text.constData();
    const char* const end = pos + text.size();
    const int before = sqlite3_total_changes(db);
    qsizetype used = 0;
    int statements = 0;
    Savepoint batch(db, "tabiro_batch");

    while (pos < end && !blankTail(pos, end)) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, pos, int(end - pos), &stmt, &tail) != SQLITE_OK) {
            result.error = LastError(db);
            return result;
        }
        pos = tail;
        if (!stmt)
            continue; // a comment or an empty statement
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
        ++statements;
        const bool last = blankTail(pos, end);

        if (selectOnly && (statements > 1 || !last)) {
            result.error = QStringLiteral("a query takes exactly one statement");
            return result;
        }
        if (statements == 1 && !last && !batch.begin(&result.error))
            return result;

        const int count = sqlite3_bind_parameter_count(stmt);
        if (used + count > params.size() || (last && used + count != params.size())) {
            result.error = QStringLiteral("the statement takes %1 parameter values, %2 given")
                               .arg(used + count)
                               .arg(params.size());
            return result;
        }
        for (int i = 1; i <= count; ++i) {
            if (bindValue(stmt, i, params.at(used++)) != SQLITE_OK) {
                result.error = LastError(db);
                return result;
            }
        }

        if (selectOnly) {
            const int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c)
                result.fields << QString::fromUtf8(sqlite3_column_name(stmt, c));
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!selectOnly)
                continue;
            QVector<QVariant> row;
            row.reserve(result.fields.size());
            for (int c = 0; c < result.fields.size(); ++c)
                row << columnValue(stmt, c);
            result.rows << row;
        }
        if (rc != SQLITE_DONE) {
            result.error = LastError(db);
            result.rows.clear();
            return result;
        }
    }
    if (used != params.size()) {
        result.error =
            QStringLiteral("%1 parameter values given, %2 used").arg(params.size()).arg(used);
        return result;
    }
    if (selectOnly && statements == 0) {
        result.error = QStringLiteral("no statement to run");
        return result;
    }
    if (!batch.release(&result.error))
        return result;
    result.changed = sqlite3_total_changes(db) - before;
    result.ok = true;
    return result;
}

bool plainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

} // namespace

int DbQuery::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant DbQuery::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        return {};
    return m_rows.at(row).at(column);
}

QVariant DbQuery::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

QString DbQuery::text(int row, int column) const
{
    const QVariant v = value(row, column);
    return v.isNull() ? QString() : v.toString();
}

QString DbQuery::text(int row, const QString& field) const
{
    return text(row, fieldIndex(field));
}

void DbQuery::close()
{
    m_open = false;
    m_fields.clear();
    m_rows.clear();
}

QString GetConnectionString()
{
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
    // A fresh open, so that a changed key setting or a replaced file is noticed.
    CloseSharedConnection();
    QString error;
    return SharedConnection(&error) != nullptr;
}

bool GetQuery(DbQuery& Query, const QString& SQL, const QVariantList& Params)
{
    Query.close();
    BatchResult result = runStatements(SQL, Params, true);
    if (!result.ok) {
        ShowErrorReport(QStringLiteral("GetQuery"), result.error);
        return false;
    }
    Query.m_fields = std::move(result.fields);
    Query.m_rows = std::move(result.rows);
    Query.m_open = true;
    return true;
}

QStringList GetList(const QString& SQL, const QVariantList& Params)
{
    DbQuery query;
    QStringList list;
    if (GetQuery(query, SQL, Params)) {
        list.reserve(query.rowCount());
        for (int row = 0; row < query.rowCount(); ++row)
            list << query.text(row, 0);
    }
    return list;
}

bool Exists(const QString& SQL, const QVariantList& Params)
{
    DbQuery query;
    return GetQuery(query, SQL, Params) && query.rowCount() > 0;
}

bool Exists(const QString& Table, const QString& Field, const QString& Value)
{
    if (!plainIdentifier(Table) || !plainIdentifier(Field)) {
        ShowErrorReport(
            QStringLiteral("GetQuery"),
            QStringLiteral("not a plain table or column name: %1.%2").arg(Table, Field));
        return false;
    }
    return Exists(
        QStringLiteral("select %1\r\nfrom %2\r\nwhere %1 = ?\r\nlimit 1").arg(Field, Table),
        {Value});
}

bool ExecSQL(const QString& SQL, const QVariantList& Params)
{
    const BatchResult result = runStatements(SQL, Params, false);
    if (!result.ok) {
        ShowErrorReport(QStringLiteral("ExecSQL"), result.error);
        return false;
    }
    return result.changed > 0;
}

bool ExecSQL(const QString& SQL, const QString& ParamName, QIODevice* Stream)
{
    const QString name = ParamName.trimmed();
    if (name.isEmpty() || !Stream)
        return false;
    if (!Stream->isOpen() && !Stream->open(QIODevice::ReadOnly)) {
        ShowErrorReport(QStringLiteral("ExecSQL"), Stream->errorString());
        return false;
    }
    if (!Stream->isSequential())
        Stream->seek(0);
    const QByteArray bytes = Stream->readAll();

    // The named parameter may stand anywhere; find its position among the others.
    QString error;
    sqlite3* db = SharedConnection(&error);
    int index = 0;
    int count = 0;
    if (db) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = SQL.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr) == SQLITE_OK &&
            stmt) {
            index = sqlite3_bind_parameter_index(stmt, (":" + name).toUtf8().constData());
            count = sqlite3_bind_parameter_count(stmt);
        } else {
            error = LastError(db);
        }
        sqlite3_finalize(stmt);
        if (error.isEmpty() && (index == 0 || count != 1))
            error = QStringLiteral("the statement must have the one parameter :%1").arg(name);
    }
    if (!error.isEmpty()) {
        ShowErrorReport(QStringLiteral("ExecSQL"), error);
        return false;
    }
    return ExecSQL(SQL, QVariantList{QVariant(bytes)});
}

bool ExecInsert(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecUpdate(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecDelete(const QString& SQL, const QVariantList& Params)
{
    return ExecSQL(SQL, Params);
}

bool ExecUpdateBlob(const QString& SQL, const QString& ParamName, QIODevice* Stream)
{
    return ExecSQL(SQL, ParamName, Stream);
}

qint64 LastInsertId()
{
    QString error;
    sqlite3* db = SharedConnection(&error);
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

void ShowErrorReport(const QString& Method, const QString& Message)
{
    ShowErrorMessage(QStringLiteral("【方法】") + Method + QStringLiteral("\r\n\r\n【详情】\r\n") +
                     Message);
}

DbTransaction::DbTransaction()
{
    QString error;
    sqlite3* db = SharedConnection(&error);
    if (db && sqlite3_exec(db, "savepoint tabiro_tx", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = LastError(db);
    if (!error.isEmpty()) {
        ShowErrorReport(QStringLiteral("DbTransaction"), error);
        return;
    }
    m_active = true;
}

DbTransaction::~DbTransaction()
{
    rollback();
}

bool DbTransaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    QString error;
    sqlite3* db = SharedConnection(&error);
    if (db && sqlite3_exec(db, "release tabiro_tx", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (db) {
        error = LastError(db);
        sqlite3_exec(db, "rollback to tabiro_tx; release tabiro_tx", nullptr, nullptr, nullptr);
    }
    ShowErrorReport(QStringLiteral("DbTransaction"), error);
    return false;
}

void DbTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    QString error;
    if (sqlite3* db = SharedConnection(&error))
        sqlite3_exec(db, "rollback to tabiro_tx; release tabiro_tx", nullptr, nullptr, nullptr);
}
