#pragma once

#include "storage/BackupHelper.h"

#include <functional>

// Backups and restores as the windows run them: the work goes to a thread of its
// own with connections of its own, the windows keep painting, and a progress
// window shows what is being done once it has taken longer than this.
inline constexpr int kProgressDelayMs = 300;

// Runs `work` on a worker thread and returns when it is done. Clicks and keys
// given meanwhile are not acted on.
void RunWithProgress(const QString& title, const std::function<void(BackupProgress*)>& work);

// "立即备份": a backup now, then the done message naming its file, or the error.
// Its check follows in the background (see StartBackupCheck).
bool BackupNow();

// Before a change that replaces data (一键初始化, encrypting or decrypting the
// database): false, after telling the user, when no backup could be made; the
// change must then not go ahead.
bool BackupBeforeChange(BackupReason reason);

// The backup of the first login of each day; silent unless it fails.
void BackupAtFirstLogin();

// Restores `backup` (after backing up the current state); the caller tells the
// user and ends the session.
RestoreResult RunRestore(const BackupEntry& backup);

// Checks the backups of the backup folder that are still waiting for it on a
// thread of their own, with the program going on meanwhile, then applies the
// retention. A backup that fails is deleted and the user told. A check still
// running when the program ends is stopped; its backup is checked next time.
void StartBackupCheck();
// Waits until a check started before is done and its outcome reported.
void WaitForBackupCheck();
