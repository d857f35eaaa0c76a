/*
 * Turns a SQLite database into a matching PostgreSQL one, with SQLite's own catalogue as the
 * description of the schema. CreateServerDatabase refuses a server database that holds tables or
 * has another encoding, builds a throwaway SQLite file with CreateDatabase and reads it back
 * twice: PgSchemaStatements derives the create statements, CopyRowsToServer moves the rows. Both
 * go through readTables, so they agree on tables, columns and identity. Statements and rows share
 * one server transaction, which is rolled back when one of them fails.
 */
#include "database/PgCreate.h"

#include "database/DbCreate.h"
#include "storage/DbRunner.h"
#include "storage/PgConnection.h"
#include "storage/SqlIdentifier.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Rows read from SQLite in pages, so that a large table is never held whole.
constexpr int kPageRows = 1000;

// Gathers the pages into one result, so it suits the short answers of catalogue queries;
// CopyRowsToServer pages through table rows itself. Null means failure, and rows read up to then
// are dropped; a query without rows gives a valid, empty object.
std::shared_ptr<DbRows> readAll(sqlite3* db, const QString& sql, QString* error)
{
    DbPagedQuery query;
    if (!query.open(db, sql, {}, error))
        return nullptr;
    auto rows = std::make_shared<DbRows>();
    while (!query.atEnd()) {
        std::shared_ptr<DbRows> page = query.next(kPageRows, error);
        if (!page)
            return nullptr;
        rows->append(std::move(*page));
    }
    return rows;
}

QString text(const DbRows& rows, int row, int column)
{
    return rows.value(row, column).toString();
}

enum class Affinity
{
    Integer,
    Text,
    Blob,
    Real,
    Numeric
};

// SQLite's rules for the affinity of a declared type, in their order.
Affinity affinityOf(const QString& declared)
{
    // The order of the tests matters: "floating point" contains "int" and so is Integer, although
    // it also contains "floa". "varchar(20)" gives Text, a column without a type Blob, and
    // "datetime" matches nothing and ends as Numeric.
    const QString t = declared.toLower();
    if (t.contains(u"int"))
        return Affinity::Integer;
    if (t.contains(u"char") || t.contains(u"clob") || t.contains(u"text"))
        return Affinity::Text;
    if (t.contains(u"blob") || t.isEmpty())
        return Affinity::Blob;
    if (t.contains(u"real") || t.contains(u"floa") || t.contains(u"doub"))
        return Affinity::Real;
    return Affinity::Numeric;
}

QString pgType(Affinity affinity)
{
    const SqlDialect& d = PostgresDialect();
    switch (affinity) {
    case Affinity::Integer:
        return d.integerType();
    case Affinity::Text:
        return d.textType();
    case Affinity::Blob:
        return d.blobType();
    case Affinity::Real:
        return QStringLiteral("double precision");
    case Affinity::Numeric:
        break;
    }
    return QStringLiteral("numeric");
}

struct Column
{
    QString name;
    QString declared;
    Affinity affinity = Affinity::Numeric;
    bool notNull = false;
    QString defaultValue; // as SQLite keeps it: a literal, or empty
    int keyPosition = 0;  // 1-based place in the primary key, 0 when not in it
};

struct Table
{
    QString name;
    QList<Column> columns;
    // The key column the engine gives out when an insert leaves it out: in
    // SQLite an INTEGER PRIMARY KEY (with AUTOINCREMENT never reused), on the
    // server an identity column.
    QString identity;
};

// Names from the file end up inside SQL text, so those checked here must be plain; a refusal names
// the offender.
bool plain(const QString& name, QString* error)
{
    if (IsPlainIdentifier(name))
        return true;
    *error = QStringLiteral("not a plain name: %1").arg(name);
    return false;
}

bool readTables(sqlite3* db, QList<Table>* tables, QString* error)
{
    // The underscore is a wildcard in LIKE, so it is escaped to leave out just the names that
    // begin with "sqlite_". Ordering by rowid gives the order the tables were made in, which the
    // statements and the row copy follow.
    const auto list = readAll(db,
                              QStringLiteral("select name, sql from sqlite_master where type = "
                                             "'table' and name not like 'sqlite!_%' escape '!' "
                                             "order by rowid"),
                              error);
    if (!list)
        return false;
    for (int r = 0; r < list->rowCount(); ++r) {
        Table table;
        table.name = text(*list, r, 0);
        if (!plain(table.name, error))
            return false;
        // The name passed the check above: pragmas take no bound values.
        const auto info =
            readAll(db, QStringLiteral("pragma table_info(%1)").arg(table.name), error);
        if (!info)
            return false;
        int keys = 0;
        for (int c = 0; c < info->rowCount(); ++c) {
            Column column;
            column.name = text(*info, c, 1);
            if (!plain(column.name, error))
                return false;
            column.declared = text(*info, c, 2);
            column.affinity = affinityOf(column.declared);
            column.notNull = info->value(c, 3).toInt() != 0;
            column.defaultValue = text(*info, c, 4);
            column.keyPosition = info->value(c, 5).toInt();
            keys += column.keyPosition > 0;
            table.columns << column;
        }
        // A second pass, because the number of key columns is known after the first. SQLite hands
        // out keys for a lone key declared exactly "integer"; one declared "int" or "bigint" stays
        // an ordinary primary key here.
        for (const Column& column : std::as_const(table.columns)) {
            if (keys == 1 && column.keyPosition == 1 &&
                column.declared.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
                table.identity = column.name;
        }
        tables->append(table);
    }
    return true;
}

// A default SQLite keeps as written; only plain literals are carried over.
bool defaultClause(const QString& value, QString* clause, QString* error)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));
    static const QRegularExpression quoted(QStringLiteral("^'([^']|'')*'$"));
    // An absent default leaves the clause as it was, so the caller passes an empty string. A
    // default of the empty text is kept as two quote characters and is therefore not taken for
    // absent.
    if (value.isEmpty())
        return true;
    // Takes null, 5, -1.5 and 'it''s'; refuses CURRENT_TIMESTAMP, hexadecimal numbers and
    // expressions, which stops the whole conversion.
    if (value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ||
        number.match(value).hasMatch() || quoted.match(value).hasMatch()) {
        *clause = QStringLiteral(" default ") + value;
        return true;
    }
    *error = QStringLiteral("a default the server version cannot take: %1").arg(value);
    return false;
}

// Builds the create table statement from the columns, the key and the unique constraints, then
// adds one create index statement for each remaining index. Nothing reaches the output list unless
// the whole table could be translated.
bool tableStatements(sqlite3* db, const Table& table, QStringList* statements, QString* error)
{
    const SqlDialect& d = PostgresDialect();
    QStringList lines;
    int keys = 0;
    for (const Column& column : table.columns)
        keys += column.keyPosition > 0;
    for (const Column& column : table.columns) {
        QString line = d.quoteIdentifier(column.name) + u' ';
        if (column.name == table.identity) {
            line += d.identityColumn();
        } else {
            line += pgType(column.affinity);
            if (keys == 1 && column.keyPosition == 1)
                line += QStringLiteral(" primary key");
        }
        // PostgreSQL makes primary key columns not null by itself, so the clause is written for
        // the others.
        if (column.notNull && column.keyPosition == 0)
            line += QStringLiteral(" not null");
        QString clause;
        if (!defaultClause(column.defaultValue, &clause, error))
            return false;
        lines << line + clause;
    }
    // A key of several columns follows its own order, not that of the table: with columns a, b and
    // primary key (b, a), a has position 2 and b position 1, so the list becomes b, a. The
    // positions run from 1 to the number of keys, which fits the list exactly.
    if (keys > 1) {
        QStringList ordered(keys);
        for (const Column& column : table.columns) {
            if (column.keyPosition > 0)
                ordered[column.keyPosition - 1] = d.quoteIdentifier(column.name);
        }
        lines << QStringLiteral("primary key (%1)").arg(ordered.join(QStringLiteral(", ")));
    }

    const auto indexes =
        readAll(db, QStringLiteral("pragma index_list(%1)").arg(table.name), error);
    if (!indexes)
        return false;
    const int nameColumn = indexes->fieldIndex(QStringLiteral("name"));
    const int uniqueColumn = indexes->fieldIndex(QStringLiteral("unique"));
    const int originColumn = indexes->fieldIndex(QStringLiteral("origin"));
    const int partialColumn = indexes->fieldIndex(QStringLiteral("partial"));
    if (nameColumn < 0 || uniqueColumn < 0 || originColumn < 0) {
        *error = QStringLiteral("this SQLite does not tell how its indexes came about");
        return false;
    }
    QStringList after;
    // index_list names the newest index first; the server gets them in the
    // order they were made.
    for (int r = indexes->rowCount() - 1; r >= 0; --r) {
        const QString name = text(*indexes, r, nameColumn);
        const QString origin = text(*indexes, r, originColumn);
        // The origin is pk for the primary key, already written above, u for a unique constraint
        // and c for a create index statement.
        if (origin == u"pk")
            continue;
        if (partialColumn >= 0 && indexes->value(r, partialColumn).toInt() != 0) {
            *error = QStringLiteral("the partial index %1 is not carried over").arg(name);
            return false;
        }
        // Automatic indexes (sqlite_autoindex_...) are named by SQLite itself.
        const bool automatic = name.startsWith(QLatin1String("sqlite_autoindex_"));
        if (!automatic && !plain(name, error))
            return false;
        const auto info = readAll(
            db, QStringLiteral("pragma index_info(%1)").arg(SqliteDialect().quoteIdentifier(name)),
            error);
        if (!info)
            return false;
        QStringList columns;
        for (int c = 0; c < info->rowCount(); ++c) {
            const QString column = text(*info, c, 2);
            // index_info gives no name for an indexed expression, and the null reads as an empty
            // text.
            if (column.isEmpty()) {
                *error = QStringLiteral("the index %1 is on an expression").arg(name);
                return false;
            }
            columns << d.quoteIdentifier(column);
        }
        const QString list = columns.join(QStringLiteral(", "));
        if (origin == u"u") {
            lines << QStringLiteral("unique (%1)").arg(list);
        } else {
            // Kept apart from the table's own lines, because an index can be made once its table
            // exists.
            after << QStringLiteral("create %1index %2 on %3 (%4)")
                         .arg(indexes->value(r, uniqueColumn).toInt() ? QStringLiteral("unique ")
                                                                      : QString(),
                              d.quoteIdentifier(name), d.quoteIdentifier(table.name), list);
        }
    }
    *statements << QStringLiteral("create table %1 (\n    %2\n)")
                       .arg(d.quoteIdentifier(table.name), lines.join(QStringLiteral(",\n    ")));
    *statements << after;
    return true;
}

// A failed query and one without rows both give an empty list; the encoding check compares with
// exactly one value, so neither passes it.
QStringList firstColumn(PgConnection& pg, const QString& sql)
{
    DbRowsPtr rows;
    QStringList values;
    if (pg.query(&rows, sql)) {
        for (int r = 0; r < rows->rowCount(); ++r)
            values << rows->value(r, 0).toString();
    }
    return values;
}

// A value as the server's column takes it: texts into a bytea column as their
// bytes (SQLite keeps whatever it was given).
QVariant forColumn(const QVariant& value, Affinity affinity)
{
    if (affinity == Affinity::Blob && value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return value;
}

} // namespace

bool PgSchemaStatements(sqlite3* db, QStringList* statements, QString* error)
{
    QList<Table> tables;
    if (!readTables(db, &tables, error))
        return false;
    QStringList out;
    for (const Table& table : std::as_const(tables)) {
        if (!tableStatements(db, table, &out, error))
            return false;
    }
    *statements = out;
    return true;
}

bool CopyRowsToServer(sqlite3* db, PgConnection& pg, QString* error)
{
    QList<Table> tables;
    if (!readTables(db, &tables, error))
        return false;
    const SqlDialect& d = PostgresDialect();
    for (const Table& table : std::as_const(tables)) {
        // Names, placeholders and the later value list follow the order of table.columns, so
        // position c means the same column in the select, the insert and the affinity lookup.
        QStringList names;
        QStringList marks;
        for (const Column& column : table.columns) {
            names << d.quoteIdentifier(column.name);
            marks << QStringLiteral("?");
        }
        const QString insert =
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(d.quoteIdentifier(table.name), names.join(QStringLiteral(", ")),
                     marks.join(QStringLiteral(", ")));
        DbPagedQuery query;
        if (!query.open(db,
                        QStringLiteral("select %1 from %2")
                            .arg(names.join(QStringLiteral(", ")),
                                 SqliteDialect().quoteIdentifier(table.name)),
                        {}, error))
            return false;
        // Each row is sent as an insert of its own; a negative result from exec() ends the copy
        // and leaves the rollback to the caller.
        while (!query.atEnd()) {
            const std::shared_ptr<DbRows> page = query.next(kPageRows, error);
            if (!page)
                return false;
            for (int r = 0; r < page->rowCount(); ++r) {
                QVariantList values;
                for (int c = 0; c < page->columnCount(); ++c)
                    values << forColumn(page->value(r, c), table.columns[c].affinity);
                if (pg.exec(insert, values) < 0) {
                    *error = QStringLiteral("%1: %2").arg(table.name, pg.lastError().message);
                    return false;
                }
            }
        }
        // Keys inserted with explicit values do not advance the sequence. With 7 as the highest
        // key setval gets 8, and false makes 8 itself the next key; an empty table gets 1. The
        // first argument of pg_get_serial_sequence is parsed as an identifier and so comes quoted,
        // the second is matched literally and so comes in lower case.
        if (!table.identity.isEmpty()) {
            // The next key given out follows the highest one copied.
            DbRowsPtr next;
            if (!pg.query(
                    &next,
                    QStringLiteral("select setval(pg_get_serial_sequence(?, ?), "
                                   "coalesce((select max(%1) from %2), 0) + 1, false)")
                        .arg(d.quoteIdentifier(table.identity), d.quoteIdentifier(table.name)),
                    {d.quoteIdentifier(table.name), table.identity.toLower()})) {
                *error = QStringLiteral("%1: %2").arg(table.name, pg.lastError().message);
                return false;
            }
        }
    }
    return true;
}

bool CreateServerDatabase(PgConnection& pg, QString* error)
{
    // Visible tables in schemas other than the two system ones count as content, so a database
    // used by something else is refused as well.
    DbRowsPtr existing;
    if (!pg.query(&existing,
                  QStringLiteral("select table_schema, table_name from information_schema.tables "
                                 "where table_schema not in ('pg_catalog', 'information_schema') "
                                 "order by 1, 2"))) {
        *error = pg.lastError().message;
        return false;
    }
    if (existing->rowCount() > 0) {
        *error = QStringLiteral("the database %1 is not empty (it holds %2.%3 and %4 more); "
                                "nothing was changed")
                     .arg(pg.describe(), existing->value(0, 0).toString(),
                          existing->value(0, 1).toString())
                     .arg(existing->rowCount() - 1);
        return false;
    }

    if (firstColumn(pg,
                    QStringLiteral("select pg_encoding_to_char(encoding) from pg_database where "
                                   "datname = current_database()")) != QStringList{"UTF8"}) {
        *error = QStringLiteral("the database %1 is not in UTF8 encoding; create it with "
                                "ENCODING 'UTF8'")
                     .arg(pg.describe());
        return false;
    }

    // A plain file made from the schema as for the single-machine edition.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(folder.errorString());
        return false;
    }
    // The empty key makes a plain file, which the ordinary open below can read. The folder object
    // deletes the file when the function ends.
    const QString path = folder.filePath(QStringLiteral("seed.db"));
    if (!CreateDatabase(path, QString(), error))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        // SQLite can return a handle even when opening failed, and that one has to be closed too.
        sqlite3_close(db);
        return false;
    }
    // Declared after the folder, so on return the connection is closed before the folder is
    // deleted.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);

    QStringList statements;
    if (!PgSchemaStatements(db, &statements, error))
        return false;
    // PostgreSQL undoes create table and create index with the transaction, so a rollback from
    // here on leaves the database as empty as it was found.
    if (!pg.begin()) {
        *error = pg.lastError().message;
        return false;
    }
    for (const QString& statement : std::as_const(statements)) {
        if (pg.exec(statement) < 0) {
            *error = pg.lastError().message;
            pg.rollback();
            return false;
        }
    }
    if (!CopyRowsToServer(db, pg, error)) {
        pg.rollback();
        return false;
    }
    if (!pg.commit()) {
        *error = pg.lastError().message;
        return false;
    }
    return true;
}
