/*
 * Runs backups, restores and backup checks off the GUI thread. BackupNow(), BackupBeforeChange()
 * and BackupAtFirstLogin() go through runBackup(), which, like RunRestore(), hands its work to
 * RunWithProgress() and gets control back once the worker has ended. A backup whose check was put
 * off leads to StartBackupCheck(), whose thread lives on in the one static BackupCheck until the
 * next check replaces it or the program ends. Worker results travel through captured references or
 * a shared PendingVerification, and messages are shown on the GUI thread.
 */
#include "app/BackupRunner.h"

#include "storage/Clock.h"
#include "storage/DbConnection.h"
#include "ui/DialogHelper.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// A stage without a case here gives an empty label rather than an error.
QString stageText(BackupProgress::Stage stage)
{
    switch (stage) {
    case BackupProgress::Waiting:
        return QStringLiteral("正在等待另一份备份完成…");
    case BackupProgress::Copying:
        return QStringLiteral("正在备份数据库…");
    case BackupProgress::CopyingFiles:
        return QStringLiteral("正在备份设置、模板和表格布局…");
    case BackupProgress::Verifying:
        return QStringLiteral("正在校验备份…");
    case BackupProgress::CheckingBackup:
        return QStringLiteral("正在校验所选的备份…");
    case BackupProgress::Restoring:
        return QStringLiteral("正在恢复数据…");
    }
    return {};
}

// Maps the progress to thousandths, whatever the unit of total(): done 3 of 8 is 3 * 1000 / 8 =
// 375. Multiplying comes first because 3 / 8 in whole numbers would already be 0.
void showProgress(QProgressDialog* dialog, const BackupProgress& progress)
{
    dialog->setLabelText(stageText(progress.stage()));
    const qint64 total = progress.total();
    if (total <= 0) {
        dialog->setRange(0, 0); // busy: the step has no measure
        return;
    }
    dialog->setRange(0, 1000);
    dialog->setValue(int(progress.done() * 1000 / total));
}

// The backups a user waits for are named as soon as they are written; reading
// the whole copy again to check it takes many times longer than writing it.
BackupResult runBackup(BackupReason reason, const QString& title, bool checkLater = false)
{
    // `result` is filled on the worker thread and read here without a lock; that holds because
    // RunWithProgress() waits for the thread before it returns.
    BackupJob job = CurrentBackupJob(reason);
    job.verifyLater = checkLater;
    BackupResult result;
    RunWithProgress(title, [&](BackupProgress* progress) { result = MakeBackup(job, progress); });
    if (result.verificationPending)
        StartBackupCheck();
    return result;
}

// The one background check. `thread` stays set after the check has finished, so a non-null pointer
// means "started", not "running". `stop` is read by the worker while the GUI thread sets it, hence
// the atomic.
struct BackupCheck
{
    std::unique_ptr<QThread> thread;
    std::atomic_bool stop{false};
};

// Being static, the object outlives the worker, which keeps a pointer to `stop`.
BackupCheck& backupCheck()
{
    static BackupCheck check;
    return check;
}

// Silent when nothing failed. Otherwise it lists one path per failed name: a backup X is shown as
// X/X.dll under the backup folder.
void reportCheck(const PendingVerification& outcome)
{
    if (outcome.failed.isEmpty())
        return;
    QStringList files;
    for (const QString& name : outcome.failed)
        files << QDir::toNativeSeparators(BackupFolderPath() + QLatin1Char('/') + name + QLatin1Char('/') +
                                          name + QStringLiteral(".dll"));
    ShowErrorMessage(QStringLiteral("备份失败：写出的备份没有通过校验，已经删除。\r\r备份文件：\r") +
                     files.join(QStringLiteral("\r")) + QStringLiteral("\r\r【详情】\r") +
                     outcome.problems.join(QStringLiteral("\r")));
}

// At the end of the program: a check cut short leaves its backup unchecked,
// and the next one takes it up.
void stopBackupCheck()
{
    BackupCheck& check = backupCheck();
    if (!check.thread)
        return;
    // The flag goes up before the wait, otherwise the program's end would last as long as the
    // whole check. The wait has to come before reset(), since a QThread must not be destroyed
    // while it runs.
    check.stop = true;
    check.thread->wait();
    check.thread.reset();
}

QString failureText(const BackupResult& result)
{
    return (result.verificationFailed ? QStringLiteral("写出的备份没有通过校验，已经删除。")
                                      : QStringLiteral("备份没有写成。")) +
           QStringLiteral("\r\r【详情】\r") + result.error;
}

} // namespace

// Blocks the caller in a local event loop while `work` runs, so `work` may capture the caller's
// locals by reference. It must not touch widgets, as it runs off the GUI thread.
void RunWithProgress(const QString& title, const std::function<void(BackupProgress*)>& work)
{
    BackupProgress progress;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&] { work(&progress); }));
    // The signal comes from the worker and is queued to this thread, so work that ends before
    // loop.exec() is entered still ends the loop: the quit waits in the event queue.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);

    // The dialog belongs to the active window and may be deleted with it; the QPointer then turns
    // null and the tests below skip it.
    QPointer<QProgressDialog> dialog;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dialog)
            showProgress(dialog, progress);
    });
    // Work that ends within kProgressDelayMs never shows a window, as the loop ends before this
    // timer fires.
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        dialog = new QProgressDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("dlgProgress"));
        dialog->setWindowTitle(title);
        dialog->setCancelButton(nullptr); // half a backup or restore helps nobody
        dialog->setWindowModality(Qt::ApplicationModal);
        // One step reaching its maximum must not close or reset the window, because another stage
        // may follow.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // The delay timer has done the waiting already; QProgressDialog would otherwise add a
        // delay of its own.
        dialog->setMinimumDuration(0);
        dialog->setMinimumWidth(360);
        showProgress(dialog, progress);
        dialog->show();
        poll.start();
    });

    thread->start();
    delay.start(kProgressDelayMs);
    // Painting goes on; input waits, so nothing starts on the data meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished() is emitted shortly before the thread has really ended, so it still has to be
    // waited for before `thread` is destroyed.
    thread->wait();
    if (dialog) {
        // Input that waited meets the modal progress window and goes nowhere.
        QCoreApplication::processEvents();
        delete dialog;
    }
}

void StartBackupCheck()
{
    BackupCheck& check = backupCheck();
    if (check.thread) {
        // Its backups are checked already: the one just made waited for it.
        check.thread->wait();
        check.thread.reset();
    }
    // A static is initialised once, so the exit routine is registered a single time however many
    // checks are started.
    static const bool stopAtExit = [] {
        qAddPostRoutine(stopBackupCheck);
        return true;
    }();
    Q_UNUSED(stopAtExit);
    check.stop = false;
    // Folder and retention are read here and copied into the worker, so it does not go back to the
    // settings.
    const QString folder = BackupFolderPath();
    const BackupRetention retention = BackupRetentionSetting();
    // Shared by the worker, which fills it, and the report, which reads it after this function has
    // returned.
    auto outcome = std::make_shared<PendingVerification>();
    check.thread.reset(QThread::create([folder, retention, outcome, &check] {
        *outcome = VerifyPendingBackups(folder, retention, &check.stop);
    }));
    // With qApp as context the report runs on the GUI thread. The connection is made before
    // start(), so even a very short check is reported.
    QObject::connect(check.thread.get(), &QThread::finished, qApp,
                     [outcome] { reportCheck(*outcome); });
    check.thread->start(QThread::LowPriority);
}

void WaitForBackupCheck()
{
    BackupCheck& check = backupCheck();
    if (!check.thread)
        return;
    check.thread->wait();
    // The report is queued to this thread.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

bool BackupNow()
{
    const BackupResult result =
        runBackup(BackupReason::Manual, QStringLiteral("立即备份"), true);
    if (result.ok)
        ShowDoneMessage(QStringLiteral("备份成功！\r\r备份文件：\r") + result.backup.database);
    else
        ShowErrorMessage(QStringLiteral("备份失败：") + failureText(result));
    return result.ok;
}

// checkLater keeps its default of false, so the check is not put off until after the change it is
// meant to cover.
bool BackupBeforeChange(BackupReason reason)
{
    const BackupResult result = runBackup(reason, QStringLiteral("备份"));
    if (!result.ok)
        ShowErrorMessage(QStringLiteral("操作前的备份失败，为保护数据，操作没有进行：") +
                         failureText(result));
    return result.ok;
}

// When today's backup exists already, one unverified entry in the list is enough to start a check;
// otherwise a new backup is made, which starts its own check if one is pending.
void BackupAtFirstLogin()
{
    const QList<BackupEntry> backups = ListBackups(BackupFolderPath());
    if (!DailyBackupDue(backups, AppClock().today())) {
        // A check the last run did not finish.
        if (std::any_of(backups.begin(), backups.end(),
                        [](const BackupEntry& backup) { return !backup.verified; }))
            StartBackupCheck();
        return;
    }
    const BackupResult result =
        runBackup(BackupReason::Daily, QStringLiteral("每日自动备份"), true);
    if (!result.ok)
        ShowErrorMessage(QStringLiteral("今天的自动备份失败：") + failureText(result));
}

RestoreResult RunRestore(const BackupEntry& backup)
{
    const RestoreJob job = CurrentRestoreJob(backup);
    // No connection of this process may stay on the file that is replaced.
    CloseSharedConnection();
    RestoreResult result;
    RunWithProgress(QStringLiteral("恢复备份"),
                    [&](BackupProgress* progress) { result = RestoreBackup(job, progress); });
    return result;
}
