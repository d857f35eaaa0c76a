#include "storage/EncryptHelper.h"

#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int tableCount(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return count;
}

bool syncFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return ::fsync(file.handle()) == 0;
}

// Copies the database at `path` (opened with `fromKey`) into a new file keyed with
// `toKey` (empty: plain), checks the copy and moves it over the original.
bool convert(const QString& path, const QString& fromKey, const QString& toKey, QString* error)
{
    sqlite3* source = OpenDatabaseFile(path, fromKey, error);
    if (!source)
        return false;
    const int objects = tableCount(source);

    const QFileInfo info(path);
    const QString target =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");

    // The source is opened without the right to create files, which an attached
    // database inherits; so the copy starts as an empty file of our own.
    bool ok = false;
    {
        QFile empty(target);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = QStringLiteral("cannot create %1").arg(target);
            sqlite3_close_v2(source);
            return false;
        }
    }
    sqlite3_stmt* attach = nullptr;
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray key = toKey.toUtf8();
    if (sqlite3_prepare_v2(source, "attach database ? as converted key ?", -1, &attach, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(attach, 1, targetName.constData(), targetName.size(), SQLITE_TRANSIENT) ==
            SQLITE_OK &&
        sqlite3_bind_text(attach, 2, key.constData(), key.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(attach) == SQLITE_DONE) {
        sqlite3_finalize(attach);
        attach = nullptr;
        ok = sqlite3_exec(source, "select sqlcipher_export('converted')", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
        if (!ok)
            *error = LastError(source);
        sqlite3_exec(source, "detach database converted", nullptr, nullptr, nullptr);
    } else {
        *error = LastError(source);
    }
    sqlite3_finalize(attach);
    sqlite3_close_v2(source);

    if (ok) {
        // Prove the copy before it replaces anything.
        sqlite3* copy = OpenDatabaseFile(target, toKey, error);
        ok = copy && tableCount(copy) == objects;
        if (copy && !ok)
            *error = QStringLiteral("the converted copy does not match the database");
        if (copy)
            sqlite3_close_v2(copy);
    }
    if (ok && !syncFile(target)) {
        *error = QStringLiteral("cannot write %1").arg(target);
        ok = false;
    }
    if (ok && std::rename(targetName.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot replace %1: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ok = false;
    }
    if (!ok)
        QFile::remove(target);
    return ok;
}

bool run(const char* method, bool encrypt)
{
    // No connection may stay open on a file that is about to be replaced.
    CloseSharedConnection();
    const QString key = DatabaseKey();
    QString error;
    if (key.isEmpty()) {
        ShowErrorReport(QString::fromLatin1(method), QStringLiteral("no database key is set"));
        return false;
    }
    const bool ok = encrypt ? convert(DatabasePath(), QString(), key, &error)
                            : convert(DatabasePath(), key, QString(), &error);
    if (!ok)
        ShowErrorReport(QString::fromLatin1(method), error);
    return ok;
}

} // namespace

bool EncryptSQLite()
{
    return run("EncryptSQLite", true);
}

bool DecryptSQLite()
{
    return run("DecryptSQLite", false);
}
