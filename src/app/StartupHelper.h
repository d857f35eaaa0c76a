#pragma once

#include <QString>
#include <QStringList>

// The program's command line has two options of its own; Qt takes its options
// (-platform, -style, ...) when the application object is created.

// What AnswerInformationOptions answers when the start goes on.
inline constexpr int kContinueStart = -1;

// The text of --help.
QString UsageText();

// The text of --version.
QString VersionLine();

// --help and --version are answered on standard output before the application
// object exists, so they work without a display: the exit code, or
// kContinueStart when neither was given.
int AnswerInformationOptions(int argc, char* argv[]);

// Whatever is left after Qt took its own options (the arguments without the
// program name) is refused with a message on standard error.
bool AcceptArguments(const QStringList& arguments);

// Prepares the data folder before the first window. A problem is shown to the
// user, and written to standard error for whoever started the program from a
// terminal; the start then ends.
bool PrepareDataFolder();
