#pragma once

#include <QMutex>
#include <QString>

struct sqlite3;

// The database key setting. The default is the key the shipped database file is
// encrypted with; installations may change it in Config.ini.
inline const QString kDbKeySection = QStringLiteral("Main");
inline const QString kDbKeyName = QStringLiteral("DBKey");
inline const QString kDefaultDbKey = QStringLiteral("Kp4wZr8tNq2Yd");

// How long a statement waits for a lock held by another program before it fails
// with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

// Page size of encrypted files. New files get kCipherPageSize; files written by
// earlier versions have SQLCipher 3's default of kLegacyCipherPageSize and keep
// it. A wider page carries its IV and HMAC over four times the data, so reading
// costs far less.
inline constexpr int kCipherPageSize = 4096;
inline constexpr int kLegacyCipherPageSize = 1024;

// Path of the database file, resolved against the data home.
QString DatabasePath();

// The key from the setting. Never log or show it.
QString DatabaseKey();

// Opens an existing database file, keyed when `key` is not empty, and proves that
// it is readable and holds tables. A missing or empty file is never created. An
// encrypted file is tried with both page sizes (the one that worked last for the
// path first), since nothing in it says which one it has; a journal left beside
// it to replay names the one size tried.
// Returns nullptr and an error message (and, when asked, the SQLite result code)
// on failure.
sqlite3* OpenDatabaseFile(const QString& path, const QString& key, QString* error,
                          int* code = nullptr);

// The process-wide connection. SQLCipher derives the page key on every open, which
// costs tens of milliseconds, so one connection serves every statement. It is
// opened on first use and reopened when the encryption flag changes or the file
// on disk is no longer the one it was opened on.
sqlite3* SharedConnection(QString* error, int* code = nullptr);

// Closes the shared connection; the next statement opens a new one. Needed before
// the file is replaced and whenever the key setting changes.
void CloseSharedConnection();

// Counts every open and close of the shared connection, so that a transaction
// notices when the connection it began on went away under it.
quint64 SharedConnectionGeneration();

// True when the database path still names the file the shared connection has
// open (another program may have replaced it, e.g. by re-keying).
bool SharedConnectionOnCurrentFile();

// The message of the last error on a connection, in the form users see.
QString LastError(sqlite3* db);

// Whether an SQLite result code means that another connection holds the lock.
bool IsBusyCode(int rc);

// A connection of its own for a reader thread. Where and how to open it (the file
// and the key, under the same rules as the shared connection) is taken when it is
// made, on the interface thread; open() runs on the reader thread, so the key is
// derived there. interrupt() may be called from any thread: a running statement
// fails with SQLITE_INTERRUPT and a later open() fails at once.
class DbReaderConnection
{
public:
    DbReaderConnection();
    ~DbReaderConnection();
    DbReaderConnection(const DbReaderConnection&) = delete;
    DbReaderConnection& operator=(const DbReaderConnection&) = delete;

    bool open(QString* error, int* code = nullptr);
    sqlite3* handle() const { return m_db; }
    void interrupt();
    bool isInterrupted() const;
    void close();

private:
    QString m_path;
    QString m_key; // never logged or shown
    mutable QMutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_interrupted = false;
};
