/*
 * Connects sign-in events, the router, the splash timer and the theme for one shared object.
 * start() first undoes any earlier start, then creates the router, connects the user stream and
 * passes on a user who is already signed in. The theme mode itself lives in LoomkitTheme; the
 * methods here only set, save or restore it there and translate it to and from labels.
 */
#include "my_app.h"

#include "core/auth/firebase_auth_manager.h"
#include "kit/shared_singleton.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QQmlEngine>
#include <QTimer>

#include <array>

namespace tc::ui {

MyApp& MyApp::instance() {
    static MyApp app(nullptr);
    return app;
}

MyApp* MyApp::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

MyApp::MyApp(QObject* parent) : QObject(parent) {
    // Follows the theme itself, so the label is refreshed however the mode was changed.
    connect(&LoomkitTheme::instance(),
            &LoomkitTheme::themeModeChanged,
            this,
            &MyApp::themeModeLabelChanged);
}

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

    // The timer's callback is tied to this object: deleting it in stop() keeps a pending splash
    // timer from firing into a later start.
    m_timerContext = new QObject(this);
    QTimer::singleShot(splashMs, Qt::PreciseTimer, m_timerContext, [&notifier] {
        notifier.stopShowingSplashImage();
    });
}

void MyApp::stop() {
    // The receiver of these connections is the notifier, not this object, so they have to be kept
    // and cut one by one.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    delete m_timerContext;
    m_timerContext = nullptr;
}

void MyApp::setThemeMode(LoomkitTheme::ThemeMode mode) {
    auto& theme = LoomkitTheme::instance();
    theme.setThemeMode(mode);
    // Saving is the difference from setDarkModeSetting: without it restoreThemeMode would bring
    // back the earlier choice.
    theme.saveThemeMode(mode);
}

void MyApp::setDarkModeSetting(LoomkitTheme::ThemeMode mode) {
    LoomkitTheme::instance().setThemeMode(mode);
}

void MyApp::restoreThemeMode() {
    auto& theme = LoomkitTheme::instance();
    theme.setThemeMode(theme.storedThemeMode());
}

namespace {

// The order here is the order of the labels offered.
constexpr std::array kChoosableModes{
    LoomkitTheme::ThemeMode::Light, LoomkitTheme::ThemeMode::Dark, LoomkitTheme::ThemeMode::System};

QString labelOf(LoomkitTheme::ThemeMode mode) {
    switch (mode) {
    case LoomkitTheme::ThemeMode::Light:
        return QStringLiteral("Light");
    case LoomkitTheme::ThemeMode::Dark:
        return QStringLiteral("Dark");
    case LoomkitTheme::ThemeMode::System:
        break;
    }
    return QStringLiteral("System");
}

} // namespace

QStringList MyApp::themeModeLabels() {
    QStringList labels;
    for (const auto mode : kChoosableModes)
        labels << labelOf(mode);
    return labels;
}

QString MyApp::themeModeLabel() const {
    return labelOf(LoomkitTheme::instance().themeMode());
}

// Finds the mode by comparing against labelOf, so the labels shown and those understood cannot
// drift apart.
void MyApp::chooseThemeMode(const QString& label) {
    for (const auto mode : kChoosableModes) {
        if (labelOf(mode) == label) {
            if (mode != LoomkitTheme::instance().themeMode())
                setThemeMode(mode);
            return;
        }
    }
}

} // namespace tc::ui
