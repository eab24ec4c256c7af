/*
 * Keeps the user, the splash flag and the remembered location that the router consults when it
 * decides on redirects. Changes are announced on two channels: stateChanged refreshes bindings,
 * while notified makes the router check its current location again. Fields are written before
 * either signal, so listeners read the new state.
 */
#include "app_state_notifier.h"

#include "kit/shared_singleton.h"

#include <QQmlEngine>

namespace tc::ui {

AppStateNotifier& AppStateNotifier::instance() {
    static AppStateNotifier notifier(nullptr);
    return notifier;
}

AppStateNotifier* AppStateNotifier::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

AppStateNotifier::AppStateNotifier(QObject* parent) : QObject(parent) {}

void AppStateNotifier::update(const TunecrateFirebaseUser& user) {
    const auto uidOf = [](const std::optional<TunecrateFirebaseUser>& u) -> std::optional<QString> {
        // A stored event without a user inside counts as signed out, the same as no event yet.
        if (!u || !u->user())
            return std::nullopt;
        return u->user()->uid;
    };
    const auto storedUid = uidOf(m_user);
    const auto newUid = uidOf(user);
    // Uid "a" followed by "a" doesn't count, "a" then "b" does, and so does none followed by none,
    // which lets a first signed-out event reach the router.
    const bool counts = !storedUid || !newUid || *storedUid != *newUid;
    m_user = user;
    const bool notify = m_notifyOnAuthChange && counts;
    // The suppression is used up by whichever event comes next, even one with an unchanged uid
    // that would not have notified anyway.
    m_notifyOnAuthChange = true;
    emit stateChanged();
    if (notify)
        emit notified();
}

QString AppStateNotifier::setRedirectLocationIfUnset(const QString& location) {
    if (!m_redirectLocation) {
        m_redirectLocation = location;
        emit stateChanged();
    }
    return *m_redirectLocation;
}

void AppStateNotifier::clearRedirectLocation() {
    if (!m_redirectLocation)
        return;
    m_redirectLocation.reset();
    emit stateChanged();
}

void AppStateNotifier::stopShowingSplashImage() {
    m_showSplashImage = false;
    emit stateChanged();
    emit notified();
}

void AppStateNotifier::prepareAuthEvent() {
    // With a location remembered the flag stays on, because the router's redirect is what takes
    // the user there.
    if (!m_redirectLocation)
        m_notifyOnAuthChange = false;
}

void AppStateNotifier::reset() {
    m_user.reset();
    m_showSplashImage = true;
    m_redirectLocation.reset();
    m_notifyOnAuthChange = true;
    // Without a user and with the splash flag set, loading() is true again. The router isn't
    // notified, so a reset alone doesn't navigate.
    emit stateChanged();
}

QString AppStateNotifier::userEmail() const {
    if (!m_user || !m_user->user())
        return {};
    return m_user->user()->email.value_or(QString());
}

QString AppStateNotifier::userUid() const {
    if (!m_user || !m_user->user())
        return {};
    return m_user->user()->uid;
}

} // namespace tc::ui
