#include "storage/DbConnection.h"

#include "storage/AppPaths.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

struct Shared
{
    sqlite3* db = nullptr;
    QString path;
    bool plain = false;
    dev_t device = 0;
    ino_t inode = 0;
};

quint64 generation = 0;

Shared& shared()
{
    static Shared s;
    return s;
}

bool fileIdentity(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

// The page size each encrypted file last opened with, so that the usual open
// derives the key once. Connections are opened on several threads.
QMutex pageSizeMutex;
QHash<QString, int> pageSizes;

int knownPageSize(const QString& path)
{
    QMutexLocker locker(&pageSizeMutex);
    return pageSizes.value(path, 0);
}

void rememberPageSize(const QString& path, int pageSize)
{
    QMutexLocker locker(&pageSizeMutex);
    pageSizes.insert(path, pageSize);
}

// The page size a rollback journal or write-ahead log beside the file was written
// with, 0 when there is none. SQLite replays such a file when it opens the
// database, and SQLCipher crashes replaying it in pages of the wrong size.
int journalPageSize(const QString& path)
{
    const auto bigEndian = [](const QByteArray& bytes, int offset) {
        return (uint(uchar(bytes[offset])) << 24) | (uint(uchar(bytes[offset + 1])) << 16) |
               (uint(uchar(bytes[offset + 2])) << 8) | uint(uchar(bytes[offset + 3]));
    };
    const auto header = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.read(28) : QByteArray();
    };
    const QByteArray journal = header(path + QStringLiteral("-journal"));
    if (journal.size() == 28 &&
        journal.startsWith(QByteArray::fromHex("d9d505f920a163d7")))
        return int(bigEndian(journal, 24));
    const QByteArray wal = header(path + QStringLiteral("-wal"));
    if (wal.size() >= 12 && (bigEndian(wal, 0) | 1) == 0x377f0683)
        return int(bigEndian(wal, 8));
    return 0;
}

// One open of the file, keyed with `key` and `pageSize` when the key is not empty.
// `unreadable` tells that the first page did not decode: a wrong key or page size.
sqlite3* openAttempt(const QString& path, const QByteArray& key, int pageSize, QString* error,
                     int* code, bool* unreadable = nullptr)
{
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        *code = rc;
        *error = LastError(db) + QStringLiteral(": ") + path;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    if (!key.isEmpty()) {
        const QByteArray pragma = "pragma cipher_page_size = " + QByteArray::number(pageSize);
        if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK ||
            sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            *code = SQLITE_ERROR;
            *error = LastError(db);
            sqlite3_close(db);
            return nullptr;
        }
    }

    // The key is only checked when the first page is read.
    sqlite3_stmt* stmt = nullptr;
    int tables = -1;
    int step = sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type = 'table'",
                                  -1, &stmt, nullptr);
    if (step == SQLITE_OK)
        step = sqlite3_step(stmt);
    if (step == SQLITE_ROW)
        tables = sqlite3_column_int(stmt, 0);
    if (tables < 0) {
        *error = LastError(db);
        *code = step;
        if (unreadable)
            *unreadable = (step & 0xff) == SQLITE_NOTADB;
    }
    sqlite3_finalize(stmt);
    if (tables <= 0) {
        if (tables == 0) {
            *error = QStringLiteral("database holds no tables: %1").arg(path);
            *code = SQLITE_NOTADB;
        }
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

} // namespace

QString DatabasePath()
{
    return DataPath(QStringLiteral("Data/Data.dll"));
}

QString DatabaseKey()
{
    return ReadString(kDbKeySection, kDbKeyName, kDefaultDbKey);
}

QString LastError(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

sqlite3* OpenDatabaseFile(const QString& path, const QString& key, QString* error, int* code)
{
    int ignored = 0;
    if (!code)
        code = &ignored;
    *code = SQLITE_CANTOPEN;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        *error = QStringLiteral("unable to open database file: %1").arg(path);
        return nullptr;
    }
    // SQLite would treat an empty file as a new database and fill it.
    if (info.size() == 0) {
        *error = QStringLiteral("file is empty: %1").arg(path);
        return nullptr;
    }
    if (key.isEmpty())
        return openAttempt(path, QByteArray(), 0, error, code);

    const QString known = info.absoluteFilePath();
    // A journal to replay fixes the page size: no other may be tried.
    const int journal = journalPageSize(known);
    const bool fixed = journal == kCipherPageSize || journal == kLegacyCipherPageSize;
    int first = fixed ? journal : knownPageSize(known);
    if (first == 0)
        first = info.size() % kCipherPageSize == 0 ? kCipherPageSize : kLegacyCipherPageSize;
    const int second = first == kCipherPageSize ? kLegacyCipherPageSize : kCipherPageSize;
    const QByteArray k = key.toUtf8();
    bool unreadable = false;
    sqlite3* db = openAttempt(path, k, first, error, code, &unreadable);
    // A page of the wrong size fails its HMAC just as a wrong key does.
    if (!db && unreadable && !fixed) {
        QString retryError;
        int retryCode = SQLITE_OK;
        db = openAttempt(path, k, second, &retryError, &retryCode);
        if (db)
            first = second;
        else if ((retryCode & 0xff) != SQLITE_NOTADB) {
            *error = retryError;
            *code = retryCode;
        }
    }
    if (db)
        rememberPageSize(known, first);
    return db;
}

sqlite3* SharedConnection(QString* error, int* code)
{
    int ignored = 0;
    if (!code)
        code = &ignored;
    Shared& s = shared();
    const QString path = DatabasePath();
    dev_t device = 0;
    ino_t inode = 0;
    const bool present = fileIdentity(path, &device, &inode);

    if (s.db && present && s.path == path && s.plain == DBPwdEmpty && s.device == device &&
        s.inode == inode)
        return s.db;

    CloseSharedConnection();
    if (!present) {
        *code = SQLITE_CANTOPEN;
        *error = QStringLiteral("unable to open database file: %1").arg(path);
        return nullptr;
    }
    sqlite3* db = OpenDatabaseFile(path, DBPwdEmpty ? QString() : DatabaseKey(), error, code);
    if (!db)
        return nullptr;
    s.db = db;
    s.path = path;
    s.plain = DBPwdEmpty;
    s.device = device;
    s.inode = inode;
    ++generation;
    return db;
}

void CloseSharedConnection()
{
    Shared& s = shared();
    if (s.db) {
        // Closing also rolls back whatever transaction is still open on it.
        sqlite3_close_v2(s.db);
        ++generation;
    }
    s = Shared{};
}

quint64 SharedConnectionGeneration()
{
    return generation;
}

bool SharedConnectionOnCurrentFile()
{
    const Shared& s = shared();
    dev_t device = 0;
    ino_t inode = 0;
    return s.db && fileIdentity(s.path, &device, &inode) && s.device == device &&
           s.inode == inode;
}

bool IsBusyCode(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

DbReaderConnection::DbReaderConnection()
    : m_path(DatabasePath()), m_key(DBPwdEmpty ? QString() : DatabaseKey())
{}

DbReaderConnection::~DbReaderConnection()
{
    close();
}

bool DbReaderConnection::open(QString* error, int* code)
{
    int ignored = 0;
    if (!code)
        code = &ignored;
    if (isInterrupted()) {
        *code = SQLITE_INTERRUPT;
        *error = QStringLiteral("interrupted");
        return false;
    }
    sqlite3* db = OpenDatabaseFile(m_path, m_key, error, code);
    if (!db)
        return false;
    QMutexLocker locker(&m_mutex);
    m_db = db;
    if (m_interrupted)
        sqlite3_interrupt(db);
    return true;
}

void DbReaderConnection::interrupt()
{
    QMutexLocker locker(&m_mutex);
    m_interrupted = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}

bool DbReaderConnection::isInterrupted() const
{
    QMutexLocker locker(&m_mutex);
    return m_interrupted;
}

void DbReaderConnection::close()
{
    QMutexLocker locker(&m_mutex);
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}
