#pragma once

#include <QString>
#include <QStringList>

class PgConnection;
struct sqlite3;

// The network edition's database is made from the same schema.sql as a new
// file: a fresh file is created from it, and its tables, keys, indexes and rows
// are carried over to the server. Nothing of the schema is written twice.

// The statements that create on PostgreSQL the tables and indexes of the SQLite
// database `db`, in its order. Declared types map by SQLite's affinity rules
// (integers to bigint, blobs to bytea, text in code-point order); an INTEGER
// PRIMARY KEY becomes an identity column. False, with the reason, for anything that
// cannot be carried over as it is.
bool PgSchemaStatements(sqlite3* db, QStringList* statements, QString* error);

// Copies every row of every table of `db` into the server's tables of the same
// names (which must exist and be empty), within the caller's transaction, and
// sets each identity column to go on after the highest key copied.
bool CopyRowsToServer(sqlite3* db, PgConnection& pg, QString* error);

// Creates the tables and seed rows of a new database on the server `pg` is
// connected to, in one transaction. A database that already holds tables, or
// whose encoding is not UTF8 (it could not hold the program's texts), is
// refused and left as it is.
bool CreateServerDatabase(PgConnection& pg, QString* error);
