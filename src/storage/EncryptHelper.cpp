#include "storage/EncryptHelper.h"

#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/FileHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);

// Test hook: the environment variable TABIRO_TEST_KILL_AT names a step of the
// conversion ("created", "exported", "swapped") at which the process kills
// itself, so that tests can prove that a kill there leaves a database that
// opens. Nothing else reads it.
void killPoint(const char* step)
{
    if (qgetenv("TABIRO_TEST_KILL_AT") == step)
        std::raise(SIGKILL);
}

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

struct Failure
{
    QString message;
    int code = SQLITE_ERROR;
};

// Copies the database at `path` (opened with `fromKey`) into a new file keyed with
// `toKey` (empty: plain), checks the copy and moves it over the original.
bool convert(const QString& path, const QString& fromKey, const QString& toKey, Failure* failure)
{
    // A connection of its own holds the write lock from before the copy until
    // after the swap: another program's save either lands in the copy or waits,
    // and never goes into the old file after it was copied.
    sqlite3* lock = OpenDatabaseFile(path, fromKey, &failure->message, &failure->code);
    if (!lock)
        return false;
    failure->code = sqlite3_exec(lock, "begin immediate", nullptr, nullptr, nullptr);
    if (failure->code != SQLITE_OK) {
        failure->message = LastError(lock);
        sqlite3_close_v2(lock);
        return false;
    }
    const auto unlock = [lock] {
        sqlite3_exec(lock, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(lock);
    };

    sqlite3* source = OpenDatabaseFile(path, fromKey, &failure->message, &failure->code);
    if (!source) {
        unlock();
        return false;
    }
    const int objects = tableCount(source);

    const QFileInfo info(path);
    const QString target =
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    const QByteArray targetName = QFile::encodeName(target);

    // The source is opened without the right to create files, which an attached
    // database inherits; so the copy starts as an empty file of our own, private
    // before a single page of the (possibly plain) data is written into it.
    const int fd = CreatePrivateFile(target, kPrivateFileMode, &failure->message);
    if (fd < 0) {
        sqlite3_close_v2(source);
        unlock();
        return false;
    }
    ::close(fd);
    killPoint("created");

    bool ok = false;
    failure->code = SQLITE_ERROR;
    sqlite3_stmt* attach = nullptr;
    const QByteArray key = toKey.toUtf8();
    if (sqlite3_prepare_v2(source, "attach database ? as converted key ?", -1, &attach, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(attach, 1, targetName.constData(), targetName.size(), SQLITE_TRANSIENT) ==
            SQLITE_OK &&
        sqlite3_bind_text(attach, 2, key.constData(), key.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(attach) == SQLITE_DONE) {
        sqlite3_finalize(attach);
        attach = nullptr;
        // The copy is a new file: it gets the page size of new files.
        const QByteArray pageSize =
            (toKey.isEmpty() ? "pragma converted.page_size = "
                             : "pragma converted.cipher_page_size = ") +
            QByteArray::number(kCipherPageSize);
        failure->code = sqlite3_exec(source, pageSize.constData(), nullptr, nullptr, nullptr);
        if (failure->code == SQLITE_OK)
            failure->code = sqlite3_exec(source, "select sqlcipher_export('converted')", nullptr,
                                         nullptr, nullptr);
        ok = failure->code == SQLITE_OK;
        if (!ok)
            failure->message = LastError(source);
        sqlite3_exec(source, "detach database converted", nullptr, nullptr, nullptr);
    } else {
        failure->message = LastError(source);
    }
    sqlite3_finalize(attach);
    sqlite3_close_v2(source);
    if (ok)
        killPoint("exported");

    if (ok) {
        // Prove the copy before it replaces anything.
        sqlite3* copy = OpenDatabaseFile(target, toKey, &failure->message, &failure->code);
        ok = copy && tableCount(copy) == objects;
        if (copy && !ok)
            failure->message = QStringLiteral("the converted copy does not match the database");
        if (copy)
            sqlite3_close_v2(copy);
    }
    if (ok && !syncFile(target)) {
        failure->message = QStringLiteral("cannot write %1").arg(target);
        ok = false;
    }
    if (ok && ::chmod(targetName.constData(), ReplacementMode(path)) != 0) {
        failure->message = QStringLiteral("cannot set the mode of %1: %2")
                               .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (ok && std::rename(targetName.constData(), QFile::encodeName(path).constData()) != 0) {
        failure->message = QStringLiteral("cannot replace %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (ok) {
        SyncFolder(info.absolutePath());
        killPoint("swapped");
    } else {
        QFile::remove(target);
        QFile::remove(target + QStringLiteral("-journal"));
    }
    unlock();
    return ok;
}

bool run(const char* method, bool encrypt)
{
    // No connection may stay open on a file that is about to be replaced.
    CloseSharedConnection();
    const QString key = DatabaseKey();
    DbError error{DbErrorKind::Failed, QString::fromLatin1(method), QString()};
    if (key.isEmpty()) {
        error.message = QStringLiteral("no database key is set");
        ReportDbError(error);
        return false;
    }
    Failure failure;
    const bool ok = encrypt ? convert(DatabasePath(), QString(), key, &failure)
                            : convert(DatabasePath(), key, QString(), &failure);
    if (!ok) {
        error.kind = IsBusyCode(failure.code) ? DbErrorKind::Busy : DbErrorKind::Failed;
        error.message = failure.message;
        ReportDbError(error);
    }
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

DbFileState DatabaseFileState(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DbFileState::Unknown;
    const QByteArray head = file.read(kPlainHeader.size());
    if (head.size() < kPlainHeader.size())
        return DbFileState::Unknown;
    return head == kPlainHeader ? DbFileState::Plain : DbFileState::Encrypted;
}

void RemoveConversionLeftovers()
{
    // The names the conversion, CreateDatabase and the settings writer give their
    // temporary files, and the journals SQLite keeps beside them.
    static const QRegularExpression leftover(QStringLiteral(
        "^\\.(Data\\.dll|Config\\.ini)\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
        "[0-9a-f]{12}\\.(tmp|new)(-journal)?$"));
    const QDir folder(QFileInfo(DatabasePath()).absolutePath());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (leftover.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

void CheckDatabaseState()
{
    RemoveConversionLeftovers();
    const QString section = QStringLiteral("Main");
    const QString name = QStringLiteral("DBPwdEmpty");
    switch (DatabaseFileState(DatabasePath())) {
    case DbFileState::Plain:
        if (!DBPwdEmpty || !ReadBool(section, name, false)) {
            DBPwdEmpty = true;
            WriteBool(section, name, true);
        }
        break;
    case DbFileState::Encrypted:
        if (DBPwdEmpty || ReadBool(section, name, false)) {
            DBPwdEmpty = false;
            DeleteKey(section, name);
        }
        break;
    case DbFileState::Unknown:
        break;
    }
}
