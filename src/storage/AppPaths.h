#pragma once

#include <QString>

// Where the program finds its files. The application folder is the executable's
// folder; the data home is the folder that holds Data/ (the application folder,
// or TABIRO_HOME when set, which is how tests give every case its own files).
// Both are returned with a trailing '/'.
QString AppFolder();
QString DataHome();

// DataHome() followed by a relative path such as "Data/Data.dll".
QString DataPath(const QString& relative);
