#include "app_shell.h"

#include "app/my_app.h"
#include "core/app/app_config.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "graphics_warm_up.h"
#include "main/app_settings.h"
#include "mpris/desktop_media_controls.h"
#include "nav/app_state_notifier.h"
#include "player/pipeline_tuning.h"
#include "snackbar/snack_bar_controller.h"
#include "startup_phases.h"
#include "theme/bundled_fonts.h"
#include "theme/loomkit_theme.h"
#include "waveform/waveform_service.h"

#include <QDir>
#include <QLocale>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The window's QML file; the app's QML module lives in the resources at
// qrc:/Tunecrate.
const QUrl kMainQml(QStringLiteral("qrc:/Tunecrate/qml/Main.qml"));

// How long deferred start-up work waits at most for the first frame (a
// window that is never exposed shows none).
constexpr int kFirstFrameWaitMs = 1000;

// Runs `work` once on the GUI thread: after `window` has shown its first
// frame, or after kFirstFrameWaitMs, whichever comes first. Nothing runs if
// the window goes first.
void afterFirstFrame(QQuickWindow* window, std::function<void()> work) {
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto run = [pending] {
        if (const auto now = std::exchange(*pending, nullptr))
            now();
    };
    auto framed = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        window,
        &QQuickWindow::frameSwapped,
        window,
        [window, framed, run] { // on the render thread
            if (!framed->exchange(true))
                QMetaObject::invokeMethod(window, run, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QTimer::singleShot(kFirstFrameWaitMs, window, run);
}

} // namespace

tc::Result<std::unique_ptr<AppShell>> AppShell::start(const tc::AppPaths& paths,
                                                      AppShellOptions options) {
    std::unique_ptr<AppShell> shell(new AppShell());
    graphics_warm_up::start(); // main() has usually started it already

    // The configuration file first: a bad one stops start-up before any
    // service opens (a file meant to say "hosted" must not run embedded).
    auto config = tc::AppConfig::load(paths.configDir);
    if (!config)
        return config.error();
    startup_phases::end("config");

    auto backends = Backends::open(paths, options.backends);
    if (!backends)
        return backends.error();
    shell->m_backends = std::move(backends).value();
    startup_phases::end("backends");

    tc::TunecrateController::createAndRegister();

    // One language: English, for the toolkit's own texts and formats too.
    QLocale::setDefault(tc::ui::MyApp::instance().localizations().locale());
    tc::ui::loadBundledFonts();
    startup_phases::end("fonts");
    shell->m_preferences = std::make_shared<tc::PreferencesStore>(paths.preferencesFile());
    tc::ui::LoomkitTheme::instance().initialize(shell->m_preferences);
    tc::LKAppState::instance().initializePersistedState(shell->m_preferences);
    tc::ui::AppSettings::instance().setConfig(*config);
    tc::ui::WaveformService::instance().setCacheFolder(
        QDir(paths.dataDir).filePath(QStringLiteral("waveforms")));
    tc::ui::WaveformSources waveformSources = shell->m_backends->waveformSources();
    for (const QString& base : {config->storageDownloadPrefix, config->audioProxyBaseUrl}) {
        if (!base.isEmpty())
            waveformSources.remoteBases.append(QUrl(base));
    }
    tc::ui::WaveformService::instance().setSources(std::move(waveformSources));

    tc::ui::AppStateNotifier::instance().reset();
    tc::ui::MyApp::instance().start(shell->m_backends->auth(), options.splashMs);
    startup_phases::end("state");

    // The root view. Its QML types (imports, plugins, the compiled files)
    // load first, while the graphics driver may still be loading on its
    // worker (graphics_warm_up.h); the window, the first object, needs the
    // driver, so the objects are made once it is there.
    shell->m_engine = std::make_unique<QQmlApplicationEngine>();
    shell->m_engine->addImportPath(QStringLiteral("qrc:/"));
    shell->m_engine->setUiLanguage(tc::ui::MyApp::instance().languageCode());
    const QQmlComponent windowTypes(
        shell->m_engine.get(), kMainQml, QQmlComponent::PreferSynchronous);
    startup_phases::end("qml-types");
    graphics_warm_up::finish();
    startup_phases::end("graphics");
    shell->m_engine->load(kMainQml); // finds the types loaded
    if (shell->m_engine->rootObjects().isEmpty())
        return tc::Error{tc::ErrorCode::Internal, QStringLiteral("The window could not be loaded")};
    startup_phases::end("qml");

    // What the first frame does not need waits for it: gstreamer's start
    // (its plugin registry) and the identity service's dummy hash each take
    // a core, and the hash 64 MiB, for a while.
    // (The window goes before the shell, and the work with it.)
    afterFirstFrame(shell->window(), [self = shell.get()] {
        self->m_backgroundWorkStarted = true;
        self->m_backends->startBackgroundWork();
        tc::ui::preparePlayerPipelinesInBackground();
        // The media controls on the session bus: nothing to control before.
        self->m_mediaControls = std::make_unique<DesktopMediaControls>(self->window());
    });
    // A configuration that weakens security says so where the user looks.
    for (const QString& warning : shell->m_backends->startupWarnings())
        tc::ui::SnackBarController::instance().show(
            QStringLiteral("Warning: ") + warning, QVariant(), 15000, false);
    return shell;
}

AppShell::~AppShell() {
    m_mediaControls.reset();
    tc::ui::MyApp::instance().stop();
    // Views go before the services they use.
    m_engine.reset();
    tc::ui::WaveformService::instance().shutDown();
    m_backends.reset();
}

// Also null when the root object is not a QQuickWindow.
QQuickWindow* AppShell::window() const {
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
}
