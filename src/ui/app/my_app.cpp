#include "my_app.h"

#include "core/auth/firebase_auth_manager.h"
#include "kit/shared_singleton.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QQmlEngine>
#include <QTimer>

namespace tc::ui {

MyApp& MyApp::instance() {
    static MyApp app(nullptr);
    return app;
}

MyApp* MyApp::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

MyApp::MyApp(QObject* parent) : QObject(parent) {}

void MyApp::start(FirebaseAuthManager& auth, int splashMs) {
    stop();
    auto& notifier = AppStateNotifier::instance();
    LKRouter::instance().createRouter(notifier);

    // Every user event reaches the notifier at once (a direct connection), so
    // a screen that signed in finds the user there when it navigates.
    m_connections << connect(
        &auth,
        &FirebaseAuthManager::tunecrateFirebaseUserStream,
        &notifier,
        [&notifier](const TunecrateFirebaseUser& user) { notifier.update(user); });
    // The manager keeps the signed-in user's document current for the whole
    // run; the token stream needs no listener of its own.
    if (const auto& user = auth.currentAuthUser())
        notifier.update(*user);

    m_timerContext = new QObject(this);
    QTimer::singleShot(splashMs, Qt::PreciseTimer, m_timerContext, [&notifier] {
        notifier.stopShowingSplashImage();
    });
}

void MyApp::stop() {
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    delete m_timerContext;
    m_timerContext = nullptr;
}

void MyApp::setThemeMode(LoomkitTheme::ThemeMode mode) {
    auto& theme = LoomkitTheme::instance();
    theme.setThemeMode(mode);
    theme.saveThemeMode(mode);
}

} // namespace tc::ui
