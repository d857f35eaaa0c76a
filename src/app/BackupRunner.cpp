#include "app/BackupRunner.h"

#include "storage/DbConnection.h"
#include "storage/DialogHelper.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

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

BackupResult runBackup(BackupReason reason, const QString& title)
{
    const BackupJob job = CurrentBackupJob(reason);
    BackupResult result;
    RunWithProgress(title, [&](BackupProgress* progress) { result = MakeBackup(job, progress); });
    return result;
}

QString failureText(const BackupResult& result)
{
    return (result.verificationFailed ? QStringLiteral("写出的备份没有通过校验，已经删除。")
                                      : QStringLiteral("备份没有写成。")) +
           QStringLiteral("\r\r【详情】\r") + result.error;
}

} // namespace

void RunWithProgress(const QString& title, const std::function<void(BackupProgress*)>& work)
{
    BackupProgress progress;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&] { work(&progress); }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);

    QPointer<QProgressDialog> dialog;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dialog)
            showProgress(dialog, progress);
    });
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        dialog = new QProgressDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("dlgProgress"));
        dialog->setWindowTitle(title);
        dialog->setCancelButton(nullptr); // half a backup or restore helps nobody
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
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
    thread->wait();
    if (dialog) {
        // Input that waited meets the modal progress window and goes nowhere.
        QCoreApplication::processEvents();
        delete dialog;
    }
}

bool BackupNow()
{
    const BackupResult result = runBackup(BackupReason::Manual, QStringLiteral("立即备份"));
    if (result.ok)
        ShowDoneMessage(QStringLiteral("备份成功！\r\r备份文件：\r") + result.backup.database);
    else
        ShowErrorMessage(QStringLiteral("备份失败：") + failureText(result));
    return result.ok;
}

bool BackupBeforeChange(BackupReason reason)
{
    const BackupResult result = runBackup(reason, QStringLiteral("备份"));
    if (!result.ok)
        ShowErrorMessage(QStringLiteral("操作前的备份失败，为保护数据，操作没有进行：") +
                         failureText(result));
    return result.ok;
}

void BackupAtFirstLogin()
{
    if (!DailyBackupDue(BackupFolderPath(), BackupClockNow().date()))
        return;
    const BackupResult result = runBackup(BackupReason::Daily, QStringLiteral("每日自动备份"));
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
