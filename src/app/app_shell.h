#pragma once

#include "backends.h"
#include "core/app/app_paths.h"
#include "core/app/preferences_store.h"
#include "core/values/error.h"

#include <QQmlApplicationEngine>

#include <memory>

class DesktopMediaControls;
class QQuickWindow;

struct AppShellOptions {
    BackendOptions backends;
    // How long the splash stays at least.
    int splashMs = 1000;
};

// The running app: the backends, the app-wide state restored from the
// preferences, the theme, and the window with its root view. The start-up
// order is fixed: the configuration file (a bad one stops here, naming the
// file and what is wrong), backends, the playback controller, the theme's
// preferences handle, the restore of the app state, then the root view and
// the window, and last the media controls on the session bus.
//
// The app makes one; UI tests make one per case on a data folder of their
// own (one at a time: the app-wide objects are process-wide).
class AppShell {
public:
    static tc::Result<std::unique_ptr<AppShell>> start(const tc::AppPaths& paths,
                                                       AppShellOptions options = {});
    ~AppShell();

    Backends& backends() { return *m_backends; }
    QQmlApplicationEngine& engine() { return *m_engine; }
    // The main window; null when the QML failed to load.
    QQuickWindow* window() const;

private:
    AppShell() = default;

    std::unique_ptr<Backends> m_backends;
    std::unique_ptr<tc::PreferencesStore> m_preferences;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<DesktopMediaControls> m_mediaControls;
};
