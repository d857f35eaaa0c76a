#include "storage/DbHelper.h"

#include "storage/DbConnection.h"
#include "storage/DialogHelper.h"

#include <QIODevice>
#include <QRegularExpression>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <sqlite3.h>

bool DBPwdEmpty = false;

// Fills a DbRows while a statement steps. A text is looked up by its UTF-8 bytes
// in a per-column hash table, so a repeated text is stored once and costs neither
// decoding nor allocation; a new one is decoded straight into the column's
// buffer. A column whose values turn out to be mostly distinct stops looking them
// up: the table would only cost time.
class DbRowsBuilder
{
public:
    explicit DbRowsBuilder(sqlite3_stmt* stmt) : m_stmt(stmt), m_rows(std::make_shared<DbRows>())
    {
        const int columns = sqlite3_column_count(stmt);
        m_rows->m_columns.resize(columns);
        m_interns.resize(columns);
        for (int c = 0; c < columns; ++c) {
            m_rows->m_fields << QString::fromUtf8(sqlite3_column_name(stmt, c));
            m_rows->m_columns[c].values.emplace_back(); // value 0: null
            m_interns[c].hashes.push_back(0);
            m_interns[c].utf8.emplace_back(0, 0);
            m_interns[c].buckets.assign(kInitialBuckets, 0);
        }
    }

    void addRow()
    {
        const int columns = int(m_rows->m_columns.size());
        for (int c = 0; c < columns; ++c)
            m_rows->m_columns[c].cells.push_back(cell(c));
        if (++m_rows->m_rowCount == kProbeRows) {
            for (Intern& intern : m_interns) {
                if (intern.enabled && intern.hashes.size() > kProbeRows * 3 / 4)
                    intern = Intern{false, {}, {}, {}, {}};
            }
        }
    }

    void clear() { m_rows = std::make_shared<DbRows>(); }
    std::shared_ptr<DbRows> take() { return std::move(m_rows); }

private:
    static constexpr size_t kInitialBuckets = 64;
    static constexpr size_t kProbeRows = 4096;

    struct Intern
    {
        bool enabled = true;
        std::vector<quint32> buckets; // value number + 1, 0 = free
        std::vector<quint32> hashes;  // per value number
        // The UTF-8 of each text value (offset, length), for comparing new ones.
        std::vector<std::pair<quint32, quint32>> utf8;
        std::string bytes;
    };

    static quint32 mix(quint64 x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return quint32(x);
    }

    // Decodes well-formed UTF-8; answers -1 on anything else, which the caller
    // then hands to QString::fromUtf8 so that odd bytes read exactly as before.
    static qsizetype decodeUtf8(const uchar* s, qsizetype n, char16_t* out)
    {
        char16_t* o = out;
        const uchar* const end = s + n;
        while (s < end) {
            // Dates, numbers and codes are plain ASCII: eight bytes at a time.
            if (end - s >= 8) {
                quint64 word;
                std::memcpy(&word, s, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    for (int k = 0; k < 8; ++k)
                        o[k] = char16_t(s[k]);
                    o += 8;
                    s += 8;
                    continue;
                }
            }
            const uchar c = *s;
            if (c < 0x80) {
                *o++ = c;
                ++s;
                continue;
            }
            int len;
            char32_t cp;
            if ((c & 0xE0) == 0xC0) {
                len = 2;
                cp = c & 0x1F;
            } else if ((c & 0xF0) == 0xE0) {
                len = 3;
                cp = c & 0x0F;
            } else if ((c & 0xF8) == 0xF0) {
                len = 4;
                cp = c & 0x07;
            } else {
                return -1;
            }
            if (end - s < len)
                return -1;
            for (int k = 1; k < len; ++k) {
                if ((s[k] & 0xC0) != 0x80)
                    return -1;
                cp = (cp << 6) | (s[k] & 0x3F);
            }
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;
            s += len;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = char16_t(0xD800 + (cp >> 10));
                *o++ = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = char16_t(cp);
            }
        }
        return o - out;
    }

    // The hash is only worked out for columns that still look values up.
    template <typename Hash, typename Equal, typename Make>
    quint32 intern(int c, Hash hashOf, Equal equal, Make make)
    {
        Intern& in = m_interns[c];
        std::vector<DbRows::Value>& values = m_rows->m_columns[c].values;
        if (!in.enabled) {
            values.push_back(make());
            return quint32(values.size() - 1);
        }
        const quint32 hash = hashOf();
        size_t mask = in.buckets.size() - 1;
        size_t i = hash & mask;
        while (const quint32 bucket = in.buckets[i]) {
            if (in.hashes[bucket - 1] == hash && equal(values[bucket - 1]))
                return bucket - 1;
            i = (i + 1) & mask;
        }
        values.push_back(make());
        in.hashes.push_back(hash);
        in.utf8.emplace_back(0, 0);
        const quint32 id = quint32(values.size() - 1);
        in.buckets[i] = id + 1;
        if (values.size() * 2 > in.buckets.size())
            grow(in);
        return id;
    }

    // Short texts only: eight bytes at a time through a multiply-mix.
    static quint32 hashBytes(const uchar* p, qsizetype size)
    {
        size_t bytes = size_t(size);
        quint64 h = 0x9e3779b97f4a7c15ULL ^ (bytes * 0xff51afd7ed558ccdULL);
        while (bytes >= 8) {
            quint64 k;
            std::memcpy(&k, p, 8);
            h = (h ^ (k * 0xc4ceb9fe1a85ec53ULL)) * 0x9e3779b97f4a7c15ULL;
            h ^= h >> 29;
            p += 8;
            bytes -= 8;
        }
        // The last 1 to 7 bytes, read with fixed-size loads (a variable-length
        // copy would stall on every short text).
        quint64 tail = 0;
        if (bytes >= 4) {
            quint32 first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + bytes - 4, 4);
            tail = (quint64(first) << 32) | last;
        } else if (bytes > 0) {
            tail = (quint64(p[0]) << 16) | (quint64(p[bytes >> 1]) << 8) | p[bytes - 1];
        }
        return mix(h ^ tail ^ bytes);
    }

    static void grow(Intern& in)
    {
        std::vector<quint32> buckets(in.buckets.size() * 2, 0);
        const size_t mask = buckets.size() - 1;
        for (const quint32 bucket : in.buckets) {
            if (!bucket)
                continue;
            size_t i = in.hashes[bucket - 1] & mask;
            while (buckets[i])
                i = (i + 1) & mask;
            buckets[i] = bucket;
        }
        in.buckets.swap(buckets);
    }

    quint32 cell(int c)
    {
        DbRows::Column& column = m_rows->m_columns[c];
        sqlite3_value* value = sqlite3_column_value(m_stmt, c);
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_value_int64(value);
            return intern(
                c, [v] { return mix(quint64(v)); },
                [v](const DbRows::Value& e) {
                    return e.kind == DbRows::Kind::Integer && e.integer == v;
                },
                [v] {
                    DbRows::Value e;
                    e.kind = DbRows::Kind::Integer;
                    e.integer = v;
                    return e;
                });
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(value);
            quint64 bits;
            std::memcpy(&bits, &v, sizeof bits);
            return intern(
                c, [bits] { return mix(bits ^ 0x9e3779b97f4a7c15ULL); },
                [bits](const DbRows::Value& e) {
                    quint64 other;
                    std::memcpy(&other, &e.real, sizeof other);
                    return e.kind == DbRows::Kind::Float && other == bits;
                },
                [v] {
                    DbRows::Value e;
                    e.kind = DbRows::Kind::Float;
                    e.real = v;
                    return e;
                });
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
            column.blobs.emplace_back(data, sqlite3_value_bytes(value));
            DbRows::Value e;
            e.kind = DbRows::Kind::Blob;
            e.offset = column.blobs.size() - 1;
            column.values.push_back(e);
            Intern& in = m_interns[c];
            if (in.enabled) { // blobs are never looked up, but keep the numbering
                in.hashes.push_back(0);
                in.utf8.emplace_back(0, 0);
            }
            return quint32(column.values.size() - 1);
        }
        default:
            break;
        }
        const auto* data = sqlite3_value_text(value);
        const qsizetype bytes = sqlite3_value_bytes(value);
        Intern& in = m_interns[c];
        if (!in.enabled)
            return appendText(column, data, bytes);
        const quint32 hash = hashBytes(data, bytes);
        const size_t mask = in.buckets.size() - 1;
        size_t i = hash & mask;
        while (const quint32 bucket = in.buckets[i]) {
            const quint32 id = bucket - 1;
            if (in.hashes[id] == hash && column.values[id].kind == DbRows::Kind::Text &&
                in.utf8[id].second == quint32(bytes) &&
                std::memcmp(in.bytes.data() + in.utf8[id].first, data, size_t(bytes)) == 0)
                return id;
            i = (i + 1) & mask;
        }
        const quint32 id = appendText(column, data, bytes);
        in.buckets[i] = id + 1;
        in.hashes.push_back(hash);
        in.utf8.emplace_back(quint32(in.bytes.size()), quint32(bytes));
        in.bytes.append(reinterpret_cast<const char*>(data), size_t(bytes));
        if (column.values.size() * 2 > in.buckets.size())
            grow(in);
        return id;
    }

    // A new text value, decoded into the column's buffer.
    quint32 appendText(DbRows::Column& column, const uchar* data, qsizetype bytes)
    {
        DbRows::Value e;
        e.kind = DbRows::Kind::Text;
        e.offset = column.chars.size();
        // UTF-8 never takes fewer bytes than UTF-16 takes units.
        column.chars.resize(e.offset + size_t(bytes));
        qsizetype size = decodeUtf8(data, bytes, column.chars.data() + e.offset);
        if (size < 0) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), bytes);
            size = text.size();
            column.chars.resize(e.offset + size_t(size));
            std::memcpy(column.chars.data() + e.offset, text.utf16(), size * sizeof(char16_t));
        }
        column.chars.resize(e.offset + size_t(size));
        e.size = quint32(size);
        column.values.push_back(e);
        return quint32(column.values.size() - 1);
    }

    sqlite3_stmt* m_stmt;
    std::shared_ptr<DbRows> m_rows;
    std::vector<Intern> m_interns;
};

namespace {

struct StatementError
{
    QString message;
};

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
    std::shared_ptr<DbRows> rows;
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

        std::optional<DbRowsBuilder> builder;
        if (selectOnly)
            builder.emplace(stmt);
        // Held while the rows are read: every column call would otherwise take and
        // release the connection's mutex itself, several times per cell, and the
        // column values are only "protected" (safe to read) while it is held.
        sqlite3_mutex* mutex = sqlite3_db_mutex(db);
        sqlite3_mutex_enter(mutex);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (builder)
                builder->addRow();
        }
        sqlite3_mutex_leave(mutex);
        if (rc != SQLITE_DONE) {
            result.error = LastError(db);
            return result;
        }
        if (builder)
            result.rows = builder->take();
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

int DbRows::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QStringView DbRows::text(int column, quint32 id) const
{
    static const char16_t empty = 0;
    const Value& v = m_columns[column].values[id];
    if (v.kind != Kind::Text)
        return {};
    return QStringView(v.size ? m_columns[column].chars.data() + v.offset : &empty,
                       qsizetype(v.size));
}

QVariant DbRows::variant(int column, quint32 id) const
{
    const Value& v = m_columns[column].values[id];
    switch (v.kind) {
    case Kind::Integer:
        return QVariant(static_cast<qlonglong>(v.integer));
    case Kind::Float:
        return QVariant(v.real);
    case Kind::Text:
        return QVariant(text(column, id).toString());
    case Kind::Blob:
        return QVariant(m_columns[column].blobs[v.offset]);
    case Kind::Null:
        break;
    }
    return {};
}

QVariant DbRows::value(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= columnCount())
        return {};
    return variant(column, cellId(row, column));
}

const QStringList& DbQuery::fieldNames() const
{
    static const QStringList none;
    return m_rows ? m_rows->fieldNames() : none;
}

int DbQuery::fieldIndex(const QString& field) const
{
    return m_rows ? m_rows->fieldIndex(field) : -1;
}

QVariant DbQuery::value(int row, int column) const
{
    return m_rows ? m_rows->value(row, column) : QVariant();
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
    m_rows.reset();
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
    return ExecAffected(SQL, Params) > 0;
}

qint64 ExecAffected(const QString& SQL, const QVariantList& Params)
{
    const BatchResult result = runStatements(SQL, Params, false);
    if (!result.ok) {
        ShowErrorReport(QStringLiteral("ExecSQL"), result.error);
        return -1;
    }
    return result.changed;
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
