#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

class QIODevice;
struct sqlite3;

// True while the database file is plain and connections carry no key. Set from
// Main/DBPwdEmpty at login and by the encryption commands; read on every statement.
extern bool DBPwdEmpty;

// The rows of one select, stored column by column. Each column keeps every
// distinct value once (texts as UTF-16 in one buffer per column) and a 32-bit value
// number per row, so that a large result stays small and a text repeated in many
// rows (a status, a route, a pay type) costs four bytes a cell. Immutable once
// read (a paged read's result grows by append() until its last page); a query
// and the grid views showing it share one instance.
class DbRows
{
public:
    enum class Kind : quint8
    {
        Null,
        Integer,
        Float,
        Text,
        Blob
    };

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    const QStringList& fieldNames() const { return m_fields; }
    // Matched without regard to case, as SQLite does; -1 when there is none.
    int fieldIndex(const QString& field) const;

    // Value number of a cell. Number 0 of every column is null; equal values of a
    // column usually share one number, but the same value may also appear under
    // several numbers (columns of mostly distinct values are not deduplicated).
    quint32 cellId(int row, int column) const { return m_columns[column].cells[row]; }
    const quint32* cellIds(int column) const { return m_columns[column].cells.data(); }
    int valueCount(int column) const { return int(m_columns[column].values.size()); }

    Kind kind(int column, quint32 id) const { return m_columns[column].values[id].kind; }
    qint64 integer(int column, quint32 id) const { return m_columns[column].values[id].integer; }
    double real(int column, quint32 id) const { return m_columns[column].values[id].real; }
    // The text of a Text value; empty for any other kind. Valid while this lives
    // and no row is appended.
    QStringView text(int column, quint32 id) const;
    QVariant variant(int column, quint32 id) const;

    QVariant value(int row, int column) const;

    // Puts the next page of a DbPagedQuery after the rows held (taking over an
    // empty result). Only a paged read's own result grows this way, on the thread
    // that shows it; every other DbRows stays as it was read.
    void append(DbRows&& page);
    // Room for this many rows in all, so that pages append without moving them.
    void reserveRows(int rows);
    // Room for `rows` more rows added one by one (appendRow) after a long read,
    // so that the first of them does not copy every column to a bigger block.
    void reserveSpare(int rows);
    // Adds row `row` of `from`, a result of the same columns, as the last row; false
    // (and nothing added) when the columns differ. A value equal to the one `like`
    // holds in the same column reuses its number. Only for an owner that shares
    // these rows with nobody: earlier text views and cell pointers may move.
    bool appendRow(const DbRows& from, int row, int like = -1);

private:
    friend class DbRowsBuilder;
    struct Value
    {
        Kind kind = Kind::Null;
        quint32 size = 0; // text length in UTF-16 units
        union {
            qint64 integer = 0;
            double real;
            quint64 offset; // into chars for texts, into blobs for blobs
        };
    };
    struct Column
    {
        std::vector<quint32> cells;
        std::vector<Value> values;
        std::vector<char16_t> chars;
        std::vector<QByteArray> blobs;
    };
    QStringList m_fields;
    std::vector<Column> m_columns;
    int m_rowCount = 0;
};

// The rows of one select, read completely. A closed query counts as having no rows.
// Field names are matched without regard to case, as SQLite does.
class DbQuery
{
public:
    bool isOpen() const { return m_open; }
    int rowCount() const { return m_rows ? m_rows->rowCount() : 0; }
    int columnCount() const { return m_rows ? m_rows->columnCount() : 0; }
    const QStringList& fieldNames() const;
    int fieldIndex(const QString& field) const;

    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const;
    // The value as text; null reads as empty text.
    QString text(int row, int column) const;
    QString text(int row, const QString& field) const;

    // The rows themselves, shared rather than copied; null while closed.
    std::shared_ptr<const DbRows> rows() const { return m_rows; }

    void close();

private:
    friend bool GetQuery(DbQuery&, const QString&, const QVariantList&);
    bool m_open = false;
    std::shared_ptr<const DbRows> m_rows;
};

// A description of the connection (the key itself is never part of it).
QString GetConnectionString();

// True when the database file opens with the current key state.
bool TestConnection();

// Every helper takes SQL text and the values for its '?' or ':name' parameters,
// in order of first appearance. Values are always bound, never spliced into SQL.
// Failures are reported with ShowErrorReport and become false or empty results.
bool GetQuery(DbQuery& Query, const QString& SQL, const QVariantList& Params = {});
QStringList GetList(const QString& SQL, const QVariantList& Params = {});
bool Exists(const QString& SQL, const QVariantList& Params = {});
// Table and Field must be plain identifiers; Value is bound.
bool Exists(const QString& Table, const QString& Field, const QString& Value);

// One statement or a batch separated by semicolons; each statement takes as many
// values from Params as it has parameters. A batch runs all or nothing. The answer
// is whether at least one row changed.
bool ExecSQL(const QString& SQL, const QVariantList& Params = {});
// A statement with one named blob parameter (":Logo" is named "Logo"); nothing is
// executed without a name or a stream.
bool ExecSQL(const QString& SQL, const QString& ParamName, QIODevice* Stream);

bool ExecInsert(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdate(const QString& SQL, const QVariantList& Params = {});
bool ExecDelete(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdateBlob(const QString& SQL, const QString& ParamName, QIODevice* Stream);

// As ExecSQL, for flows that must tell "no row matched" from a failure: the
// number of rows changed, or -1 after the error report.
qint64 ExecAffected(const QString& SQL, const QVariantList& Params = {});

// Row id of the last successful insert on the connection.
qint64 LastInsertId();

// Shows "【方法】<method>\r\n\r\n【详情】\r\n<message>" in the error dialog.
void ShowErrorReport(const QString& Method, const QString& Message);

// Why a helper or a transaction failed. Busy: another program held the database
// longer than the busy timeout ("database is locked"); trying again later may work.
enum class DbErrorKind
{
    None,
    Busy,
    Failed
};

struct DbError
{
    DbErrorKind kind = DbErrorKind::None;
    QString method;  // "GetQuery", "ExecSQL", "DbTransaction", ...
    QString message; // the database's own words
};

// The failure of the last helper call (GetQuery, ExecSQL and the others, or a
// transaction's begin or commit); kind None when it succeeded.
DbError LastDbError();

// First lines of the report shown for a busy database, before the usual
// "【方法】…【详情】…" part: another program is using the database, try again.
extern const QString kDbBusyText;

// The report as ShowErrorReport shows it, led by kDbBusyText for a busy failure.
QString ErrorReportText(const DbError& Error);
void ShowErrorReport(const DbError& Error);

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
// held (HoldMessages): the error report of a failure and any message a caller
// shows meanwhile appear, in order, when the transaction has ended and holds no
// lock. A transaction that cannot begin shows its report at once.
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
