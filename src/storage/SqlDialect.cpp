/*
 * Translates program SQL and builds the statements whose wording differs between SQLite and
 * PostgreSQL. Both dialects translate through scan, which keeps the text for one and rewrites it
 * for the other; splitting and word listing use the same pass, so they agree on where literals,
 * quoted names and comments end. The insert builders return program form with '?' marks, so on
 * PostgreSQL their result still has to go through translate. The dialect objects hold no state and
 * are shared.
 */
#include "storage/SqlDialect.h"

#include <QHash>

#include <algorithm>

namespace {

// ASCII only: a letter outside it ends a word or parameter name and is copied like any other
// character.
bool isNameChar(QChar c)
{
    return c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber());
}

// Walks program SQL once, the way SQLite reads it: literals, quoted names and
// comments are passed over, parameters numbered as SQLite numbers them. With
// `rewrite`, parameters become $n and [name], `name` and "name" become
// "name" in lower case (PostgreSQL); otherwise the text is kept as it is.
//
// `cuts` collects where each ';' ending a statement stands, `words` the bare
// words (names and keywords) outside literals, quotes and comments.
TranslatedSql scan(const QString& sql, bool rewrite, QList<qsizetype>* cuts = nullptr,
                   QStringList* words = nullptr)
{
    TranslatedSql out;
    QString& o = out.sql;
    o.reserve(sql.size() + 16);
    QHash<QString, int> named;
    // The largest parameter number so far, not a count of marks: "? ?5 ?" gives 1, 5 and 6, and
    // six parameters are reported.
    int highest = 0;
    bool content = false; // the current statement has more than blanks
    const qsizetype n = sql.size();
    qsizetype i = 0;

    // Writes only when rewriting; otherwise the caller copies the parameter as it was spelled.
    const auto placeholder = [&](int number) {
        if (rewrite)
            o += u'$' + QString::number(number);
    };
    // A quoted name from i (at its opening quote) to its closing quote.
    const auto quotedName = [&](QChar close) -> bool {
        // The name is gathered with its escapes undone. On failure nothing is written and i stays
        // put, so the caller can report the error.
        QString name;
        qsizetype j = i + 1;
        for (;; ++j) {
            if (j >= n)
                return false;
            if (sql[j] == close) {
                // "" and `` stand for the quote itself; ] has no escape.
                if (close != u']' && j + 1 < n && sql[j + 1] == close) {
                    name += close;
                    ++j;
                    continue;
                }
                break;
            }
            name += sql[j];
        }
        // Recorded before lowering, so the list keeps the case as written.
        if (words)
            words->append(name);
        // Lowered to match what unquoted names fold to, with inner quotes doubled again for the
        // new delimiters: [Order] becomes "order".
        if (rewrite) {
            name = name.toLower();
            name.replace(u'"', QStringLiteral("\"\""));
            o += u'"' + name + u'"';
        } else {
            o += QStringView(sql).mid(i, j + 1 - i);
        }
        i = j + 1;
        return true;
    };

    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'') {
            qsizetype j = i + 1;
            // A doubled quote is stepped over as a pair, so 'it''s' ends at its last quote and not
            // in the middle.
            while (j < n && !(sql[j] == u'\'' && !(j + 1 < n && sql[j + 1] == u'\'')))
                j += sql[j] == u'\'' ? 2 : 1;
            // After an error, sql holds only the part copied so far and parameters is still 0, so
            // error has to be checked before the rest is used.
            if (j >= n) {
                out.error = QStringLiteral("unterminated string literal");
                return out;
            }
            o += QStringView(sql).mid(i, j + 1 - i);
            i = j + 1;
            content = true;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            if (!quotedName(c == u'[' ? QChar(u']') : c)) {
                out.error = QStringLiteral("unterminated quoted name");
                return out;
            }
            content = true;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The newline stays for the next round, so the comment cannot swallow the line after
            // it. Comments leave content alone: a piece holding nothing else is not a statement.
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            o += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            o += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit() && sql[j].unicode() < 128)
                ++j;
            int number = highest + 1;
            if (j > i + 1) {
                bool ok = false;
                number = QStringView(sql).mid(i + 1, j - i - 1).toInt(&ok);
                if (!ok || number < 1 || number > 32766) {
                    out.error = QStringLiteral("parameter number out of range");
                    return out;
                }
            }
            // A lower explicit number must not pull the count back: after ?5 and ?2 a bare '?' is
            // still 6.
            highest = std::max(highest, number);
            placeholder(number);
            if (!rewrite)
                o += QStringView(sql).mid(i, j - i);
            i = j;
            content = true;
        } else if ((c == u':' || c == u'@' || c == u'$') && i + 1 < n && isNameChar(sql[i + 1]) &&
                   !(c == u':' && i > 0 && sql[i - 1] == u':')) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString name = sql.mid(i, j - i);
            // Numbers start at 1, so the 0 returned for an unknown name means it is new. The key
            // includes the prefix: ":a, :b, :a" gives 1, 2, 1, while "@a" would be a parameter of
            // its own.
            int number = named.value(name);
            if (!number) {
                number = ++highest;
                named.insert(name, number);
            }
            placeholder(number);
            if (!rewrite)
                o += name;
            i = j;
            content = true;
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            // Both colons of a cast are taken together, so that in x::text the type is not read as
            // a parameter named ":text".
            o += QStringLiteral("::");
            i += 2;
        } else if (c == u';') {
            // Recorded even after a blank statement; SplitSqlStatements drops the blank pieces
            // itself.
            if (cuts)
                cuts->append(i);
            if (content)
                ++out.statements;
            content = false;
            o += c;
            ++i;
        } else if (words && isNameChar(c) && !c.isDigit() && (i == 0 || !isNameChar(sql[i - 1]))) {
            // Reached only at the start of a word, so the "e5" of 1e5 is not listed. Without a
            // word list, the branch below copies the same characters singly.
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            words->append(sql.mid(i, j - i));
            o += QStringView(sql).mid(i, j - i);
            i = j;
            content = true;
        } else {
            if (!c.isSpace())
                content = true;
            o += c;
            ++i;
        }
    }
    // The last statement needs no closing ';'.
    if (content)
        ++out.statements;
    out.parameters = highest;
    if (!rewrite)
        out.sql = sql;
    return out;
}

// Every %c in the format takes the quoted name, so one format can name a column twice, as upsert
// does.
QString joined(const QStringList& names, const SqlDialect& d, const QString& format)
{
    QStringList parts;
    for (const QString& name : names)
        parts << QString(format).replace(QStringLiteral("%c"), d.quoteIdentifier(name));
    return parts.join(QStringLiteral(", "));
}

QString insertHead(const SqlDialect& d, const QString& verb, const QString& table,
                   const QStringList& columns)
{
    QStringList marks;
    for (qsizetype k = 0; k < columns.size(); ++k)
        marks << QStringLiteral("?");
    // All four values go in through one arg call, so a "%1" inside a name is not substituted
    // again. Columns Id and Name on SQLite give: ("Id", "Name") values (?, ?).
    return QStringLiteral("%1 into %2 (%3) values (%4)")
        .arg(verb, d.quoteIdentifier(table), joined(columns, d, QStringLiteral("%c")),
             marks.join(QStringLiteral(", ")));
}

class Sqlite final : public SqlDialect
{
public:
    DbEngine engine() const override { return DbEngine::Sqlite; }
    TranslatedSql translate(const QString& sql) const override { return scan(sql, false); }
    QString quoteIdentifier(const QString& name) const override
    {
        return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    QString integerType() const override { return QStringLiteral("integer"); }
    QString textType() const override { return QStringLiteral("text"); }
    QString blobType() const override { return QStringLiteral("blob"); }
    QString identityColumn() const override
    {
        return QStringLiteral("integer primary key autoincrement");
    }
    QString insertOrIgnore(const QString& table, const QStringList& columns,
                           const QStringList&) const override
    {
        // SQLite applies this to whichever unique key conflicts, so the key columns need not be
        // named.
        return insertHead(*this, QStringLiteral("insert or ignore"), table, columns);
    }
    // The SQLite inside SQLCipher 3 predates "on conflict ... do update".
    QString upsert(const QString& table, const QStringList& columns,
                   const QStringList&) const override
    {
        // Replacing deletes the old row and inserts a new one, so a column left out of the list
        // gets its default instead of keeping its value.
        return insertHead(*this, QStringLiteral("insert or replace"), table, columns);
    }
    QString returningId(const QString&) const override { return {}; }
    QString charFunction() const override { return QStringLiteral("char"); }
    QString codeFunction() const override { return QStringLiteral("unicode"); }
    QString nullSafeEquals() const override { return QStringLiteral("is"); }
    QString positionFunction() const override { return QStringLiteral("instr"); }
};

class Postgres final : public SqlDialect
{
public:
    DbEngine engine() const override { return DbEngine::Postgres; }
    TranslatedSql translate(const QString& sql) const override { return scan(sql, true); }
    QString quoteIdentifier(const QString& name) const override
    {
        return u'"' + name.toLower().replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    QString integerType() const override { return QStringLiteral("bigint"); }
    // The code-point order of UTF-8 text, which is its byte order: PostgreSQL's
    // name for the "C" collation of a UTF8 database that unquoted SQL can spell.
    QString textType() const override { return QStringLiteral("text collate ucs_basic"); }
    QString blobType() const override { return QStringLiteral("bytea"); }
    QString identityColumn() const override
    {
        // "By default" lets an insert supply its own key; such a key does not advance the
        // sequence.
        return QStringLiteral("bigint generated by default as identity primary key");
    }
    QString insertOrIgnore(const QString& table, const QStringList& columns,
                           const QStringList& keyColumns) const override
    {
        // PostgreSQL accepts this only if a unique index or constraint covers exactly the key
        // columns.
        return insertHead(*this, QStringLiteral("insert"), table, columns) +
               QStringLiteral(" on conflict (%1) do nothing")
                   .arg(joined(keyColumns, *this, QStringLiteral("%c")));
    }
    QString upsert(const QString& table, const QStringList& columns,
                   const QStringList& keyColumns) const override
    {
        QStringList others;
        for (const QString& column : columns) {
            // Case is ignored because quoting lowers both spellings to the same column.
            if (!keyColumns.contains(column, Qt::CaseInsensitive))
                others << column;
        }
        const QString head = insertHead(*this, QStringLiteral("insert"), table, columns) +
                             QStringLiteral(" on conflict (%1) do ")
                                 .arg(joined(keyColumns, *this, QStringLiteral("%c")));
        // With key columns alone there is nothing to set, and an empty "update set" would be a
        // syntax error.
        if (others.isEmpty())
            return head + QStringLiteral("nothing");
        // "excluded" is the row that was to be inserted. Columns Id and Name with key Id end in:
        // do update set "name" = excluded."name".
        return head + QStringLiteral("update set ") +
               joined(others, *this, QStringLiteral("%c = excluded.%c"));
    }
    QString returningId(const QString& idColumn) const override
    {
        // The leading space lets the result be appended directly to an insert.
        return QStringLiteral(" returning ") + quoteIdentifier(idColumn);
    }
    // In a UTF8 database both work on code points, as SQLite's do.
    QString charFunction() const override { return QStringLiteral("chr"); }
    QString codeFunction() const override { return QStringLiteral("ascii"); }
    QString nullSafeEquals() const override { return QStringLiteral("is not distinct from"); }
    QString positionFunction() const override { return QStringLiteral("strpos"); }
};

} // namespace

QStringList SplitSqlStatements(const QString& sql)
{
    QList<qsizetype> cuts;
    if (!scan(sql, false, &cuts).error.isEmpty())
        return {sql};
    QStringList statements;
    qsizetype from = 0;
    // The end of the text acts as a last cut, so a statement without a closing ';' is kept.
    cuts.append(sql.size());
    for (const qsizetype cut : cuts) {
        const QString piece = sql.mid(from, cut - from);
        // Each piece is scanned again to drop those with only blanks or comments: "a; ;b" yields
        // "a" and "b".
        if (scan(piece, false).statements > 0)
            statements << piece;
        from = cut + 1;
    }
    return statements;
}

QStringList SqlWords(const QString& sql)
{
    QStringList words;
    // The error is ignored: for unreadable text the words before the bad spot are returned.
    // Repeats are kept, in order.
    scan(sql, false, nullptr, &words);
    return words;
}

const SqlDialect& SqliteDialect()
{
    static const Sqlite dialect;
    return dialect;
}

const SqlDialect& PostgresDialect()
{
    static const Postgres dialect;
    return dialect;
}

const SqlDialect& DialectOf(DbEngine engine)
{
    return engine == DbEngine::Postgres ? PostgresDialect() : SqliteDialect();
}
