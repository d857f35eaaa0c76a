/*
 * Builds a new SQLite database out of sight and publishes it under its final name in one step.
 * CreateDatabase reads the script from the program's resources through SchemaSql, creates an empty
 * private file next to the target, lets SQLite fill it, closes it and hard-links it to the
 * requested path. The reason for a failure is left in the caller's error string.
 */
#include "database/DbCreate.h"

#include "storage/DbConnection.h"
#include "storage/FileHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

QString SchemaSql()
{
    QFile file(QStringLiteral(":/database/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool CreateDatabase(const QString& path, const QString& key, QString* error)
{
    const QFileInfo info(path);
    if (info.exists()) {
        *error = QStringLiteral("%1 already exists").arg(path);
        return false;
    }
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("folder %1 does not exist").arg(info.absolutePath());
        return false;
    }
    const QString sql = SchemaSql();
    if (sql.isEmpty()) {
        *error = QStringLiteral("the schema is missing from the program");
        return false;
    }

    // Same folder as the target, because a hard link cannot cross file systems; the UUID keeps two
    // runs for the same name apart.
    const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    // Created private before SQLite sees it: SQLite would create it with the
    // umask's mode, and its journal takes the mode of the database file.
    const int fd = CreatePrivateFile(temp, kPrivateFileMode, error);
    if (fd < 0)
        return false;
    ::close(fd);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(tempName.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK;
    // The key has to come before the first access to the file, and the page size before the first
    // page is written.
    if (ok && !key.isEmpty()) {
        const QByteArray k = key.toUtf8();
        const QByteArray pageSize =
            "pragma cipher_page_size = " + QByteArray::number(kCipherPageSize);
        ok = sqlite3_key(db, k.constData(), k.size()) == SQLITE_OK &&
             sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    } else if (ok) {
        const QByteArray pageSize = "pragma page_size = " + QByteArray::number(kCipherPageSize);
        ok = sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (ok) {
        // One transaction spares a sync for each statement. After an error the whole file is
        // discarded, so no rollback is needed.
        const QByteArray script = "begin;\n" + sql.toUtf8() + "\ncommit;";
        char* message = nullptr;
        ok = sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok) {
            *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
        }
    } else {
        *error = LastError(db);
    }
    sqlite3_close_v2(db);

    // A hard link fails when the name was taken meanwhile, so nothing is overwritten.
    if (ok && ::link(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot create %1: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ok = false;
    }
    // After a successful link this takes away just one of the file's two names; after a failure it
    // deletes the file itself.
    QFile::remove(temp);
    if (ok)
        SyncFolder(info.absolutePath());
    return ok;
}
