#pragma once

#include "core/util/lk_localizations.h"
#include "theme/loomkit_theme.h"

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tc {
class FirebaseAuthManager;
}

namespace tc::ui {

// The root of the view tree: it builds the router on the app-state notifier,
// feeds the notifier every signed-in-user event, keeps the signed-in user's
// document loaded for the whole run, ends the splash one second after it
// starts, and holds the theme mode in force. QML reaches it as `MyApp`.
class MyApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)
    // The locale the view tree is localised for ("en": the app is English only).
    Q_PROPERTY(QString languageCode READ languageCode CONSTANT)

public:
    static MyApp& instance();
    static MyApp* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit MyApp(QObject* parent);

    // Wires the streams of `auth` into the notifier, creates the router (at
    // "/") and starts the one-second splash timer. Runs once per run; tests
    // call stop() before starting again on other backends.
    void start(FirebaseAuthManager& auth, int splashMs = 1000);
    void stop();

    QString title() const { return QStringLiteral("Tunecrate"); }
    QStringList supportedLocales() const { return LKLocalizations::languages(); }
    QString languageCode() const { return m_localizations.languageCode(); }
    const LKLocalizations& localizations() const { return m_localizations; }

    // Makes `mode` the mode in force and persists it.
    Q_INVOKABLE void setThemeMode(tc::ui::LoomkitTheme::ThemeMode mode);
    // What a screen calls (the sign-in screen switches to dark when it opens).
    Q_INVOKABLE void setDarkModeSetting(tc::ui::LoomkitTheme::ThemeMode mode) {
        setThemeMode(mode);
    }

private:
    LKLocalizations m_localizations{QStringLiteral("en")};
    QList<QMetaObject::Connection> m_connections;
    QObject* m_timerContext = nullptr;
};

} // namespace tc::ui
