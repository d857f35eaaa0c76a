#pragma once

// The program's sessions: the login window, then the main window until it is
// closed. A flow that replaces the data the open windows show (restoring a
// backup) ends the session instead: the main window and every window it owns go,
// and the login window shows again in the same process.

// Runs sessions until the login window is closed without a login or the main
// window is closed; answers the exit code.
int RunSession();

// Ends the current session: the logged-in user is forgotten, the main window
// closes with every window it owns and, once control is back in the event loop,
// the login window shows again. Closing it without a login ends the program.
void ReturnToLogin();

// True from ReturnToLogin() until the next session begins.
bool ReturnToLoginPending();
