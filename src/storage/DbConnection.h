#pragma once

#include <QString>

struct sqlite3;

// The database key setting. The default is the key the shipped database file is
// encrypted with; installations may change it in Config.ini.
inline const QString kDbKeySection = QStringLiteral("Main");
inline const QString kDbKeyName = QStringLiteral("DBKey");
inline const QString kDefaultDbKey = QStringLiteral("Kp4wZr8tNq2Yd");

// Path of the database file, resolved against the data home.
QString DatabasePath();

// The key from the setting. Never log or show it.
QString DatabaseKey();

// Opens an existing database file, keyed when `key` is not empty, and proves that
// it is readable and holds tables. A missing or empty file is never created.
// Returns nullptr and an error message on failure.
sqlite3* OpenDatabaseFile(const QString& path, const QString& key, QString* error);

// The process-wide connection. SQLCipher derives the page key on every open, which
// costs tens of milliseconds, so one connection serves every statement. It is
// opened on first use and reopened when the encryption flag changes or the file
// on disk is no longer the one it was opened on.
sqlite3* SharedConnection(QString* error);

// Closes the shared connection; the next statement opens a new one. Needed before
// the file is replaced and whenever the key setting changes.
void CloseSharedConnection();

// The message of the last error on a connection, in the form users see.
QString LastError(sqlite3* db);
