#include "app_shell.h"
#include "core/app/app_paths.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

// The toolkit first, then the data folders, then the app shell (backends,
// app-wide state, theme, root view and window, in that order).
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

    auto shell = AppShell::start(*paths);
    if (!shell) {
        std::fprintf(stderr, "tunecrate: %s\n", qPrintable(shell.error().message));
        return 1;
    }
    return QGuiApplication::exec();
}
