#include "app/demo_library_start.h"
#include "app_shell.h"
#include "command_line.h"
#include "core/app/app_paths.h"
#include "desktop_identity.h"
#include "graphics_warm_up.h"
#include "nav/app_state_notifier.h"
#include "single_instance.h"
#include "startup_error_window.h"
#include "startup_phases.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

namespace {

// For start-up measurements: with TUNECRATE_REPORT_FIRST_FRAME=1 the app
// writes to stderr, in milliseconds since main() began,
//   "first-frame <ms>"   when the window's first frame (the splash) is shown,
//   "signin-frame <ms>"  when the first frame after the splash is shown, if it
//                        is the sign-in screen ("main-frame <ms>" if a user
//                        is signed in),
//   "error-frame <ms>"   when the window that says why start-up stopped
//                        shows its first frame.
// Whether a frame is past the splash is read while it is synchronised (the
// GUI thread waits then), so a splash frame still in flight does not count.
void reportFramesIfAsked(QQuickWindow* window, const QElapsedTimer& sinceMain) {
    if (qEnvironmentVariable("TUNECRATE_REPORT_FIRST_FRAME") != QLatin1String("1"))
        return;
    struct Frames { // used on the render thread only
        const char* screen = nullptr;
        bool firstShown = false;
        bool screenShown = false;
    };
    auto frames = std::make_shared<Frames>();
    const auto& notifier = tc::ui::AppStateNotifier::instance();
    const auto print = [sinceMain](const char* what) {
        std::fprintf(stderr, "%s %lld\n", what, static_cast<long long>(sinceMain.elapsed()));
    };
    QObject::connect(
        window,
        &QQuickWindow::afterSynchronizing,
        window,
        [frames, &notifier] {
            if (!frames->screen && !notifier.loading())
                frames->screen = notifier.loggedIn() ? "main-frame" : "signin-frame";
        },
        Qt::DirectConnection);
    QObject::connect(
        window,
        &QQuickWindow::frameSwapped,
        window,
        [frames, print] {
            if (!std::exchange(frames->firstShown, true))
                print("first-frame");
            if (frames->screen && !std::exchange(frames->screenShown, true))
                print(frames->screen);
        },
        Qt::DirectConnection);
}

// Start-up stopped: the message on stderr and, where someone sees the
// screen (an app started from the desktop has no terminal), in a window
// with a Quit button; returns `status` once that window is closed.
int stopStartup(const QString& message, int status, const QElapsedTimer& sinceMain) {
    std::fprintf(stderr, "tunecrate: %s\n", qPrintable(message));
    if (!windowsAreSeen())
        return status;
    graphics_warm_up::finish(); // before a window is made
    const auto engine = showStartupError(message);
    if (!engine)
        return status;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    if (window && qEnvironmentVariable("TUNECRATE_REPORT_FIRST_FRAME") == QLatin1String("1")) {
        QObject::connect(
            window,
            &QQuickWindow::frameSwapped,
            window,
            [sinceMain, shown = std::make_shared<bool>(false)] {
                if (!std::exchange(*shown, true))
                    std::fprintf(
                        stderr, "error-frame %lld\n", static_cast<long long>(sinceMain.elapsed()));
            },
            Qt::DirectConnection);
    }
    QGuiApplication::exec();
    return status;
}

} // namespace

// The toolkit first, then the data folders, then the app shell (backends,
// app-wide state, theme, root view and window, in that order).
int main(int argc, char* argv[]) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    startup_phases::begin();
    if (const auto answered = answerInformationOptions(argc, argv))
        return *answered;
    QGuiApplication app(argc, argv);
    // The graphics driver loads while the services open (graphics_warm_up.h);
    // whatever way main() ends, the worker is done before the application goes.
    graphics_warm_up::start();
    const auto warmUpDone = qScopeGuard([] { graphics_warm_up::finish(); });
    QGuiApplication::setApplicationName(QStringLiteral("Tunecrate"));
    QGuiApplication::setOrganizationName(QStringLiteral("tunecrate"));
    applyDesktopIdentity();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    startup_phases::end("toolkit");

    const auto paths = tc::AppPaths::fromProcess();
    if (!paths)
        return stopStartup(paths.error().message, 2, sinceMain);
    if (const auto made = paths->ensureExists(); !made)
        return stopStartup(made.error().message, 1, sinceMain);
    // Only the folder's first process goes on; a later one shows the first's window.
    const auto instance = SingleInstance::claim(paths->dataDir);
    if (!instance)
        return stopStartup(instance.error().message, 1, sinceMain);
    if (!instance.value()) {
        std::fprintf(stderr,
                     "tunecrate: already running on %s; its window was brought to the front\n",
                     qPrintable(paths->dataDir));
        return 0;
    }
    qInfo().noquote() << "Data folder:" << paths->dataDir;
    startup_phases::end("folders");

    auto shell = AppShell::start(*paths);
    if (!shell)
        return stopStartup(shell.error().message, 1, sinceMain);
    if (QQuickWindow* window = shell.value()->window()) {
        instance.value()->setWindow(window);
        reportFramesIfAsked(window, sinceMain);
        startup_phases::endWindowPhases(window);
    }
    if (tc::ui::demoLibraryRequested(QCoreApplication::arguments()))
        tc::ui::loadDemoLibraryOnSignIn(&app); // README, "Demo library"
    return QGuiApplication::exec();
}
