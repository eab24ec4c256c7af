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
// the window. Loading that is not a step of its own runs beside or after:
// the graphics driver loads on a worker from the start (graphics_warm_up.h)
// while the steps run and the window's QML types load; what the first frame
// does not need (gstreamer's start, the identity service's dummy password
// hash, the media controls on the session bus) waits until the window has
// shown it.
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
    // Whether the work that waits for the window's first frame has started.
    bool backgroundWorkStarted() const { return m_backgroundWorkStarted; }

private:
    AppShell() = default;

    std::unique_ptr<Backends> m_backends;
    std::shared_ptr<tc::PreferencesStore> m_preferences;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    bool m_backgroundWorkStarted = false;
    std::unique_ptr<DesktopMediaControls> m_mediaControls;
};
