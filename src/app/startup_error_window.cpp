/*
 * Tells from the Qt platform name whether windows can be seen, and loads the start-up error window
 * from QML in the resources.
 */
#include "startup_error_window.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QVariantMap>

bool windowsAreSeen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::unique_ptr<QQmlApplicationEngine> showStartupError(const QString& message) {
    auto engine = std::make_unique<QQmlApplicationEngine>();
    // Must precede load(), which creates the root object with these properties.
    engine->setInitialProperties({{QStringLiteral("message"), message}});
    engine->load(QUrl(QStringLiteral("qrc:/tunecrate/startup/StartupErrorWindow.qml")));
    // load() returns nothing, so a failure shows only as an empty root list.
    if (engine->rootObjects().isEmpty())
        return nullptr;
    return engine;
}
