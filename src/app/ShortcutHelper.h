#pragma once

#include <QString>

// The name of the application-menu entry an installed copy brings
// (share/applications/com.quvona.Tabiro.desktop), of its icon, and the
// window's desktop file name, so that docks match window, menu entry and
// launcher.
inline const QString DesktopFileId = QStringLiteral("com.quvona.Tabiro");

// Where the launcher goes: the user's desktop folder, "Tabiro V2018.desktop".
QString DesktopShortcutPath();

// The launcher's text for the running program: it starts this executable with
// the data folder it was started with (TABIRO_HOME, where set).
QString DesktopShortcutText();

// Writes the desktop launcher, unless the one there already says the same: a
// file rewritten at every start would lose what the desktop keeps about it (the
// user's permission to launch it, its place). Failures are silent: the launcher
// is a convenience.
void CreateDesktopShortcut();
