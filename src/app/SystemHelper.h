#pragma once

#include <QString>

// The backup folder: "Tabiro（备份目录）" in the user's home folder, or the one
// set in Config.ini (see BackupHelper).
QString BackupFolder();

// Opens the backup folder, or tells the user there is none yet.
void OpenBackupFolder();

// Empties the business data after three confirmations; super administrators only.
// Returns whether the data was reset.
bool InitializeSystem();

// Shows the login window; after a login, opens a new main window that is deleted
// when it is closed. False when the login window was closed without a login.
bool LoginAndOpenMainWindow();
