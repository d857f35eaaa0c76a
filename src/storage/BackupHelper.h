#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Backups of the data folder: the database, Config.ini, the report templates and
// the grid layouts, one folder per backup in the backup folder:
//
//   Tabiro（备份目录）/Data-2026-12-14-0830/Data-2026-12-14-0830.dll
//                                          /Config.ini, Template/, Grid/
//                                          /Backup.ini  (when, why, how many receipts)
//
// A backup is written under a hidden temporary name, verified (opens with the
// key, passes integrity_check, holds as many receipts as the database had when
// it was copied) and only then renamed to its own name, so a name in the folder
// always means a complete, verified backup. Nothing here shows a message: results
// carry the reason, and the functions run on any thread as long as each call
// keeps to itself (they open connections of their own and never touch the
// process-wide one).

// Settings in Config.ini, section Main.
inline const QString kBackupFolderKey = QStringLiteral("BackupFolder");
inline const QString kBackupKeepDailyKey = QStringLiteral("BackupKeepDaily");
inline const QString kBackupKeepMonthlyKey = QStringLiteral("BackupKeepMonthly");
inline constexpr int kDefaultBackupKeepDaily = 14;
inline constexpr int kDefaultBackupKeepMonthly = 12;

// The backup folder: Main/BackupFolder when set (a relative path is taken from
// the home folder), else "Tabiro（备份目录）" in the home folder.
QString BackupFolderPath();

struct BackupRetention
{
    int daily = kDefaultBackupKeepDaily;     // backups of this many most recent days
    int monthly = kDefaultBackupKeepMonthly; // the last backup of this many most recent months
};
BackupRetention BackupRetentionSetting();

enum class BackupReason
{
    Daily,
    Manual,
    BeforeInitialize,
    BeforeEncrypt,
    BeforeDecrypt,
    BeforeRestore
};
// The words stored with a backup and shown in the restore window.
QString BackupReasonText(BackupReason reason);

// How far a backup or restore has got; written by the thread doing the work and
// read by the window showing it.
class BackupProgress
{
public:
    enum Stage
    {
        Waiting,        // for another backup of the same folder to finish
        Copying,        // the database; done/total in bytes
        CopyingFiles,   // Config.ini, templates, grid layouts
        Verifying,      // the written copy; no measure
        CheckingBackup, // the backup chosen for a restore; no measure
        Restoring       // putting the backup in place
    };
    void report(Stage stage, qint64 done = 0, qint64 total = 0);
    Stage stage() const { return Stage(m_stage.load()); }
    qint64 done() const { return m_done.load(); }
    qint64 total() const { return m_total.load(); }

private:
    std::atomic<int> m_stage{Waiting};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
};

// The files a backup copies and the key the database is encrypted with. Taken
// from the settings on the thread that starts the work.
struct BackupSource
{
    QString database;
    QString config;
    QString templates;
    QString grids;
    QString key; // used unless the file is plain
};
BackupSource CurrentBackupSource();

struct BackupJob
{
    BackupSource source;
    QString folder;
    BackupRetention retention;
    QDateTime now;
    BackupReason reason = BackupReason::Manual;
    QStringList keep; // names the retention must leave alone this time
    // Named as soon as it is written, and checked afterwards by
    // VerifyPendingBackups, which then applies the retention. For the backups a
    // user waits for; a backup that guards a change must be checked first.
    bool verifyLater = false;
};
// A job for the current data folder, the folder and retention from the settings
// and the clock's time.
BackupJob CurrentBackupJob(BackupReason reason);

// One backup in the backup folder.
struct BackupEntry
{
    QString name;     // "Data-2026-12-14-0830", also the name of its folder
    QString folder;   // absolute path of that folder
    QString database; // folder + "/" + name + ".dll"
    QDateTime created;
    QString reason;
    qint64 receipts = -1; // -1: not recorded
    qint64 size = 0;      // bytes of all its files
    bool verified = true; // false while its check is still to come
};

struct BackupResult
{
    bool ok = false;
    bool verificationFailed = false; // written but not sound: deleted again
    bool verificationPending = false; // named, its check still to come (verifyLater)
    BackupEntry backup;              // the new backup when ok
    QString error;
    QStringList removed; // names of older backups removed by retention
};

// Writes, verifies and names a backup, then applies the retention (both
// after the naming and left to VerifyPendingBackups for a verifyLater job). The database
// is copied page by page as it is on disk (so encrypted with its own key) while a
// read transaction keeps writers from changing it; other programs may go on
// reading, and their saves wait until the copy is done.
BackupResult MakeBackup(const BackupJob& job, BackupProgress* progress = nullptr);

// The checks every backup passes: opens with `key` (empty: plain), passes
// integrity_check, and holds `expectedReceipts` receipts (unless negative).
// Setting `cancel` stops the check, which then fails.
bool VerifyBackupDatabase(const QString& path, const QString& key, qint64 expectedReceipts,
                          QString* error, qint64* receipts = nullptr,
                          const std::atomic_bool* cancel = nullptr);

struct PendingVerification
{
    QStringList verified;
    QStringList failed;   // deleted again
    QStringList problems; // why, one for each of `failed`
    QStringList removed;  // by the retention applied afterwards
    bool cancelled = false;
    QString error; // the folder could not be locked
};
// Checks every backup in `folder` still waiting for its check, oldest first:
// a sound one is marked verified, an unsound one deleted. Then, unless stopped
// by `cancel`, applies the retention. Backups waiting for their check are never
// removed by a retention, nor counted by it.
PendingVerification VerifyPendingBackups(const QString& folder, const BackupRetention& retention,
                                         const std::atomic_bool* cancel = nullptr);

// The backups in `folder`, newest first. Only folders named like a backup and
// holding its database count; anything else in the folder is left alone.
QList<BackupEntry> ListBackups(const QString& folder);

// Which of `backups` the retention removes: everything except the backups of the
// `daily` most recent days that have backups and the last backup of each of the
// `monthly` most recent months that have backups. Never the newest one.
QStringList BackupsToRemove(const QList<BackupEntry>& backups, const BackupRetention& retention);

// True when `folder` holds no backup made on `day`.
bool DailyBackupDue(const QString& folder, const QDate& day);
// The same for the backups of a folder already listed.
bool DailyBackupDue(const QList<BackupEntry>& backups, const QDate& day);

struct RestoreJob
{
    BackupEntry backup; // the one to restore
    BackupJob safety;   // the backup of the current state made first
};
RestoreJob CurrentRestoreJob(const BackupEntry& backup);

struct RestoreResult
{
    bool ok = false;
    BackupResult safety;           // the backup of the state before the restore
    bool databaseReplaced = false; // true also when only the settings failed after it
    QString error;
};

// Checks the chosen backup, backs up the current state, then puts the backup's
// database, Config.ini (keeping the current backup settings), templates and grid
// layouts in place. The database is replaced by one rename while the write lock
// is held; a program killed before that leaves everything as it was, and one
// killed after it is completed by FinishInterruptedRestore() at the next start.
// No connection of this process may be open on the database meanwhile.
RestoreResult RestoreBackup(const RestoreJob& job, BackupProgress* progress = nullptr);

// At start, before the first connection: finishes a restore that was stopped
// after its database was in place, or drops one stopped before that.
void FinishInterruptedRestore();

// Test hook: called with the path of each freshly written database copy before
// it is verified.
void SetBackupCopyHook(std::function<void(const QString& path)> hook);
