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
// starts, and holds the theme mode in force: the user's choice, except on
// the account screens, which show in dark. QML reaches it as `MyApp`.
class MyApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)
    // The locale the view tree is localised for ("en": the app is English only).
    Q_PROPERTY(QString languageCode READ languageCode CONSTANT)
    Q_PROPERTY(QStringList themeModeLabels READ themeModeLabels CONSTANT)
    Q_PROPERTY(QString themeModeLabel READ themeModeLabel NOTIFY themeModeLabelChanged)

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

    // The user's choice: `mode` is in force at once and persisted under
    // "__theme_mode__", so it holds after a restart and after a sign-in.
    Q_INVOKABLE void setThemeMode(tc::ui::LoomkitTheme::ThemeMode mode);
    // What the sign-in screen calls when it opens (it switches to dark): the
    // account screens show in `mode`, which is not persisted, so that the
    // user's choice is not lost. The main screen puts the persisted choice
    // back in force (restoreThemeMode).
    Q_INVOKABLE void setDarkModeSetting(tc::ui::LoomkitTheme::ThemeMode mode);
    // The persisted choice in force again (System when none is stored).
    Q_INVOKABLE void restoreThemeMode();

    // The settings drawer's choice: "Light", "Dark" and "System", and the
    // one of the mode in force.
    static QStringList themeModeLabels();
    QString themeModeLabel() const;
    // A tap on one of the drawer's options: that mode is chosen
    // (setThemeMode). An unknown label, or the mode already in force,
    // changes nothing.
    Q_INVOKABLE void chooseThemeMode(const QString& label);

signals:
    void themeModeLabelChanged();

private:
    LKLocalizations m_localizations{QStringLiteral("en")};
    QList<QMetaObject::Connection> m_connections;
    QObject* m_timerContext = nullptr;
};

} // namespace tc::ui
