#pragma once

#include <QRect>

class QScreen;
class QWidget;

// Where windows open: inside the available area of a screen, at the size and
// place the user last left them (Config.ini, section "Windows", one key per
// window), or else at their designed size, centred on their owner. Nothing a
// window holds can push it past the screen.

// `wanted` moved and, where it must be, shrunk so that it lies inside `available`.
QRect FitIntoArea(const QRect& wanted, const QRect& available);

// Before a window is shown for the first time.
void PlaceWindow(QWidget* window);
// Once a shown window's frame is known: frame moved, and shrunk where it must
// be, into the screen's available area.
void KeepFrameOnScreen(QWidget* window);
// When a window is hidden or closed: its size and place for the next time.
void RememberWindow(const QWidget* window);

// Places every named window of the program (dialogs, the preview, the
// designer) as PlaceWindow does when it is first shown, and remembers it when
// it is hidden. Installed once, by the login and the main window.
void InstallWindowPlacement();
