#pragma once

#include <QString>

// Where the program finds its files. All folders are returned with a trailing '/'.
//
// A portable copy (a program folder with Data/ beside the executable, as the
// build lays out, or a writable program folder without an installed layout)
// keeps its data in the program folder. An installed copy (the executable in a
// bin/ folder beside share/tabiro/, or in a folder the user may not write) keeps
// it in $XDG_DATA_HOME/Tabiro, filled at first start from the delivered files.
// TABIRO_HOME, when set, names the folder that holds Data/ in either case; tests
// give every case its own this way.

// The executable's folder.
QString AppFolder();

// True when the executable in `programFolder` is an installed copy.
bool IsInstalledLayout(const QString& programFolder);
bool IsInstalledCopy();

// The read-only files that come with the program (Help/, and for an installed
// copy the delivered Data/ with the database and the report templates): the
// program folder of a portable copy, share/tabiro/ of an installed one.
QString DeliveredFolder();

// Where an installed copy with its executable in `programFolder` finds them.
QString InstalledDeliveredFolder(const QString& programFolder);

// The folder that holds Data/: TABIRO_HOME, else the program folder of a
// portable copy, else $XDG_DATA_HOME/Tabiro.
QString DataHome();

// DataHome() followed by a relative path such as "Data/Data.dll".
QString DataPath(const QString& relative);

// Makes the data home usable before the first window opens. The data home of an
// installed copy (never one named by TABIRO_HOME) is created private at first
// start and gets the delivered database and templates it lacks. Then the Data
// folder and its database must exist and be readable and writable; otherwise
// the answer is false with a message for the user that names the folder or file
// and says what to do.
bool PrepareDataHome(QString* error);
