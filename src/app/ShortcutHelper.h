#pragma once

#include <QString>

// Where the launcher goes: the user's desktop folder, "Tabiro V2018.desktop".
QString DesktopShortcutPath();

// Writes the desktop launcher for the running executable, replacing any earlier
// one. Failures are silent: the launcher is a convenience.
void CreateDesktopShortcut();
