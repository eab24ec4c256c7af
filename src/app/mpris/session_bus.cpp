#include "session_bus.h"

#include <QDBusError>
#include <QDir>
#include <QFileInfo>

#include <utility>

Q_LOGGING_CATEGORY(lcMpris, "tunecrate.mpris", QtInfoMsg)

namespace {

// Whether a session bus can be reached without starting one: libdbus would
// otherwise try to autolaunch a bus of its own for this process.
bool sessionBusAddressKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() &&
           QFileInfo(QDir(runtimeDir).filePath(QStringLiteral("bus"))).exists();
}

} // namespace

std::optional<QDBusConnection> desktopSessionBus() {
    static bool told = false;
    if (sessionBusAddressKnown()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            return bus;
        if (!std::exchange(told, true))
            qCDebug(lcMpris).noquote()
                << QStringLiteral("No session bus (%1): no media keys, desktop player widgets "
                                  "or sleep inhibition")
                       .arg(bus.lastError().message());
        return std::nullopt;
    }
    if (!std::exchange(told, true))
        qCDebug(lcMpris) << "No session bus: no media keys, desktop player widgets or sleep "
                            "inhibition";
    return std::nullopt;
}
