#pragma once

#include "core/auth/tunecrate_firebase_user.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// Tells the router when the signed-in user changes. One instance for the run
// (instance(); QML sees the same object as the singleton `AppStateNotifier`).
//
// update() stores every signed-in-user event; a change of user (a different
// uid, or none on either side) notifies the router, unless a screen called
// prepareAuthEvent() just before its own sign-in or sign-out: that suppresses
// exactly the next notification, so the screen navigates by itself.
class AppStateNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool showSplashImage READ showSplashImage NOTIFY stateChanged)
    Q_PROPERTY(QString redirectLocation READ redirectLocationText NOTIFY stateChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY stateChanged)
    Q_PROPERTY(QString userUid READ userUid NOTIFY stateChanged)

public:
    static AppStateNotifier& instance();
    static AppStateNotifier* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit AppStateNotifier(QObject* parent);

    const std::optional<TunecrateFirebaseUser>& user() const { return m_user; }
    bool showSplashImage() const { return m_showSplashImage; }
    const std::optional<QString>& redirectLocation() const { return m_redirectLocation; }
    bool notifyOnAuthChange() const { return m_notifyOnAuthChange; }

    bool loggedIn() const { return m_user && m_user->loggedIn(); }
    bool loading() const { return !m_user || m_showSplashImage; }
    bool shouldRedirect() const { return loggedIn() && m_redirectLocation.has_value(); }

    // Every event of the signed-in-user stream comes here.
    void update(const TunecrateFirebaseUser& user);
    // Stores `location` only when none is stored; returns the stored one.
    QString setRedirectLocationIfUnset(const QString& location);
    Q_INVOKABLE void clearRedirectLocation();
    Q_INVOKABLE void stopShowingSplashImage();
    void setNotifyOnAuthChange(bool notify) { m_notifyOnAuthChange = notify; }

    // Called by a screen right before its own sign-in or sign-out: with no
    // stored location the coming user change does not make the router
    // redirect (the screen goes on by itself); with one, the router's redirect
    // takes the user there.
    Q_INVOKABLE void prepareAuthEvent();

    // Back to the state of a fresh run (each start of the app shell).
    void reset();

signals:
    // The router re-runs its redirects.
    void notified();
    // Any field changed (for bindings).
    void stateChanged();

private:
    QString redirectLocationText() const { return m_redirectLocation.value_or(QString()); }
    QString userEmail() const;
    QString userUid() const;

    std::optional<TunecrateFirebaseUser> m_user;
    bool m_showSplashImage = true;
    std::optional<QString> m_redirectLocation;
    bool m_notifyOnAuthChange = true;
};

} // namespace tc::ui
