#include "backends.h"
#include "core/app/app_paths.h"
#include "core/app/lk_app_state.h"
#include "core/app/preferences_store.h"
#include "core/app/service_locator.h"
#include "core/app/tunecrate_controller.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

// Start-up runs in a fixed order: the toolkit, the data folders and backends,
// the playback controller, the preferences and the app state they restore,
// then the root view.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tunecrate"));
    QGuiApplication::setOrganizationName(QStringLiteral("tunecrate"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    const auto paths = tc::AppPaths::fromProcess();
    if (!paths) {
        std::fprintf(stderr, "tunecrate: %s\n", qPrintable(paths.error().message));
        return 2;
    }
    if (const auto made = paths->ensureExists(); !made) {
        std::fprintf(stderr, "tunecrate: %s\n", qPrintable(made.error().message));
        return 1;
    }
    qInfo().noquote() << "Data folder:" << paths->dataDir;

    auto backends = Backends::openEmbedded(*paths);
    if (!backends) {
        std::fprintf(stderr, "tunecrate: %s\n", qPrintable(backends.error().message));
        return 1;
    }

    tc::TunecrateController::createAndRegister();

    tc::PreferencesStore preferences(paths->preferencesFile());
    tc::LKAppState::instance().initializePersistedState(preferences);

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine,
        &QQmlApplicationEngine::objectCreationFailed,
        &app,
        [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tunecrate/qml/Main.qml")));
    return QGuiApplication::exec();
}
