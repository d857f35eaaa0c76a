#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class PgConnection;
struct sqlite3;

// Moving a single-machine database file to the network edition's server: every
// row of every table of the program's schema is copied into a server database
// that tabiro-mkdb --server prepared, in one transaction that also proves the
// copy complete before it commits.

// Opens the database file at `path` for the copy: keyed with the key setting
// (Main/DBKey) when its header says it is encrypted, plain when it says it is
// plain, and as Main/DBPwdEmpty says when it cannot be told. Null and the
// reason on failure; the key is never part of the message.
sqlite3* OpenMigrationSource(const QString& path, QString* error);

struct MigratedTable
{
    QString name;
    qint64 rows = 0;
    qint64 milliseconds = 0; // copying and checking
};

struct MigrationReport
{
    QList<MigratedTable> tables;
    QStringList notes; // what the administrator should know, one line each
};

// Copies `source` into the server `pg` is connected to, replacing the rows the
// server's tables hold (the seed rows of a new database). A server that holds
// receipts, lacks a table of the schema, or has no column for one of the
// file's, is refused; so is a value its column cannot take as it is. Keys keep
// their values and each identity goes on after the highest key the file ever
// gave out. Before the commit every table's rows are counted and its columns
// summed on both sides (numbers by value, texts and pictures by length in
// bytes); any difference rolls everything back. False with the reason when
// nothing was changed.
bool MigrateToServer(sqlite3* source, PgConnection& pg, MigrationReport* report, QString* error);
