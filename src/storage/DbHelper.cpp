#include "storage/DbHelper.h"

#include "storage/DbConnection.h"
#include "storage/DialogHelper.h"
#include "storage/SqlIdentifier.h"

#include <QIODevice>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
        m_base.assign(columns, 0);
        m_emitted.assign(columns, 0);
    }

    void addRow()
    {
        const int columns = int(m_rows->m_columns.size());
        for (int c = 0; c < columns; ++c)
            m_rows->m_columns[c].cells.push_back(cell(c));
        ++m_rows->m_rowCount;
        if (++m_read == kProbeRows) {
            for (Intern& intern : m_interns) {
                if (intern.enabled && intern.hashes.size() > kProbeRows * 3 / 4)
                    intern = Intern{false, {}, {}, {}, {}};
            }
        }
    }

    void clear() { m_rows = std::make_shared<DbRows>(); }
    std::shared_ptr<DbRows> take() { return std::move(m_rows); }

    // The rows added since the last page, with the values first seen in them;
    // value numbers go on across pages, so DbRows::append joins the pages into
    // one result. A column that no longer looks its values up forgets them
    // here, so that the reader never holds the result a second time.
    std::shared_ptr<DbRows> takePage()
    {
        auto page = std::make_shared<DbRows>();
        page->m_fields = m_rows->m_fields;
        page->m_rowCount = std::exchange(m_rows->m_rowCount, 0);
        const int columns = int(m_rows->m_columns.size());
        page->m_columns.resize(columns);
        for (int c = 0; c < columns; ++c) {
            DbRows::Column& from = m_rows->m_columns[c];
            DbRows::Column& to = page->m_columns[c];
            to.cells = std::exchange(from.cells, {});
            to.values.assign(from.values.begin() + qsizetype(m_emitted[c]), from.values.end());
            to.chars = std::exchange(from.chars, {});
            to.blobs = std::exchange(from.blobs, {});
            if (m_interns[c].enabled) {
                m_emitted[c] = from.values.size();
            } else {
                m_base[c] += quint32(from.values.size());
                from.values.clear();
                m_emitted[c] = 0;
            }
        }
        return page;
    }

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
    // then hands to QString::fromUtf8, so that odd bytes read the same either way.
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
            return m_base[c] + quint32(values.size() - 1);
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
            return m_base[c] + quint32(column.values.size() - 1);
        }
        default:
            break;
        }
        const auto* data = sqlite3_value_text(value);
        const qsizetype bytes = sqlite3_value_bytes(value);
        Intern& in = m_interns[c];
        if (!in.enabled)
            return appendText(c, column, data, bytes);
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
        const quint32 id = appendText(c, column, data, bytes);
        in.buckets[i] = id + 1;
        in.hashes.push_back(hash);
        in.utf8.emplace_back(quint32(in.bytes.size()), quint32(bytes));
        in.bytes.append(reinterpret_cast<const char*>(data), size_t(bytes));
        if (column.values.size() * 2 > in.buckets.size())
            grow(in);
        return id;
    }

    // A new text value, decoded into the column's buffer.
    quint32 appendText(int c, DbRows::Column& column, const uchar* data, qsizetype bytes)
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
        return m_base[c] + quint32(column.values.size() - 1);
    }

    sqlite3_stmt* m_stmt;
    std::shared_ptr<DbRows> m_rows;
    std::vector<Intern> m_interns;
    // Paged reading: per column, values numbered before those still held (only
    // columns that no longer look values up drop them), and how many of those
    // held went out with an earlier page.
    std::vector<quint32> m_base;
    std::vector<size_t> m_emitted;
    qint64 m_read = 0; // rows read, over all pages
};

namespace {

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
    ShowErrorReport(error);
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
    ShowErrorReport(error);
}

struct Connection
{
    sqlite3* db = nullptr;
    bool refused = false; // the transaction has failed: nothing more runs in it
    QString error;
    int rc = SQLITE_OK;
};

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

void DbRows::append(DbRows&& page)
{
    if (m_fields.isEmpty() && m_columns.empty()) {
        *this = std::move(page);
        return;
    }
    for (size_t c = 0; c < m_columns.size() && c < page.m_columns.size(); ++c) {
        Column& to = m_columns[c];
        Column& from = page.m_columns[c];
        const quint64 charBase = to.chars.size();
        const quint64 blobBase = to.blobs.size();
        to.cells.insert(to.cells.end(), from.cells.begin(), from.cells.end());
        to.values.reserve(to.values.size() + from.values.size());
        for (Value v : from.values) {
            if (v.kind == Kind::Text)
                v.offset += charBase;
            else if (v.kind == Kind::Blob)
                v.offset += blobBase;
            to.values.push_back(v);
        }
        to.chars.insert(to.chars.end(), from.chars.begin(), from.chars.end());
        for (QByteArray& blob : from.blobs)
            to.blobs.push_back(std::move(blob));
    }
    m_rowCount += page.m_rowCount;
}

void DbRows::reserveRows(int rows)
{
    for (Column& column : m_columns)
        column.cells.reserve(size_t(std::max(rows, 0)));
}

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

bool DbRows::appendRow(const DbRows& from, int row, int like)
{
    if (&from == this || row < 0 || row >= from.m_rowCount || from.m_fields != m_fields)
        return false;
    if (like >= m_rowCount)
        like = -1;
    for (int c = 0; c < columnCount(); ++c) {
        const Column& source = from.m_columns[c];
        Column& target = m_columns[c];
        const Value& v = source.values[source.cells[row]];
        quint32 id = 0;
        if (v.kind != Kind::Null) {
            const quint32 near = like >= 0 ? target.cells[like] : 0;
            const Value& n = target.values[near];
            bool same = near != 0 && n.kind == v.kind;
            if (same) {
                switch (v.kind) {
                case Kind::Integer:
                    same = n.integer == v.integer;
                    break;
                case Kind::Float:
                    same = std::memcmp(&n.real, &v.real, sizeof(double)) == 0;
                    break;
                case Kind::Text:
                    same = text(c, near) == from.text(c, source.cells[row]);
                    break;
                default:
                    same = target.blobs[n.offset] == source.blobs[v.offset];
                    break;
                }
            }
            if (same) {
                id = near;
            } else {
                Value copy = v;
                if (v.kind == Kind::Text) {
                    copy.offset = target.chars.size();
                    const char16_t* chars = source.chars.data() + v.offset;
                    target.chars.insert(target.chars.end(), chars, chars + v.size);
                } else if (v.kind == Kind::Blob) {
                    copy.offset = target.blobs.size();
                    target.blobs.push_back(source.blobs[v.offset]);
                }
                id = quint32(target.values.size());
                target.values.push_back(copy);
            }
        }
        target.cells.push_back(id);
    }
    ++m_rowCount;
    return true;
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
    lastError() = {};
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
    if (!IsPlainIdentifier(Table) || !IsPlainIdentifier(Field)) {
        lastError() = {};
        helperFailed(QStringLiteral("GetQuery"),
                     QStringLiteral("not a plain table or column name: %1.%2").arg(Table, Field),
                     SQLITE_MISUSE);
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
    lastError() = {};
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
    const TxState& t = txState();
    if (t.open)
        return t.db && !t.failed ? sqlite3_last_insert_rowid(t.db) : 0;
    QString error;
    sqlite3* db = SharedConnection(&error);
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

void ShowErrorReport(const QString& Method, const QString& Message)
{
    ShowErrorMessage(QStringLiteral("【方法】") + Method + QStringLiteral("\r\n\r\n【详情】\r\n") +
                     Message);
}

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

void ShowErrorReport(const DbError& Error)
{
    ShowErrorMessage(ErrorReportText(Error));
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
        ShowErrorReport(failure); // nothing is held: no lock to keep waiting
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
    HoldMessages();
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
    if (!t.failed) {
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
    if (!t.failed && SharedConnectionGeneration() == t.generation) {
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
    ReleaseMessages();
}
