#pragma once

#include <QString>
#include <QStringList>

// The one place that knows how the SQL of the two engines differs. The program
// writes its statements in one form, SQLite's: '?' and ':name' parameters,
// [name] for a name that is a keyword, text dates compared as text. The SQLite
// dialect hands that on as it is; the PostgreSQL dialect rewrites it (translate)
// and builds the few statements whose wording differs.
//
// On PostgreSQL every table and column is created under its lower-case name,
// which is the name unquoted SQL folds to, so the program's statements reach the
// same columns there without change (a quoted name is lowered too). Text columns
// collate by code point (ucs_basic, byte order in UTF-8): they compare and sort
// as SQLite's do, so a date range given as text
// ('2026-01-01 00:00:00' .. '2026-01-31 23:59:59') means the same on both.

enum class DbEngine
{
    Sqlite,
    Postgres
};

// A statement in the engine's own form.
struct TranslatedSql
{
    QString sql;
    int parameters = 0; // values it takes
    int statements = 0; // statements in the text (blank ones not counted)
    QString error;      // why it could not be translated; empty on success
};

class SqlDialect
{
public:
    virtual ~SqlDialect() = default;

    virtual DbEngine engine() const = 0;

    // Program SQL into the engine's form; parameters are numbered in order of
    // first appearance, a repeated ':name' takes its first number again.
    virtual TranslatedSql translate(const QString& sql) const = 0;

    // A table or column name in quotes, naming the same object the unquoted
    // name does.
    virtual QString quoteIdentifier(const QString& name) const = 0;

    // Column types for the schema.
    virtual QString integerType() const = 0;
    virtual QString textType() const = 0;
    virtual QString blobType() const = 0;
    // A whole column definition: a key that is given out rising, never reused.
    virtual QString identityColumn() const = 0;

    // Statements in program form (with '?' for each value, in column order).
    // Adds a row unless one with the same key is there.
    virtual QString insertOrIgnore(const QString& table, const QStringList& columns,
                                   const QStringList& keyColumns) const = 0;
    // Adds a row, or replaces the other columns of the one with the same key.
    virtual QString upsert(const QString& table, const QStringList& columns,
                           const QStringList& keyColumns) const = 0;
    // What to put after an insert so that the backend learns the new row's key
    // (DbBackend::lastInsertId); SQLite knows it without being asked.
    virtual QString returningId(const QString& idColumn) const = 0;

    // The few function and operator names the engines spell differently.
    // The character of a code point, and the code point of a text's first
    // character.
    virtual QString charFunction() const = 0;
    virtual QString codeFunction() const = 0;
    // Equal, where null equals null.
    virtual QString nullSafeEquals() const = 0;
    // Where (1-based) a text is found in another, 0 when it is not:
    // <name>(haystack, needle).
    virtual QString positionFunction() const = 0;
};

// The statements of a batch separated by ';', each with its own text; blank
// ones are left out. Text that cannot be read comes back whole, so that running
// it reports why.
QStringList SplitSqlStatements(const QString& sql);

// The words of program SQL (names, quoted ones without their quotes, and
// keywords) as written, outside literals and comments.
QStringList SqlWords(const QString& sql);

const SqlDialect& SqliteDialect();
const SqlDialect& PostgresDialect();
const SqlDialect& DialectOf(DbEngine engine);
