#pragma once

#include <QString>

#include <functional>

// Hands a folder, file or web address to the desktop's default action. The
// answer is ignored: a target that cannot be opened shows nothing. A machine
// without the desktop's launcher (xdg-open) gets a notice saying so.
void ShellOpen(const QString& Target);

// Starts the first calculator found on the machine; a notice when there is none.
void StartCalculator();

// Tests replace what the shell would do; an empty handler restores it.
using ShellHandler = std::function<void(const QString& target)>;
void SetShellHandler(ShellHandler handler);
