#pragma once

#include <QString>

#include <memory>

class QQmlApplicationEngine;

// Whether a window the app opens is seen by someone: false on the platforms
// that show nothing (offscreen, minimal), where a start-up error goes to
// stderr only.
bool windowsAreSeen();

// Opens the small window that says why the app cannot start: the message and
// a Quit button (Qt.quit(), which the engine passes to the application).
// Needs the application object; the window lives as long as the returned
// engine. Null when the window could not be made.
std::unique_ptr<QQmlApplicationEngine> showStartupError(const QString& message);
