#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>

#include <optional>

// The debug lines of the desktop's media controls and of the sleep
// inhibition (off unless asked for:
// QT_LOGGING_RULES="tunecrate.mpris.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcMpris)

// The user's session bus, where the desktop's media controls, its portal and
// its screen saver are; none when there is no session bus (then the app runs
// without them, and says so once in the debug log). A bus is never started
// for the app: without DBUS_SESSION_BUS_ADDRESS, only the user's bus socket
// in $XDG_RUNTIME_DIR counts.
std::optional<QDBusConnection> desktopSessionBus();
