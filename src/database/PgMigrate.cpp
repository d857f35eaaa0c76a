/*
 * Moves the contents of a SQLite database file into a PostgreSQL database whose tables already
 * exist, replacing the rows held there. MigrateToServer holds the file in a read transaction and
 * plans first: the tables come from the program's schema, the columns from the server, and both
 * are matched with the file without regard to case. copyAll then locks the server's tables and,
 * for each, deletes, copies, rebuilds the indexes and compares totals worked out on both sides.
 * Identity columns are moved on last, and a failure in copyAll rolls the server back.
 */
#include "database/PgMigrate.h"

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbRunner.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"
#include "storage/PgConnection.h"
#include "storage/SqlIdentifier.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

// Rows per insert: few enough statements that the round trips do not count,
// and well below the server's limit of 65535 values in one statement.
constexpr int kRowsPerInsert = 500;
constexpr int kValuesPerInsert = 12000;

// What a server column takes, by its declared type.
enum class Kind
{
    Integer, // bigint: whole numbers only
    Number,  // numeric: money, exactly as written
    Text,
    Bytes // bytea: pictures
};

struct Column
{
    QString name;   // as the server has it (lower case)
    QString source; // as the file spells it
    Kind kind = Kind::Text;
};

// The plan for one table: the columns present on both sides, in the server's order, which is also
// the order of the select, the insert and the bound values.
struct Table
{
    QString name;   // as the file spells it
    QString server; // lower case
    QList<Column> columns;
    QString identity; // the server's identity column, if any
};

using StmtPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The result finalizes itself; on failure it is null, with the reason in `error`. A unique_ptr
// with a function pointer as deleter cannot be default-constructed, so the null one names its
// deleter too.
StmtPtr prepare(sqlite3* db, const QString& sql, QString* error)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("the file: %1").arg(LastError(db));
        sqlite3_finalize(stmt);
        return {nullptr, sqlite3_finalize};
    }
    return {stmt, sqlite3_finalize};
}

// The first column of every row of a statement on the file.
bool sqliteColumn(sqlite3* db, const QString& sql, QStringList* values, QString* error)
{
    StmtPtr stmt = prepare(db, sql, error);
    if (!stmt)
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        *values << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)),
            sqlite3_column_bytes(stmt.get(), 0));
    // A loop that ended through an error rather than after the last row would leave a list that
    // looks complete.
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("the file: %1").arg(LastError(db));
        return false;
    }
    return true;
}

QString sqliteName(const QString& name)
{
    return SqliteDialect().quoteIdentifier(name);
}

QString serverName(const QString& name)
{
    return PostgresDialect().quoteIdentifier(name);
}

// The tables of the program's schema, in the order it makes them.
bool schemaTables(QStringList* tables, QString* error)
{
    // Runs the schema in a database in memory and reads the names back from its catalogue, so the
    // list cannot drift from what CreateDatabase makes.
    const QByteArray sql = SchemaSql().toUtf8();
    sqlite3* db = nullptr;
    if (sql.isEmpty() || sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("the schema in the program is unusable: %1").arg(LastError(db));
        sqlite3_close(db);
        return false;
    }
    const bool ok = sqliteColumn(db,
                                 QStringLiteral("select name from sqlite_master where type = "
                                                "'table' and name not like 'sqlite!_%' escape '!' "
                                                "order by rowid"),
                                 tables, error);
    sqlite3_close(db);
    return ok;
}

Kind kindOf(const QString& dataType)
{
    // Types not listed here, dates among them, are handled as text, and their values are sent in
    // SQLite's text form.
    if (dataType == u"bigint" || dataType == u"integer" || dataType == u"smallint")
        return Kind::Integer;
    if (dataType == u"numeric" || dataType == u"double precision" || dataType == u"real")
        return Kind::Number;
    if (dataType == u"bytea")
        return Kind::Bytes;
    return Kind::Text;
}

bool pgFailed(PgConnection& pg, const QString& what, QString* error)
{
    *error = what.isEmpty() ? pg.lastError().message
                            : QStringLiteral("%1: %2").arg(what, pg.lastError().message);
    return false;
}

// Which tables and columns are copied: every table of the schema, with the
// columns the file has. A column of the file the server lacks would be lost.
bool planTables(sqlite3* db, PgConnection& pg, QList<Table>* plan, QStringList* notes,
                QString* error)
{
    QStringList schema;
    if (!schemaTables(&schema, error))
        return false;

    DbRowsPtr columns;
    if (!pg.query(&columns,
                  QStringLiteral("select table_name, column_name, data_type, is_identity from "
                                 "information_schema.columns where table_schema = "
                                 "current_schema() order by table_name, ordinal_position")))
        return pgFailed(pg, {}, error);
    QHash<QString, QList<Column>> onServer;
    QHash<QString, QString> identities;
    for (int r = 0; r < columns->rowCount(); ++r) {
        const QString table = columns->value(r, 0).toString();
        Column column;
        column.name = columns->value(r, 1).toString();
        column.kind = kindOf(columns->value(r, 2).toString());
        onServer[table] << column;
        if (columns->value(r, 3).toString() == u"YES")
            identities.insert(table, column.name);
    }

    QStringList fileTables;
    if (!sqliteColumn(db,
                      QStringLiteral("select name from sqlite_master where type = 'table' and "
                                     "name not like 'sqlite!_%' escape '!' order by rowid"),
                      &fileTables, error))
        return false;
    // Entries are taken out as the schema's tables claim them; what remains at the end are tables
    // the copy leaves behind, which are just noted.
    QHash<QString, QString> inFile; // lower case -> as spelled
    for (const QString& name : std::as_const(fileTables))
        inFile.insert(name.toLower(), name);

    for (const QString& name : std::as_const(schema)) {
        Table table;
        table.server = name.toLower();
        if (!onServer.contains(table.server)) {
            *error = QStringLiteral("the server database %1 has no table %2; prepare it with "
                                    "tabiro-mkdb --server first")
                         .arg(pg.describe(), name);
            return false;
        }
        if (!inFile.contains(table.server)) {
            *error = QStringLiteral("the file has no table %1: it was last used by an older "
                                    "version of Tabiro; start this version on it once, then "
                                    "move it")
                         .arg(name);
            return false;
        }
        table.name = inFile.take(table.server);
        table.identity = identities.value(table.server);
        if (!IsPlainIdentifier(table.name)) {
            *error = QStringLiteral("the file: not a plain table name: %1").arg(table.name);
            return false;
        }
        QStringList fileColumns;
        // The name passed the check above: pragmas take no bound values.
        StmtPtr info = prepare(db, QStringLiteral("pragma table_info(%1)").arg(table.name), error);
        if (!info)
            return false;
        // Works like inFile: each server column takes its match out, so the rest are columns with
        // nowhere to go. With ID, Name, Old in the file and id, name, remark on the server, remark
        // is noted as missing, while Old makes the move fail.
        QHash<QString, QString> spelled; // lower case -> as spelled
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            const QString column = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
            spelled.insert(column.toLower(), column);
        }
        QStringList missing; // on the server, not in the file
        for (Column column : std::as_const(onServer[table.server])) {
            if (!spelled.contains(column.name)) {
                missing << column.name;
                continue;
            }
            column.source = spelled.take(column.name);
            table.columns << column;
        }
        if (!spelled.isEmpty()) {
            QStringList lost = spelled.values();
            lost.sort();
            *error = QStringLiteral("the server's table %1 has no column for %2 of the file; "
                                    "its values would be lost")
                         .arg(table.server, lost.join(QStringLiteral(", ")));
            return false;
        }
        if (!missing.isEmpty())
            *notes << QStringLiteral("%1: the file has no %2; left to the server's default")
                          .arg(table.server, missing.join(QStringLiteral(", ")));
        plan->append(table);
    }
    for (const QString& extra : std::as_const(inFile))
        *notes << QStringLiteral("%1: not a table of this version; not copied").arg(extra);
    return true;
}

// The highest key each table of the file ever gave out, deleted rows included:
// a key is never given to a second row.
bool fileSequences(sqlite3* db, QHash<QString, qint64>* sequences, QString* error)
{
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table, so a file may lack it,
    // and a select on it would then fail to prepare. In that case the map stays empty and
    // moveIdentity goes by the rows alone.
    QStringList present;
    if (!sqliteColumn(db,
                      QStringLiteral("select name from sqlite_master where type = 'table' and "
                                     "name = 'sqlite_sequence'"),
                      &present, error))
        return false;
    if (present.isEmpty())
        return true;
    StmtPtr stmt = prepare(db, QStringLiteral("select name, seq from sqlite_sequence"), error);
    if (!stmt)
        return false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        sequences->insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)))
                .toLower(),
            sqlite3_column_int64(stmt.get(), 1));
    return true;
}

// Writes the fewest digits that still read back as the same double, with a point as separator
// whatever the locale: 0.1 gives "0.1".
QString shortest(double value)
{
    return QString::fromLatin1(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

// The file's value in column `i` as the server's column takes it. SQLite keeps
// whatever it was given; what the server could only take changed is refused.
bool serverValue(sqlite3_stmt* stmt, int i, Kind kind, QVariant* out, QString* problem)
{
    // Read before the other column calls: fetching a number as text may convert the value in
    // place, after which its type is no longer reliable.
    const int type = sqlite3_column_type(stmt, i);
    *out = QVariant();
    if (type == SQLITE_NULL)
        return true;
    if (kind == Kind::Bytes) {
        // Text and numbers in a bytes column go over as the bytes of their text form. An empty
        // value becomes an empty array that is not null, which keeps it distinct from a missing
        // one.
        const int size = sqlite3_column_bytes(stmt, i);
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        *out = size > 0 ? QByteArray(data, size) : QByteArray("");
        return true;
    }
    if (kind == Kind::Text) {
        // Numbers in their SQLite text form, as the program reads them there.
        const QByteArray raw(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                             sqlite3_column_bytes(stmt, i));
        if (raw.contains('\0')) {
            *problem = QStringLiteral("holds a zero byte, which the server's texts cannot");
            return false;
        }
        // Decoding replaces invalid bytes by U+FFFD, so encoding again exposes them: a lone FF
        // comes back as EF BF BD, and the row is refused instead of changed.
        const QString text = QString::fromUtf8(raw);
        if (text.toUtf8() != raw) {
            *problem = QStringLiteral("is not valid UTF-8 text");
            return false;
        }
        *out = text;
        return true;
    }
    // From here the column is Integer or Number. A case that cannot use the value either names its
    // own problem or breaks out to the general message at the end.
    switch (type) {
    case SQLITE_INTEGER:
        *out = qlonglong(sqlite3_column_int64(stmt, i));
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(stmt, i);
        if (!std::isfinite(d))
            break;
        if (kind == Kind::Number) {
            // The shortest text that reads back as the same double: 1234.56
            // arrives as 1234.56, not as its binary approximation.
            *out = shortest(d);
            return true;
        }
        // 9.2e18 lies just under the largest 64-bit integer, about 9.223e18, so the cast cannot
        // overflow. 3.0 is stored as 3; 2.5 is refused, because rounding it would change the data.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
            *out = qlonglong(d);
            return true;
        }
        *problem = QStringLiteral("%1 is not a whole number").arg(shortest(d));
        return false;
    }
    case SQLITE_TEXT: {
        // Text is tried as a whole number first, then as a decimal. " 12 " is sent as 12, "12.50"
        // goes to a Number column with its digits unchanged, and "1e3" to an Integer column as
        // 1000. "abc", or "2.5" for an Integer column, ends in the message below.
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                              sqlite3_column_bytes(stmt, i))
                .trimmed();
        // The program shows an empty number and a missing one alike.
        if (text.isEmpty())
            return true;
        bool whole = false;
        // Whole numbers avoid the detour through double, which would turn 9007199254740993 into
        // 9007199254740992.
        const qlonglong n = text.toLongLong(&whole);
        if (whole) {
            *out = n;
            return true;
        }
        bool number = false;
        const double d = text.toDouble(&number);
        if (number && std::isfinite(d)) {
            if (kind == Kind::Number) {
                *out = text; // the server reads the digits exactly
                return true;
            }
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
                *out = qlonglong(d);
                return true;
            }
        }
        *problem =
            QStringLiteral("\"%1\" is not a%2 number")
                .arg(text.left(40), kind == Kind::Integer ? QStringLiteral(" whole") : QString());
        return false;
    }
    default:
        break;
    }
    *problem = type == SQLITE_BLOB ? QStringLiteral("holds binary data where a number belongs")
                                   : QStringLiteral("holds no usable number");
    return false;
}

QString rowGroup(int columns)
{
    QString group = QStringLiteral("(?");
    for (int c = 1; c < columns; ++c)
        group += QStringLiteral(", ?");
    return group + u')';
}

// Streams the table from the file and sends it in inserts of many rows. `values` holds the pending
// rows end to end and `rows` counts them; flush() sends and empties both.
bool copyRows(sqlite3* db, PgConnection& pg, const Table& table, qint64* copied, QString* error)
{
    QStringList fileNames;
    QStringList names;
    for (const Column& column : table.columns) {
        fileNames << sqliteName(column.source);
        names << serverName(column.name);
    }
    StmtPtr stmt = prepare(db,
                           QStringLiteral("select %1 from %2")
                               .arg(fileNames.join(QStringLiteral(", ")), sqliteName(table.name)),
                           error);
    if (!stmt)
        return false;
    const int columns = int(table.columns.size());
    // With 10 columns the row limit decides: 12000 / 10 is 1200, so a batch is 500 rows or 5000
    // values. With 40 columns the value limit does, at 300 rows. The lower bound of 1 keeps a very
    // wide table from getting a batch of none.
    const int batch = std::max(1, std::min(kRowsPerInsert, kValuesPerInsert / columns));
    const QString head = QStringLiteral("insert into %1 (%2) values ")
                             .arg(serverName(table.server), names.join(QStringLiteral(", ")));
    const QString group = rowGroup(columns);
    QString fullInsert; // the statement for a whole batch, made once

    QVariantList values;
    values.reserve(batch * columns);
    int rows = 0;
    const auto flush = [&]() {
        if (rows == 0)
            return true;
        QString sql;
        // A full batch has the same text each time, so it is built once; a short batch at the end
        // gets its own. 1200 rows in batches of 500 go out as 500, 500 and 200.
        if (rows == batch && !fullInsert.isEmpty()) {
            sql = fullInsert;
        } else {
            QStringList groups(rows, group);
            sql = head + groups.join(QStringLiteral(", "));
            if (rows == batch)
                fullInsert = sql;
        }
        // exec() has to report as many rows as were sent, so a failure, which is negative, and a
        // short count both stop the copy.
        if (pg.exec(sql, values) != rows)
            return pgFailed(pg, table.server, error);
        *copied += rows;
        values.clear();
        rows = 0;
        return true;
    };

    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            QVariant value;
            QString problem;
            if (!serverValue(stmt.get(), c, table.columns[c].kind, &value, &problem)) {
                const char* key = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
                *error = QStringLiteral("%1.%2, row %3 = %4: %5")
                             .arg(table.name, table.columns[c].source, table.columns[0].source,
                                  QString::fromUtf8(key ? key : "NULL").left(40), problem);
                return false;
            }
            values << value;
        }
        if (++rows == batch && !flush())
            return false;
    }
    // Without this test a read error halfway would pass for the end of the table.
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("the file, table %1: %2").arg(table.name, LastError(db));
        return false;
    }
    // Sends the rows of the last, incomplete batch; with none pending, as for an empty table, it
    // succeeds at once.
    return flush();
}

// The table's indexes other than those of its keys, dropped for the copy: one
// index built over all rows at the end costs a fraction of keeping it up to
// date row by row. `rebuild` gets the statements that make them again, as the
// server itself writes them.
bool dropIndexes(PgConnection& pg, const Table& table, QStringList* rebuild, QString* error)
{
    // Indexes that back a primary key or unique constraint stay in place: the server does not let
    // them be dropped on their own, and they go on refusing duplicates during the copy. The cast
    // to regclass parses the name as an identifier, hence the quoted form.
    DbRowsPtr indexes;
    if (!pg.query(&indexes,
                  QStringLiteral("select quote_ident(i.relname), pg_get_indexdef(i.oid) from "
                                 "pg_index x join pg_class i on i.oid = x.indexrelid where "
                                 "x.indrelid = cast(? as regclass) and not exists (select 1 "
                                 "from pg_constraint c where c.conindid = x.indexrelid) "
                                 "order by i.oid"),
                  {serverName(table.server)}))
        return pgFailed(pg, table.server, error);
    // These are dropped inside the transaction, so a rollback brings them back even when the
    // rebuild was not reached.
    for (int r = 0; r < indexes->rowCount(); ++r) {
        // A name the server quoted itself.
        if (pg.exec(QStringLiteral("drop index %1").arg(indexes->value(r, 0).toString())) < 0)
            return pgFailed(pg, table.server, error);
        *rebuild << indexes->value(r, 1).toString();
    }
    return true;
}

// The identity goes on after the highest key the file holds or ever gave out.
// A restart, unlike setval(), is undone with the transaction.
bool moveIdentity(PgConnection& pg, const Table& table, qint64 fileSequence, QString* error)
{
    DbRowsPtr highest;
    if (!pg.query(&highest, QStringLiteral("select coalesce(max(%1), 0) from %2")
                                .arg(serverName(table.identity), serverName(table.server))))
        return pgFailed(pg, table.server, error);
    // If the highest key present is 40 and the file once gave out 45, the next is 46, so the
    // numbers of deleted rows stay unused. A table with neither rows nor a recorded sequence
    // starts at 1.
    const qint64 next = std::max(highest->value(0, 0).toLongLong(), fileSequence) + 1;
    // A number worked out here; DDL takes no bound values.
    if (pg.exec(QStringLiteral("alter table %1 alter column %2 restart with %3")
                    .arg(serverName(table.server), serverName(table.identity))
                    .arg(next)) < 0)
        return pgFailed(pg, table.server, error);
    return true;
}

// One figure of the check, worked out by each engine on its own side.
struct Figure
{
    QString what;
    QString file;
    QString server;
    // For sums of fractions: how far the file's doubles may lie from the
    // decimals they stand for (half a unit in the last place each, summed).
    QString fileTolerance;
};

// Describes what is compared; checkTable puts the expressions into one select on each side. Counts
// and sums do not depend on the order of the rows, and the copied rows need not be fetched back.
QList<Figure> figures(const Table& table)
{
    QList<Figure> list;
    list << Figure{
        QStringLiteral("rows"), QStringLiteral("count(*)"), QStringLiteral("count(*)"), {}};
    for (const Column& column : table.columns) {
        const QString f = sqliteName(column.source);
        const QString s = serverName(column.name);
        const QString label = column.source;
        if (column.kind == Kind::Text || column.kind == Kind::Bytes) {
            // count(x) skips nulls, so a value that turned into null, or the reverse, shows even
            // where the bytes add up.
            list << Figure{label + QStringLiteral(": values"),
                           QStringLiteral("count(%1)").arg(f),
                           QStringLiteral("count(%1)").arg(s),
                           {}};
            // SQLite's length() counts characters for text, so the cast to blob makes it count
            // bytes like octet_length(): 中 counts as 3 on both sides.
            list << Figure{label + QStringLiteral(": bytes"),
                           QStringLiteral("coalesce(sum(length(cast(%1 as blob))), 0)").arg(f),
                           QStringLiteral("coalesce(sum(octet_length(%1)), 0)").arg(s),
                           {}};
            continue;
        }
        // Blank text in a number column arrives as no value.
        const QString v =
            QStringLiteral(
                "(case when typeof(%1) = 'text' and trim(%1) = '' then null else %1 end)")
                .arg(f);
        list << Figure{label + QStringLiteral(": values"),
                       QStringLiteral("count(%1)").arg(v),
                       QStringLiteral("count(%1)").arg(s),
                       {}};
        // Whole parts summed exactly, the fractions (cents) apart: a sum of
        // doubles alone would hide a cent in a large total.
        list << Figure{label + QStringLiteral(": sum"),
                       QStringLiteral("coalesce(sum(cast(%1 as integer)), 0)").arg(v),
                       column.kind == Kind::Integer
                           ? QStringLiteral("coalesce(sum(%1), 0)").arg(s)
                           : QStringLiteral("coalesce(sum(trunc(%1)), 0)").arg(s),
                       {}};
        // The file's cast and the server's trunc() both cut towards zero, so 12.75 splits into 12
        // and 0.75, and -2.5 into -2 and -0.5, on either side. For a column totalling 1,000,000
        // the tolerance is 0.000000001 + 0.000001, far below a cent.
        if (column.kind == Kind::Number)
            list << Figure{label + QStringLiteral(": fractions"),
                           QStringLiteral("total(%1 - cast(%1 as integer))").arg(v),
                           QStringLiteral("coalesce(sum(%1 - trunc(%1)), 0)").arg(s),
                           QStringLiteral("total(abs(%1)) * 1e-15 + 1e-6").arg(v)};
    }
    return list;
}

// Figures without a tolerance have to convert to integers on both sides and be equal; the sums of
// fractions bring a tolerance and may differ by that much.
bool sameFigure(const QVariant& file, const QVariant& server, const QVariant& tolerance)
{
    if (tolerance.isValid()) {
        return std::fabs(file.toDouble() - server.toDouble()) <= tolerance.toDouble();
    }
    bool a = false;
    bool b = false;
    const qlonglong x = file.toLongLong(&a);
    const qlonglong y = server.toLongLong(&b);
    // A double from the server would lose its fraction in the conversion and could match by
    // accident, so it is refused.
    return a && b && x == y && server.typeId() != QMetaType::Double;
}

bool checkTable(sqlite3* db, PgConnection& pg, const Table& table, QString* error)
{
    const QList<Figure> list = figures(table);
    QStringList fileParts;
    QStringList serverParts;
    QStringList tolerances;
    QList<int> toleranceAt; // where each figure's tolerance is in the file's row, or -1
    for (const Figure& figure : list) {
        fileParts << figure.file;
        serverParts << figure.server;
        // The tolerances are selected after the figures. With 8 figures of which the fifth and the
        // eighth carry one, they are found at positions 8 and 9 of the file's row, counted from 0.
        toleranceAt << (figure.fileTolerance.isEmpty() ? -1 : int(list.size() + tolerances.size()));
        if (!figure.fileTolerance.isEmpty())
            tolerances << figure.fileTolerance;
    }
    fileParts << tolerances;
    StmtPtr stmt = prepare(db,
                           QStringLiteral("select %1 from %2")
                               .arg(fileParts.join(QStringLiteral(", ")), sqliteName(table.name)),
                           error);
    if (!stmt)
        return false;
    // Aggregates without grouping give exactly one row even for an empty table, so another result
    // is an error. The statement stays on that row while fileValue() reads from it.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        *error = QStringLiteral("the file, table %1: %2").arg(table.name, LastError(db));
        return false;
    }
    DbRowsPtr server;
    if (!pg.query(&server,
                  QStringLiteral("select %1 from %2")
                      .arg(serverParts.join(QStringLiteral(", ")), serverName(table.server))))
        return pgFailed(pg, table.server, error);
    const auto fileValue = [&](int i) {
        switch (sqlite3_column_type(stmt.get(), i)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(stmt.get(), i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt.get(), i));
        default:
            return QVariant();
        }
    };
    for (int i = 0; i < list.size(); ++i) {
        const QVariant file = fileValue(i);
        const QVariant there = server->value(0, i);
        if (!sameFigure(file, there, toleranceAt[i] < 0 ? QVariant() : fileValue(toleranceAt[i]))) {
            *error = QStringLiteral("the copy of %1 differs in %2: %3 in the file, %4 on the "
                                    "server")
                         .arg(table.name, list[i].what, file.toString(), there.toString());
            return false;
        }
    }
    return true;
}

// A read transaction on the file, so that every table is copied and checked as
// of one moment even while a desk still has it open.
class FileSnapshot
{
public:
    explicit FileSnapshot(sqlite3* db) : m_db(db)
    {
        // A plain begin takes no lock yet; SQLite fixes the view of the file at the first read,
        // which here happens while the tables are planned.
        m_open = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The migration writes nothing to the file, so the rollback merely ends the read. It is
    // skipped when begin failed, as a transaction already open then was not started here.
    ~FileSnapshot()
    {
        if (m_open)
            sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    }
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;
    bool isOpen() const { return m_open; }

private:
    sqlite3* m_db;
    bool m_open = false;
};

bool copyAll(sqlite3* db, PgConnection& pg, const QList<Table>& plan,
             const QHash<QString, qint64>& sequences, MigrationReport* report, QString* error)
{
    // The tables are locked before they are counted, so what the checks below find still holds
    // when the rows are deleted. Exclusive mode lets others read but not write, and both the lock
    // and the time limit end with the transaction.
    QStringList names;
    for (const Table& table : plan)
        names << serverName(table.server);
    // Nobody writes meanwhile; a desk still working waits, or the move gives up.
    if (pg.exec(QStringLiteral("set local lock_timeout = '15s'")) < 0 ||
        pg.exec(QStringLiteral("lock table %1 in exclusive mode")
                    .arg(names.join(QStringLiteral(", ")))) < 0)
        return pgFailed(pg, QStringLiteral("cannot lock the tables on the server"), error);

    DbRowsPtr counts;
    QStringList countParts;
    for (const Table& table : plan)
        countParts << QStringLiteral("(select count(*) from %1)").arg(serverName(table.server));
    if (!pg.query(&counts, QStringLiteral("select ") + countParts.join(QStringLiteral(", "))))
        return pgFailed(pg, {}, error);
    // `held` stops the move, while `replaced` goes into the report: a server with rows just in
    // other tables, such as seed rows, is accepted and those rows are deleted.
    QStringList held;
    QStringList replaced;
    for (int i = 0; i < plan.size(); ++i) {
        const qint64 rows = counts->value(0, i).toLongLong();
        if (rows == 0)
            continue;
        const QString line = QStringLiteral("%1 (%2)").arg(plan[i].server).arg(rows);
        // A receipt, a guest line or a number given out means the server is in use.
        if (plan[i].server == u"tb_receiptmain" || plan[i].server == u"tb_receiptdetail" ||
            plan[i].server == u"tb_usedreceiptno")
            held << line;
        replaced << line;
    }
    if (!held.isEmpty()) {
        *error = QStringLiteral("the server database %1 already holds receipts: %2; a file is "
                                "only moved to a database that holds none")
                     .arg(pg.describe(), held.join(QStringLiteral(", ")));
        return false;
    }
    if (!replaced.isEmpty())
        report->notes << QStringLiteral("replaced the rows the server held: %1")
                             .arg(replaced.join(QStringLiteral(", ")));

    // The steps depend on their order: old rows go before the new keys come, the dropped indexes
    // are back before the statistics are taken, and the comparison sees the finished table while a
    // rollback is still possible.
    for (const Table& table : plan) {
        QElapsedTimer timer;
        timer.start();
        MigratedTable done;
        done.name = table.name;
        if (pg.exec(QStringLiteral("delete from %1").arg(serverName(table.server))) < 0)
            return pgFailed(pg, table.server, error);
        QStringList rebuild;
        if (!dropIndexes(pg, table, &rebuild, error) || !copyRows(db, pg, table, &done.rows, error))
            return false;
        for (const QString& statement : std::as_const(rebuild)) {
            if (pg.exec(statement) < 0)
                return pgFailed(pg, table.server, error);
        }
        // Gives the query planner figures for the new rows at once; analyze, unlike vacuum, is
        // allowed inside a transaction.
        if (pg.exec(QStringLiteral("analyze %1").arg(serverName(table.server))) < 0)
            return pgFailed(pg, table.server, error);
        if (!checkTable(db, pg, table, error))
            return false;
        done.milliseconds = timer.elapsed();
        report->tables << done;
    }
    // Inserting explicit keys leaves the identity's counter where it was. A table without a
    // recorded sequence passes 0, the default of value(), and then its highest key decides.
    for (const Table& table : plan) {
        if (!table.identity.isEmpty() &&
            !moveIdentity(pg, table, sequences.value(table.server), error))
            return false;
    }
    return true;
}

} // namespace

sqlite3* OpenMigrationSource(const QString& path, QString* error)
{
    // Starting value for a file whose state is unknown; without the setting the file is taken as
    // encrypted. A plain file is opened with an empty key below.
    bool plain = ReadBool(kDbKeySection, QStringLiteral("DBPwdEmpty"), false);
    // The header decides, as at the program's start; the setting only when the
    // file cannot be read.
    switch (DatabaseFileState(path)) {
    case DbFileState::Plain:
        plain = true;
        break;
    case DbFileState::Encrypted:
        plain = false;
        break;
    case DbFileState::Unknown:
        break;
    }
    return OpenDatabaseFile(path, plain ? QString() : DatabaseKey(), error);
}

bool MigrateToServer(sqlite3* source, PgConnection& pg, MigrationReport* report, QString* error)
{
    *report = {};
    // The report is reset at the start and filled along the way, so after a failure it can list
    // tables that were rolled back; it counts just when the result is true.
    QList<Table> plan;
    QHash<QString, qint64> sequences;
    FileSnapshot snapshot(source);
    if (!snapshot.isOpen()) {
        *error = QStringLiteral("the file: %1").arg(LastError(source));
        return false;
    }
    // Planning reads both sides before the server's transaction begins, so a mismatch in tables or
    // columns needs no rollback.
    if (!planTables(source, pg, &plan, &report->notes, error) ||
        !fileSequences(source, &sequences, error))
        return false;
    if (!pg.begin())
        return pgFailed(pg, {}, error);
    if (!copyAll(source, pg, plan, sequences, report, error)) {
        pg.rollback();
        return false;
    }
    if (!pg.commit())
        return pgFailed(pg, QStringLiteral("the server did not take the copy"), error);
    return true;
}
