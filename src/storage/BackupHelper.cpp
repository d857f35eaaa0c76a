/*
 * Makes, checks, thins out and restores backup folders that hold the database, settings,
 * templates, grids and a manifest. Results are built in a hidden folder and renamed to their final
 * name when complete, so a kill leaves a whole backup or a leftover for a later run to clear.
 * Making, checking and thinning out hold one lock per backup folder, and the manifest's Verified
 * value tells a later check which backups still wait for it. RestoreBackup checks the backup,
 * saves the current state, stages the new files and then swaps them in. FinishInterruptedRestore
 * drops or completes a restore that was cut off.
 */
#include "storage/BackupHelper.h"

#include "storage/AppPaths.h"
#include "storage/Clock.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/FileHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMain = QStringLiteral("Main");
const QString kManifestName = QStringLiteral("Backup.ini");
const QString kManifestSection = QStringLiteral("Backup");
const QString kNameTimeFormat = QStringLiteral("yyyy-MM-dd-HHmm");
// Folder names carry only the minute, while the manifest keeps the seconds, which order backups
// made within one minute.
const QString kCreatedFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The existence of this folder in the data folder is itself the record of an unfinished restore,
// which FinishInterruptedRestore reads after a kill.
const QString kPendingRestore = QStringLiteral(".Restore.pending");
constexpr qint64 kChunk = qint64(1) << 20;

// The settings a restore keeps from the current Config.ini: where the backups
// are and how many are kept describe the backups, not the state restored.
const QStringList kCarriedKeys = {kBackupFolderKey, kBackupKeepDailyKey, kBackupKeepMonthlyKey};

// Guards copyHook, which may be set on one thread while a backup runs on another.
QMutex hookMutex;
std::function<void(const QString&)> copyHook;

// Test hook: TABIRO_TEST_KILL_AT names a step at which the process kills itself,
// so that tests can prove what a kill there leaves behind. Nothing else reads it.
void killPoint(const char* step)
{
    // SIGKILL cannot be caught, so no destructor or cleanup runs, just as in a real kill.
    if (qgetenv("TABIRO_TEST_KILL_AT") == step)
        std::raise(SIGKILL);
}

// Takes errno as it stands, so it must come before any call that could overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The leftover patterns in removeLeftovers and FinishInterruptedRestore match this lower-case
// 8-4-4-4-12 form. A different suffix would leave their folders lying around for good.
QString uniqueSuffix()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Fails when the name already exists, so a caller that succeeds knows the folder is new and empty.
// The parent must exist. chmod follows because the umask can take bits away from mkdir's mode.
bool makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 || ::chmod(name.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

// Renames without ever replacing what is at `to`.
bool renameNew(const QString& from, const QString& to, QString* error)
{
    // The kernel tests and renames in one step. A separate existence test would leave a gap in
    // which another program could take the name.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) != 0) {
        *error = QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, systemError());
        return false;
    }
    return true;
}

// Replaces a file or an empty folder in one step. It fails on a folder with content, which is why
// finishRestore moves the live folder aside first.
bool renameOver(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, systemError());
        return false;
    }
    return true;
}

// Removes a folder so that a kill half-way leaves nothing under its name: it is
// renamed to a hidden leftover first, which the next run clears away.
void removeFolder(const QString& path)
{
    const QFileInfo info(path);
    // "Data-2024-05-01-0930" becomes ".Data-2024-05-01-0930.<uuid>.del", which neither ListBackups
    // nor a restore takes for a backup. If the rename fails, the folder is deleted in place.
    const QString doomed = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                           QLatin1Char('.') + uniqueSuffix() + QStringLiteral(".del");
    QString ignored;
    if (renameNew(path, doomed, &ignored))
        QDir(doomed).removeRecursively();
    else
        QDir(path).removeRecursively();
}

// A single write may store only part of the data, so the loop goes on from there and repeats after
// a signal. On failure errno is still that of write, and callers put it in their message.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies one file into a new private file and syncs it.
bool copyFile(const QString& from, const QString& to, QString* error,
              BackupProgress* progress = nullptr,
              BackupProgress::Stage stage = BackupProgress::CopyingFiles)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(from, systemError());
        return false;
    }
    // The size serves only as the total for the progress report. The loop below copies until read
    // returns 0, whatever this says.
    struct stat st
    {};
    ::fstat(in, &st);
    const int out = CreatePrivateFile(to, kPrivateFileMode, error);
    if (out < 0) {
        ::close(in);
        return false;
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool ok = true;
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(from, systemError());
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.constData(), n)) {
            *error = QStringLiteral("cannot write %1: %2").arg(to, systemError());
            ok = false;
            break;
        }
        copied += n;
        if (progress)
            progress->report(stage, copied, st.st_size);
    }
    // Syncing here lets callers rename the surrounding folder afterwards knowing that the content
    // is already on disk.
    if (ok && ::fsync(out) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(to, systemError());
        ok = false;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so the result counts. An earlier
    // error keeps its own message.
    if (::close(out) != 0 && ok) {
        *error = QStringLiteral("cannot write %1: %2").arg(to, systemError());
        ok = false;
    }
    return ok;
}

// Copies a folder with everything below it; a missing folder gives an empty one,
// so that restoring it empties the folder as it was when it was backed up.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    // The target must not exist yet. It is created before the source is looked at, which is how a
    // missing source yields an empty folder.
    if (!makePrivateFolder(to, error))
        return false;
    const QDir source(from);
    if (!source.exists())
        return true;
    const QFileInfoList entries =
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            // A link to a folder could lead anywhere, even into itself.
            if (!entry.isSymLink() && !copyTree(entry.filePath(), target, error))
                return false;
        } else if (entry.isFile()) {
            // A link to a file is followed, so the copy holds a regular file with the content and
            // does not depend on the link's target.
            if (!copyFile(entry.filePath(), target, error))
                return false;
        }
    }
    // Makes the new names durable; copyFile has synced only the content of the files.
    SyncFolder(to);
    return true;
}

// Follows the same rule as copyTree: linked folders are skipped, linked files count with the size
// of what they point to. A missing folder gives 0.
qint64 treeSize(const QString& path)
{
    qint64 size = 0;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            size += treeSize(entry.filePath());
        else if (entry.isFile())
            size += entry.size();
    }
    return size;
}

// Returns the first column of the first row, or -1 with `error` set. Callers take a negative value
// as failure, so it suits counts and not queries that may yield negative numbers.
qint64 scalar(sqlite3* db, const char* sql, QString* error)
{
    sqlite3_stmt* stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    else
        *error = LastError(db);
    sqlite3_finalize(stmt);
    return value;
}

// Gives an empty string when the mode cannot be read; the caller compares with "wal" only, so a
// broken database fails at the next statement instead.
QString journalMode(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    QString mode;
    if (sqlite3_prepare_v2(db, "pragma journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return mode.toLower();
}

// Copies the database file as it is on disk, pages still encrypted with its own
// key, and counts its receipts in the same snapshot. A read transaction holds the
// shared lock throughout, so no writer can change the file until the copy is
// done; a hot journal left by a crashed writer is rolled back before that. The
// bytes are read through SQLite's own handle: opening and closing the file once
// more would drop every lock this process holds on it.
bool copyDatabase(const QString& source, const QString& key, const QString& target,
                  qint64* receipts, BackupProgress* progress, QString* error)
{
    sqlite3* db = OpenDatabaseFile(source, key, error);
    if (!db)
        return false;
    int fd = -1;
    bool ok = false;
    // The steps sit in a lambda so that each early return still reaches the rollback and both
    // closes below it.
    [&] {
        // With a write-ahead log the file alone would not be the whole database.
        if (journalMode(db) == QLatin1String("wal")) {
            *error = QStringLiteral("the database uses a write-ahead log");
            return;
        }
        // A plain begin takes no lock yet. The count that follows is the first read and takes the
        // shared lock, so it has to come before the bytes are read; it also ties the number to
        // exactly this state of the file.
        if (sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) != SQLITE_OK) {
            *error = LastError(db);
            return;
        }
        *receipts = scalar(db, "select count(*) from tb_ReceiptMain", error);
        if (*receipts < 0)
            return;
        // SQLite hands out the file object it already has open. pMethods is null when no real file
        // is behind it, and calling through it would crash.
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            !file || !file->pMethods) {
            *error = QStringLiteral("cannot reach the database file");
            return;
        }
        sqlite3_int64 size = 0;
        if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
            *error = QStringLiteral("cannot read the size of %1").arg(source);
            return;
        }
        fd = CreatePrivateFile(target, kPrivateFileMode, error);
        if (fd < 0)
            return;
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (sqlite3_int64 offset = 0; offset < size;) {
            // A file of 2,500,000 bytes is read as 1,048,576, again 1,048,576 and then 402,848
            // bytes. The last read must be cut to size, because xRead reports a read past the end
            // as an error.
            const int n = int(std::min<sqlite3_int64>(kChunk, size - offset));
            if (file->pMethods->xRead(file, buffer.data(), n, offset) != SQLITE_OK) {
                *error = QStringLiteral("cannot read %1").arg(source);
                return;
            }
            if (!writeAll(fd, buffer.constData(), n)) {
                *error = QStringLiteral("cannot write %1: %2").arg(target, systemError());
                return;
            }
            offset += n;
            progress->report(BackupProgress::Copying, offset, size);
            killPoint("backup-copying");
        }
        // Synced before success is reported, since MakeBackup goes on to rename the folder holding
        // this file.
        if (::fsync(fd) != 0) {
            *error = QStringLiteral("cannot write %1: %2").arg(target, systemError());
            return;
        }
        ok = true;
    }();
    // Ends the read transaction: writers may go on.
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, systemError());
        ok = false;
    }
    return ok;
}

// One backup at a time per folder, across programs: the lock goes with the
// process, also when it is killed.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder)
    {
        // The file only carries the lock and stays behind afterwards; its existence does not mean
        // that the folder is locked. O_CLOEXEC keeps a started child program from inheriting the
        // descriptor and with it the lock.
        m_fd = ::open(QFile::encodeName(folder + QStringLiteral("/.backup.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
        if (m_fd < 0) {
            m_error = QStringLiteral("cannot lock %1: %2").arg(folder, systemError());
            return;
        }
        // Waits as long as another holder needs. A second FolderLock on the same folder in the
        // same thread would wait for itself, so a function that holds one must not call MakeBackup
        // or VerifyPendingBackups for that folder.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = QStringLiteral("cannot lock %1: %2").arg(folder, systemError());
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock()
    {
        // Closing the descriptor releases the lock; after a failed constructor there is nothing to
        // close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice and could release the lock while the other
    // object still counts on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return m_fd >= 0; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// The first group is the minute, the second the optional counter that freeName adds. The anchors
// keep out hidden temporary names, which contain a valid name in the middle.
const QRegularExpression& backupNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^Data-(\\d{4}-\\d{2}-\\d{2}-\\d{4})(?:-(\\d+))?$"));
    return pattern;
}

// "Data-2024-05-01-0930-3" gives 3 and the name without a counter gives 1, as the first backup of
// its minute.
int nameSuffix(const QString& name)
{
    const auto match = backupNamePattern().match(name);
    return match.hasMatch() && match.capturedLength(2) ? match.captured(2).toInt() : 1;
}

// Temporary folders of backups that were killed while being written, and of
// removals that were killed half-way.
void removeLeftovers(const QString& folder)
{
    // Must run with the folder locked: only then does a .tmp folder surely belong to a dead run
    // and not to a backup still being written.
    static const QRegularExpression leftover(QStringLiteral(
        "^\\.Data-.+\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(tmp|del)$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (leftover.match(name).hasMatch())
            QDir(dir.filePath(name)).removeRecursively();
    }
}

// Missing parents get the usual permissions and only the last folder is made private. An existing
// folder is taken as it is. The second isDir accepts a folder that another program created between
// the first test and mkdir.
bool ensureFolder(const QString& folder, QString* error)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(info.absolutePath());
        return false;
    }
    // Backups hold the database and the key: the folder is the owner's alone.
    return makePrivateFolder(folder, error) || QFileInfo(folder).isDir();
}

// Missing manifest values never make this fail; each has a substitute, so a folder with a damaged
// manifest can still be listed and restored.
BackupEntry readEntry(const QString& folder, const QString& name)
{
    BackupEntry entry;
    entry.name = name;
    entry.folder = folder + QLatin1Char('/') + name;
    entry.database = entry.folder + QLatin1Char('/') + name + QStringLiteral(".dll");
    const QString manifest = entry.folder + QLatin1Char('/') + kManifestName;
    entry.created = QDateTime::fromString(
        ReadString(kManifestSection, QStringLiteral("Created"), QString(), manifest),
        kCreatedFormat);
    // The time in the folder name stands in, exact to the minute. If that is no real date either,
    // `created` stays invalid and ListBackups drops the entry.
    if (!entry.created.isValid())
        entry.created =
            QDateTime::fromString(backupNamePattern().match(name).captured(1), kNameTimeFormat);
    entry.reason = ReadString(kManifestSection, QStringLiteral("Reason"), QString(), manifest);
    bool ok = false;
    const qint64 receipts =
        ReadString(kManifestSection, QStringLiteral("Receipts"), QString(), manifest)
            .toLongLong(&ok);
    // -1 means unknown, and VerifyBackupDatabase then skips the comparison of counts.
    entry.receipts = ok ? receipts : -1;
    // Backups written before checks could come later were all checked first.
    entry.verified =
        ReadString(kManifestSection, QStringLiteral("Verified"), QString(), manifest) !=
        QLatin1String("0");
    entry.size = treeSize(entry.folder);
    return entry;
}

// Equal times are decided by the counter as a number, so "-10" counts as newer than "-9", which
// comparing the names as text would reverse.
bool newerFirst(const BackupEntry& a, const BackupEntry& b)
{
    if (a.created != b.created)
        return a.created > b.created;
    return nameSuffix(a.name) > nameSuffix(b.name);
}

// With "Data-2024-05-01-0930" taken, the next name is "Data-2024-05-01-0930-2", then "-3". The
// answer holds only while the folder is locked, and renameNew still refuses a name taken in spite
// of that.
QString freeName(const QString& folder, const QDateTime& now)
{
    const QString base = QStringLiteral("Data-") + now.toString(kNameTimeFormat);
    QString name = base;
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

// readEntry looks up Created, Reason, Receipts and Verified by these exact names, and Created in
// the same format, so both places must change together.
QByteArray manifestText(const BackupJob& job, const QString& name, qint64 receipts,
                        bool verified)
{
    QByteArray text = "[Backup]\n";
    text += "Created=" + job.now.toString(kCreatedFormat).toUtf8() + '\n';
    text += "Reason=" + BackupReasonText(job.reason).toUtf8() + '\n';
    text += "Receipts=" + QByteArray::number(receipts) + '\n';
    text += "Database=" + name.toUtf8() + ".dll\n";
    text += "Encrypted=" + QByteArray(job.source.key.isEmpty() ? "0" : "1") + '\n';
    text += "Verified=" + QByteArray(verified ? "1" : "0") + '\n';
    return text;
}

// Where a staged restore puts each of its parts.
struct RestorePart
{
    QString staged; // name under "new/"
    QString live;
    bool folder;
};

// The database is not listed because RestoreBackup has already moved it by the time these parts
// are handled. The staged names must match those RestoreBackup creates under "new/".
QList<RestorePart> restoreParts(const BackupSource& live)
{
    return {{QStringLiteral("Config.ini"), live.config, false},
            {QStringLiteral("Template"), live.templates, true},
            {QStringLiteral("Grid"), live.grids, true}};
}

// Moves the staged settings, templates and layouts in place once the database
// is. Each step can be repeated after a kill: a part still under "new/" is not
// in place yet; the folder it replaces goes to "old/" first.
bool finishRestore(const QString& pending, const BackupSource& live, QString* error)
{
    const QString oldFolder = pending + QStringLiteral("/old");
    if (!QFileInfo(oldFolder).isDir() && !makePrivateFolder(oldFolder, error))
        return false;
    for (const RestorePart& part : restoreParts(live)) {
        const QString staged = pending + QStringLiteral("/new/") + part.staged;
        // A part no longer under "new/" was put in place by an earlier run; touching it again
        // would move the restored version away.
        if (!QFileInfo::exists(staged))
            continue;
        if (part.folder) {
            const QString old = oldFolder + QLatin1Char('/') + part.staged;
            // After a kill between the two renames the live folder is missing, because it already
            // lies in "old/". Then only the second rename is left to do.
            if (QFileInfo::exists(part.live)) {
                if (QFileInfo::exists(old))
                    QDir(old).removeRecursively();
                if (!renameOver(part.live, old, error))
                    return false;
            }
        }
        if (!renameOver(staged, part.live, error))
            return false;
    }
    SyncFolder(QFileInfo(live.database).absolutePath());
    killPoint("restore-swapped");
    // Goes last, because the pending folder is what tells a later start that work remains. Its
    // "old/" folder and the replaced templates and grids disappear with it.
    removeFolder(pending);
    return true;
}

} // namespace

QString BackupFolderPath()
{
    const QString setting = ReadString(kMain, kBackupFolderKey, QString()).trimmed();
    // By default the program's name with "（备份目录）" in the home folder.
    if (setting.isEmpty())
        return QDir::homePath() + QStringLiteral("/Tabiro（备份目录）");
    // An absolute setting is used as it is, a relative one counts from the home folder: "Backups"
    // gives Backups in the home folder, whatever the working folder is.
    return QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(setting));
}

// Negative settings count as 0, which turns that rule off. Even with both at 0, BackupsToRemove
// keeps the newest backup.
BackupRetention BackupRetentionSetting()
{
    return {std::max(0, ReadInteger(kMain, kBackupKeepDailyKey, kDefaultBackupKeepDaily)),
            std::max(0, ReadInteger(kMain, kBackupKeepMonthlyKey, kDefaultBackupKeepMonthly))};
}

void SetBackupCopyHook(std::function<void(const QString&)> hook)
{
    QMutexLocker locker(&hookMutex);
    copyHook = std::move(hook);
}

QString BackupReasonText(BackupReason reason)
{
    switch (reason) {
    case BackupReason::Daily:
        return QStringLiteral("每日自动备份");
    case BackupReason::Manual:
        return QStringLiteral("立即备份");
    case BackupReason::BeforeInitialize:
        return QStringLiteral("一键初始化前");
    case BackupReason::BeforeEncrypt:
        return QStringLiteral("加密数据库前");
    case BackupReason::BeforeDecrypt:
        return QStringLiteral("解密数据库前");
    case BackupReason::BeforeRestore:
        return QStringLiteral("恢复备份前");
    }
    return {};
}

// The three values are stored one after the other, not as a unit, so a reader on another thread
// may briefly see a new stage with the previous counts.
void BackupProgress::report(Stage stage, qint64 done, qint64 total)
{
    m_stage.store(stage);
    m_done.store(done);
    m_total.store(total);
}

// The key is empty for a database without a password, and manifestText derives the Encrypted value
// from that.
BackupSource CurrentBackupSource()
{
    return {DatabasePath(), DataPath(kConfigFile), DataPath(QStringLiteral("Data/Template")),
            DataPath(QStringLiteral("Data/Grid")), DBPwdEmpty ? QString() : DatabaseKey()};
}

// Gathers paths, key, limits and time once, so that the folder name, the Created value and the
// copied files all follow from one set of values even if the settings change while the backup
// runs.
BackupJob CurrentBackupJob(BackupReason reason)
{
    BackupJob job;
    job.source = CurrentBackupSource();
    job.folder = BackupFolderPath();
    job.retention = BackupRetentionSetting();
    job.now = AppClock().now();
    job.reason = reason;
    return job;
}

bool VerifyBackupDatabase(const QString& path, const QString& key, qint64 expectedReceipts,
                          QString* error, qint64* receipts, const std::atomic_bool* cancel)
{
    // Starts as OK because the code is read below only after a failed open. The low byte is the
    // primary result, so extended codes of the same error compare equal too.
    int code = SQLITE_OK;
    sqlite3* db = OpenDatabaseFile(path, key, error, &code);
    if (!db) {
        *error =
            ((code & 0xff) == SQLITE_NOTADB ? QStringLiteral("it does not open with the key: %1")
                                            : QStringLiteral("it does not open: %1"))
                .arg(*error);
        return false;
    }
    // SQLite calls this about every 10,000 steps of its virtual machine, and a nonzero answer
    // aborts the running statement. A cancelled check therefore returns false like a damaged file,
    // and the caller must look at the flag to tell them apart.
    if (cancel) {
        sqlite3_progress_handler(
            db, 10000,
            [](void* flag) { return static_cast<const std::atomic_bool*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic_bool*>(cancel));
    }
    bool ok = false;
    [&] {
        sqlite3_stmt* stmt = nullptr;
        QStringList problems;
        int rc = sqlite3_prepare_v2(db, "pragma integrity_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            // At most five messages are kept for the error text, but the loop runs to the end,
            // because only SQLITE_DONE proves that the check was completed.
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                if (problems.size() < 5)
                    problems << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            *error = QStringLiteral("integrity_check failed: %1").arg(LastError(db));
            return;
        }
        // A sound database yields exactly one row, "ok". An empty result or further rows are a
        // failure too.
        if (problems != QStringList{QStringLiteral("ok")}) {
            *error = QStringLiteral("integrity_check: %1").arg(problems.join(QStringLiteral("; ")));
            return;
        }
        const qint64 count = scalar(db, "select count(*) from tb_ReceiptMain", error);
        if (count < 0)
            return;
        // Stored before the comparison, so the caller learns the real count even when it differs
        // from the expected one.
        if (receipts)
            *receipts = count;
        // A negative expectation means that no count is known. Otherwise 120 expected and 119
        // found is a failure, although the file itself is intact.
        if (expectedReceipts >= 0 && count != expectedReceipts) {
            *error = QStringLiteral("it holds %1 receipts instead of %2")
                         .arg(count)
                         .arg(expectedReceipts);
            return;
        }
        ok = true;
    }();
    sqlite3_close_v2(db);
    return ok;
}

QList<BackupEntry> ListBackups(const QString& folder)
{
    QList<BackupEntry> backups;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!backupNamePattern().match(name).hasMatch())
            continue;
        BackupEntry entry = readEntry(dir.absolutePath(), name);
        // A folder without its database file is of no use for a restore, and one without a valid
        // time could not be sorted or assigned to a day.
        if (QFileInfo(entry.database).isFile() && entry.created.isValid())
            backups << entry;
    }
    std::sort(backups.begin(), backups.end(), newerFirst);
    return backups;
}

// Only names are worked out here and nothing is deleted. With 2 daily and 2 monthly, and backups
// on May 3 (two), May 2, May 1, April 30 and April 29, both of May 3 and that of May 2 stay by day
// and April 30 stays by month, so May 1 and April 29 are returned.
QStringList BackupsToRemove(const QList<BackupEntry>& backups, const BackupRetention& retention)
{
    QList<BackupEntry> sorted = backups;
    std::sort(sorted.begin(), sorted.end(), newerFirst);
    QSet<QString> keep;
    // The newest backup stays under any limits, so retention can never empty the list.
    if (!sorted.isEmpty())
        keep.insert(sorted.first().name);
    QList<QDate> days;
    QList<int> months;
    for (const BackupEntry& backup : sorted) {
        const QDate day = backup.created.date();
        if (!days.contains(day))
            days << day;
        // Days are counted only where a backup exists, so a week without use does not age the
        // others out. All backups of a kept day stay.
        if (days.indexOf(day) < retention.daily)
            keep.insert(backup.name);
        // The list runs newest first, so the first backup seen of a month is its last.
        const int month = day.year() * 12 + day.month();
        // Year and month form one number: December 2024 is 24300 and January 2025 is 24301, so the
        // same month of two years never falls together.
        if (!months.contains(month)) {
            months << month;
            if (months.size() <= retention.monthly)
                keep.insert(backup.name);
        }
    }
    QStringList removed;
    for (const BackupEntry& backup : sorted) {
        if (!keep.contains(backup.name))
            removed << backup.name;
    }
    return removed;
}

// Any backup of that day counts, whatever its reason and whether or not it has been checked. An
// empty list makes a backup due.
bool DailyBackupDue(const QList<BackupEntry>& backups, const QDate& day)
{
    return std::none_of(backups.begin(), backups.end(),
                        [&day](const BackupEntry& backup) { return backup.created.date() == day; });
}

bool DailyBackupDue(const QString& folder, const QDate& day)
{
    return DailyBackupDue(ListBackups(folder), day);
}

namespace {

// The key a backup was made with: its database is plain, or the key is the one
// in the Config.ini saved beside it.
QString backupKey(const BackupEntry& backup)
{
    // Decided from the file itself, because the saved Config.ini may name a key even where the
    // database beside it is plain.
    if (DatabaseFileState(backup.database) == DbFileState::Plain)
        return {};
    return ReadString(kMain, kDbKeyName, kDefaultDbKey,
                      backup.folder + QStringLiteral("/Config.ini"));
}

// Removes what the retention does not keep of the checked backups, and returns
// their names. Called with the folder locked.
QStringList applyRetention(const QString& folder, const BackupRetention& retention,
                           const QStringList& keep)
{
    QList<BackupEntry> checked = ListBackups(folder);
    // Unchecked backups neither take up a place in the limits nor get removed;
    // VerifyPendingBackups has to judge them first.
    checked.removeIf([](const BackupEntry& backup) { return !backup.verified; });
    QStringList removed;
    for (const QString& old : BackupsToRemove(checked, retention)) {
        // A name in `keep` is only spared from removal. It still counted when the limits were
        // applied to the others.
        if (keep.contains(old))
            continue;
        removeFolder(folder + QLatin1Char('/') + old);
        removed << old;
    }
    SyncFolder(folder);
    return removed;
}

} // namespace

BackupResult MakeBackup(const BackupJob& job, BackupProgress* progress)
{
    // Lets the code below report without testing for null each time.
    BackupProgress unused;
    if (!progress)
        progress = &unused;
    BackupResult result;
    const QString folder = QDir::cleanPath(QDir(job.folder).absolutePath());
    progress->report(BackupProgress::Waiting);
    if (!ensureFolder(folder, &result.error))
        return result;
    // Held until the function returns, so clearing up, choosing the name, writing and retention
    // form one unit against other programs.
    const FolderLock lock(folder);
    if (!lock.locked()) {
        result.error = lock.error();
        return result;
    }
    // Possible only now, as the lock rules out that another backup is still writing into one of
    // these folders.
    removeLeftovers(folder);

    const QString name = freeName(folder, job.now);
    // Lies inside the backup folder, so the final rename stays on one file system. The leading dot
    // and the suffix keep it out of ListBackups.
    const QString temp = folder + QStringLiteral("/.") + name + QLatin1Char('.') + uniqueSuffix() +
                         QStringLiteral(".tmp");
    if (!makePrivateFolder(temp, &result.error))
        return result;
    const QString database = temp + QLatin1Char('/') + name + QStringLiteral(".dll");

    qint64 receipts = -1;
    bool ok = copyDatabase(job.source.database, job.source.key, database, &receipts, progress,
                           &result.error);
    if (ok) {
        progress->report(BackupProgress::CopyingFiles);
        // A missing Config.ini is no error and is simply left out of the backup, while missing
        // template or grid folders become empty ones.
        ok = (!QFileInfo(job.source.config).isFile() ||
              copyFile(job.source.config, temp + QStringLiteral("/Config.ini"), &result.error)) &&
             copyTree(job.source.templates, temp + QStringLiteral("/Template"), &result.error) &&
             copyTree(job.source.grids, temp + QStringLiteral("/Grid"), &result.error);
    }
    if (ok) {
        std::function<void(const QString&)> hook;
        {
            // The hook is copied under the mutex and called after its release, so a hook that
            // calls SetBackupCopyHook does not block itself.
            QMutexLocker locker(&hookMutex);
            hook = copyHook;
        }
        if (hook)
            hook(database);
    }
    if (ok && !job.verifyLater) {
        progress->report(BackupProgress::Verifying);
        QString problem;
        // Reads the finished copy back with the source's key and compares it with the count taken
        // during copying, so a truncated or unreadable copy never gets its final name.
        ok = VerifyBackupDatabase(database, job.source.key, receipts, &problem);
        if (!ok) {
            result.verificationFailed = true;
            result.error = QStringLiteral("the copy failed verification: %1").arg(problem);
        }
    }
    if (ok)
        ok = ReplaceFileAtomically(temp + QLatin1Char('/') + kManifestName,
                                   manifestText(job, name, receipts, !job.verifyLater),
                                   &result.error);
    if (ok) {
        // The entries of the folder must be durable before the rename, or a crash could leave a
        // backup under its final name with files missing.
        SyncFolder(temp);
        killPoint("backup-verified");
        ok = renameNew(temp, folder + QLatin1Char('/') + name, &result.error);
    }
    if (!ok) {
        // Nothing has the final name yet, so removing the temporary folder undoes the whole
        // attempt.
        QDir(temp).removeRecursively();
        return result;
    }
    SyncFolder(folder);
    result.ok = true;
    result.backup = readEntry(folder, name);
    // An unchecked backup must not push a sound one out: the retention waits
    // for the check.
    if (job.verifyLater) {
        // The backup is complete and listed, with Verified=0 in its manifest, until
        // VerifyPendingBackups passes or removes it.
        result.verificationPending = true;
        return result;
    }
    // The new backup is always among the kept names, so even a clock set back, which makes it look
    // old, cannot have it removed at once.
    result.removed = applyRetention(folder, job.retention, job.keep + QStringList{name});
    return result;
}

PendingVerification VerifyPendingBackups(const QString& folder, const BackupRetention& retention,
                                         const std::atomic_bool* cancel)
{
    PendingVerification result;
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    // A backup folder that does not exist yet has nothing to check, and the empty result carries
    // no error.
    if (!QFileInfo(absolute).isDir())
        return result;
    const FolderLock lock(absolute);
    if (!lock.locked()) {
        result.error = lock.error();
        return result;
    }
    QList<BackupEntry> backups = ListBackups(absolute);
    // The oldest waiting backup is checked first, so an early cancellation does not let it wait
    // behind newer ones again and again.
    std::reverse(backups.begin(), backups.end());
    for (const BackupEntry& backup : std::as_const(backups)) {
        if (backup.verified)
            continue;
        killPoint("backup-checking");
        if (cancel && cancel->load()) {
            result.cancelled = true;
            break;
        }
        QString problem;
        if (VerifyBackupDatabase(backup.database, backupKey(backup), backup.receipts, &problem,
                                 nullptr, cancel)) {
            const QString manifest = backup.folder + QLatin1Char('/') + kManifestName;
            // If this cannot be written the backup stays unchecked: it is kept, does not count for
            // retention and is examined again on the next call.
            if (WriteString(kManifestSection, QStringLiteral("Verified"), QStringLiteral("1"),
                            manifest))
                result.verified << backup.name;
            else
                result.error = QStringLiteral("cannot write %1").arg(manifest);
        } else if (cancel && cancel->load()) {
            // Must be tested before the removal below. A check aborted by the flag also returns
            // false, and a sound backup would otherwise be deleted as damaged.
            result.cancelled = true;
            break;
        } else if (!QFileInfo::exists(backup.database)) {
            continue; // removed meanwhile by hand: nothing left to judge
        } else {
            // A copy that fails the check is deleted, so that it cannot be chosen for a restore or
            // push out a sound one.
            removeFolder(backup.folder);
            result.failed << backup.name;
            result.problems << problem;
        }
    }
    SyncFolder(absolute);
    // After a cancellation the retention waits, since some backups have not been judged yet.
    if (!result.cancelled)
        result.removed = applyRetention(absolute, retention, {});
    return result;
}

RestoreJob CurrentRestoreJob(const BackupEntry& backup)
{
    RestoreJob job{backup, CurrentBackupJob(BackupReason::BeforeRestore)};
    // The backup about to be restored must outlive the retention of the one made first.
    job.safety.keep << backup.name;
    return job;
}

RestoreResult RestoreBackup(const RestoreJob& job, BackupProgress* progress)
{
    BackupProgress unused;
    if (!progress)
        progress = &unused;
    RestoreResult result;
    const BackupEntry& backup = job.backup;
    const BackupSource& live = job.safety.source;

    // The key the backup was made with is in the Config.ini saved beside it.
    progress->report(BackupProgress::CheckingBackup);
    const QString backupConfig = backup.folder + QStringLiteral("/Config.ini");
    QString problem;
    // Comes before anything is locked or written, so a damaged backup leaves the current data
    // untouched.
    if (!VerifyBackupDatabase(backup.database, backupKey(backup), backup.receipts, &problem)) {
        result.error = QStringLiteral("the backup %1 is not sound: %2").arg(backup.name, problem);
        return result;
    }

    // Held from before the backup of the current state until the new file is in
    // place: nothing another program saves meanwhile is left behind in the old one.
    sqlite3* lock = OpenDatabaseFile(live.database, live.key, &result.error);
    if (!lock)
        return result;
    // "immediate" reserves writing for this connection but still lets others read, so MakeBackup
    // can copy the same database below. An exclusive lock would shut it out.
    if (sqlite3_exec(lock, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) {
        result.error = LastError(lock);
        sqlite3_close_v2(lock);
        return result;
    }
    // Sets the handle to null, so a further call does nothing. Each way out after this point has
    // to call it, or the live database stays locked for writers.
    const auto unlock = [&lock] {
        if (!lock)
            return;
        sqlite3_exec(lock, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(lock);
        lock = nullptr;
    };

    // Saves the current state before anything is replaced. If that fails the restore ends here, so
    // no data is given up without a copy.
    result.safety = MakeBackup(job.safety, progress);
    if (!result.safety.ok) {
        unlock();
        result.error =
            QStringLiteral("the current data could not be backed up: %1").arg(result.safety.error);
        return result;
    }

    // Everything is staged beside the live files, then the staging folder is
    // renamed to its pending name: only a complete staging is ever pending.
    progress->report(BackupProgress::Restoring);
    // Staging lies beside the live database because each later step is a rename, which works only
    // within one file system.
    const QString dataFolder = QFileInfo(live.database).absolutePath();
    const QString staging =
        dataFolder + QStringLiteral("/.Restore.") + uniqueSuffix() + QStringLiteral(".tmp");
    const QString pending = dataFolder + QLatin1Char('/') + kPendingRestore;
    const QString stagedDatabase = staging + QStringLiteral("/new/Data.dll");
    const QString stagedConfig = staging + QStringLiteral("/new/Config.ini");
    bool ok = makePrivateFolder(staging, &result.error) &&
              makePrivateFolder(staging + QStringLiteral("/new"), &result.error) &&
              copyFile(backup.database, stagedDatabase, &result.error, progress,
                       BackupProgress::Restoring);
    if (ok)
        killPoint("restore-staging");
    if (ok) {
        // A backup without Config.ini gets an empty one, so the restored settings fall back to
        // their defaults and the carried keys below still have a file to go into.
        ok = QFileInfo(backupConfig).isFile()
                 ? copyFile(backupConfig, stagedConfig, &result.error)
                 : ReplaceFileAtomically(stagedConfig, QByteArray(), &result.error);
    }
    if (ok) {
        // Stands for "key not present" and cannot be mistaken for an empty setting. An absent key
        // is deleted from the staged file, so that the backup's old value does not come back.
        const QString missing = QStringLiteral("\x01");
        for (const QString& key : kCarriedKeys) {
            const QString value = ReadString(kMain, key, missing, live.config);
            if (value == missing)
                DeleteKey(kMain, key, stagedConfig);
            else if (!WriteString(kMain, key, value, stagedConfig))
                ok = false;
        }
        if (!ok)
            result.error = QStringLiteral("cannot write %1").arg(stagedConfig);
    }
    ok = ok &&
         copyTree(backup.folder + QStringLiteral("/Template"),
                  staging + QStringLiteral("/new/Template"), &result.error) &&
         copyTree(backup.folder + QStringLiteral("/Grid"), staging + QStringLiteral("/new/Grid"),
                  &result.error);
    if (ok) {
        SyncFolder(staging + QStringLiteral("/new"));
        SyncFolder(staging);
        // Refuses if a pending folder is still there, so an earlier unfinished restore is never
        // overwritten by this one.
        ok = renameNew(staging, pending, &result.error);
    }
    if (!ok) {
        unlock();
        // If the rename was the step that failed, the staging folder still has its old name, so
        // this covers every failure up to here.
        QDir(staging).removeRecursively();
        return result;
    }
    // The pending folder must be durable before the database is replaced. Otherwise a crash could
    // leave the new database without the settings that belong to it.
    SyncFolder(dataFolder);
    killPoint("restore-staged");

    // The point of no return: one rename puts the whole database in place.
    if (::chmod(QFile::encodeName(pending + QStringLiteral("/new/Data.dll")).constData(),
                ReplacementMode(live.database)) != 0 ||
        !renameOver(pending + QStringLiteral("/new/Data.dll"), live.database, &result.error)) {
        // renameOver fills in the error itself, so an empty text means that chmod failed. The mode
        // is set before the rename so that the database never appears under its live name with the
        // wrong one.
        if (result.error.isEmpty())
            result.error = QStringLiteral("cannot set the mode of the restored database: %1")
                               .arg(systemError());
        unlock();
        removeFolder(pending);
        return result;
    }
    SyncFolder(dataFolder);
    // The lock belongs to the replaced file, which this connection still had open. Programs that
    // open the database from now on get the restored one.
    unlock();
    result.databaseReplaced = true;
    killPoint("restore-database");

    // From here a failure no longer undoes the restore: databaseReplaced stays true, and the
    // pending folder remains for FinishInterruptedRestore to continue.
    result.ok = finishRestore(pending, live, &result.error);
    if (!result.ok)
        result.error =
            QStringLiteral("the database was restored, but not all settings: %1").arg(result.error);
    return result;
}

void FinishInterruptedRestore()
{
    // The key stays empty because finishRestore only moves files and never opens the database.
    const BackupSource live{DatabasePath(), DataPath(kConfigFile),
                            DataPath(QStringLiteral("Data/Template")),
                            DataPath(QStringLiteral("Data/Grid")), QString()};
    const QString dataFolder = QFileInfo(live.database).absolutePath();
    // The second form begins with two dots: removeFolder puts one in front of ".Restore.pending",
    // which has its own. The plain pending folder matches neither form and is judged below.
    static const QRegularExpression leftover(QStringLiteral(
        "^\\.(Restore\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp|"
        "\\.Restore\\.pending\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.del)"
        "$"));
    const QDir dir(dataFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (leftover.match(name).hasMatch())
            QDir(dir.filePath(name)).removeRecursively();
    }
    // Whether "new/Data.dll" is still in this folder shows how far the restore came, because
    // moving that file out is its decisive step.
    const QString pending = dataFolder + QLatin1Char('/') + kPendingRestore;
    if (!QFileInfo(pending).isDir())
        return;
    // Stopped before the database was replaced: nothing was, so nothing will be.
    if (QFileInfo::exists(pending + QStringLiteral("/new/Data.dll"))) {
        removeFolder(pending);
        return;
    }
    QString error;
    // Completes the parts still under "new/". If one cannot be moved the pending folder stays, and
    // the next call goes on from there.
    finishRestore(pending, live, &error);
}
