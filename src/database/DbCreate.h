#pragma once

#include <QString>

// The statements that create the tables and seed rows of a new database.
QString SchemaSql();

// Creates a new database file at `path` from the schema, encrypted with `key`
// (plain when empty). An existing file is never touched: the call fails. The file
// is built under a temporary name and appears complete or not at all.
bool CreateDatabase(const QString& path, const QString& key, QString* error);
