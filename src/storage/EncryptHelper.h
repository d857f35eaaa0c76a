#pragma once

#include <QString>

// Turn the database file from plain into encrypted with the key setting, and back.
// The converted copy is written beside the file, readable by the owner only, and
// moved over it only when it is complete, synced and opens, so a failure or a
// kill at any point leaves a database that opens: the old one or the new one.
// While converting, the file is write-locked, so that nothing another program
// saves meanwhile is left behind in the old file. Failures are reported with
// ReportDbError and answer false. Neither touches DBPwdEmpty or Config.ini; the
// developer commands keep those in step, and CheckDatabaseState() puts them right
// at the next start when the program was stopped in between.
bool EncryptSQLite();
bool DecryptSQLite();

// What the first bytes of a database file say about it.
enum class DbFileState
{
    Unknown, // missing, empty or unreadable
    Plain,   // starts with the SQLite header "SQLite format 3\0"
    Encrypted
};
DbFileState DatabaseFileState(const QString& path);

// Removes the temporary files that an interrupted conversion, database creation
// or settings write left in the database's folder. The database's own journal is
// never touched: it is what repairs an interrupted save.
void RemoveConversionLeftovers();

// At start, before the first connection: removes leftovers, then brings
// DBPwdEmpty and Main/DBPwdEmpty in line with the header of the database file
// (plain: the flag set and "1" written; encrypted: the flag cleared and the key
// removed). A file that cannot be told apart leaves both as they are.
void CheckDatabaseState();
