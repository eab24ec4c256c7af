#include "app_shell.h"

#include "app/my_app.h"
#include "core/app/app_config.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "main/app_settings.h"
#include "mpris/desktop_media_controls.h"
#include "nav/app_state_notifier.h"
#include "player/pipeline_tuning.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/bundled_fonts.h"
#include "theme/loomkit_theme.h"
#include "waveform/waveform_service.h"

#include <QDir>
#include <QLocale>
#include <QQuickWindow>

tc::Result<std::unique_ptr<AppShell>> AppShell::start(const tc::AppPaths& paths,
                                                      AppShellOptions options) {
    std::unique_ptr<AppShell> shell(new AppShell());

    // The configuration file first: a bad one stops start-up before any
    // service opens (a file meant to say "hosted" must not run embedded).
    auto config = tc::AppConfig::load(paths.configDir);
    if (!config)
        return config.error();
    auto backends = Backends::open(paths, options.backends);
    if (!backends)
        return backends.error();
    shell->m_backends = std::move(backends).value();

    tc::TunecrateController::createAndRegister();

    // One language: English, for the toolkit's own texts and formats too.
    QLocale::setDefault(tc::ui::MyApp::instance().localizations().locale());
    tc::ui::loadBundledFonts();
    shell->m_preferences = std::make_unique<tc::PreferencesStore>(paths.preferencesFile());
    tc::ui::LoomkitTheme::instance().initialize(*shell->m_preferences);
    tc::LKAppState::instance().initializePersistedState(*shell->m_preferences);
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

    shell->m_engine = std::make_unique<QQmlApplicationEngine>();
    // The app's QML module lives in the resources at qrc:/Tunecrate.
    shell->m_engine->addImportPath(QStringLiteral("qrc:/"));
    shell->m_engine->setUiLanguage(tc::ui::MyApp::instance().languageCode());
    shell->m_engine->load(QUrl(QStringLiteral("qrc:/Tunecrate/qml/Main.qml")));
    if (shell->m_engine->rootObjects().isEmpty())
        return tc::Error{tc::ErrorCode::Internal, QStringLiteral("The window could not be loaded")};
    tc::ui::preparePlayerPipelinesInBackground();
    shell->m_mediaControls = std::make_unique<DesktopMediaControls>(shell->window());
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

QQuickWindow* AppShell::window() const {
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
}
