/*
 * Keeps the desktop from sleeping while audio plays, by asking the desktop portal and, if that
 * answers with an error, the screen saver service. setPlaying() records what is wanted in
 * m_wanted, and the calls are asynchronous, so each answer is checked against it when it arrives.
 * m_pending is the call still unanswered; m_via says which service granted the inhibition and so
 * how release() must undo it. When playback stops, the release waits for a delay that resumed
 * playback cancels.
 */
#include "sleep_inhibitor.h"

#include "session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kReason = QStringLiteral("Playing audio");
// A service that does not answer within this costs no more.
constexpr int kCallTimeoutMs = 3000;

} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)) {
    // Single-shot, so one stop in playback leads to one release.
    m_releaseDelay.setSingleShot(true);
    m_releaseDelay.setInterval(kReleaseDelayMs);
    connect(&m_releaseDelay, &QTimer::timeout, this, &SleepInhibitor::release);
}

SleepInhibitor::~SleepInhibitor() {
    m_wanted = false;
    m_releaseDelay.stop();
    if (m_pending) {
        // Its answer names what to release.
        m_pending->waitForFinished();
        QDBusPendingCallWatcher* pending = m_pending;
        if (m_via == Via::None && pending->isValid() && !pending->isError()) {
            // The reply's type tells which service was asked: the portal answers with an object
            // path, the screen saver with a number.
            if (pending->reply().signature() == QLatin1String("o")) {
                m_via = Via::Portal;
                m_portalRequest = QDBusPendingReply<QDBusObjectPath>(*pending).value();
            } else {
                m_via = Via::ScreenSaver;
                m_screenSaverCookie = QDBusPendingReply<uint>(*pending).value();
            }
        }
        delete pending;
        m_pending = nullptr;
    }
    if (m_via == Via::None)
        return;
    // Called directly, since the release delay cannot run out once this object is gone.
    release();
    // The release is queued on the connection; an answer from the bus itself
    // comes only after the bus has read it.
    m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus.Peer"),
                                              QStringLiteral("Ping")),
               QDBus::Block,
               kCallTimeoutMs);
}

void SleepInhibitor::setPlaying(bool playing) {
    // Recorded first, because the answer to a request may come after playback has stopped again.
    m_wanted = playing;
    if (playing) {
        // A short gap between two tracks ends here, with the inhibition still held.
        m_releaseDelay.stop();
        if (!inhibiting())
            inhibit();
    } else if (inhibiting() && !m_releaseDelay.isActive()) {
        // Started only when not yet running, so repeated reports that nothing plays do not push
        // the release back.
        m_releaseDelay.start();
    }
}

void SleepInhibitor::inhibit() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService,
                                       kPortalPath,
                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                       QStringLiteral("Inhibit"));
    // The counter goes up before use, giving each request its own token; the portal makes the
    // token part of the request object's path.
    const QVariantMap options{
        {QStringLiteral("reason"), kReason},
        {QStringLiteral("handle_token"), QStringLiteral("tunecrate%1").arg(++m_requests)}};
    call << QString() << kPortalFlags << options;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::onPortalAnswer);
}

void SleepInhibitor::inhibitThroughScreenSaver() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService,
                                       kScreenSaverPath,
                                       QStringLiteral("org.freedesktop.ScreenSaver"),
                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("Tunecrate") << kReason;
    // m_pending is set again for this second call, so release() goes on holding back until it is
    // answered.
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(
        m_pending, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::onScreenSaverAnswer);
}

void SleepInhibitor::onPortalAnswer(QDBusPendingCallWatcher* call) {
    // Deleted later because the watcher is still emitting finished, and the reply is read from it
    // below.
    call->deleteLater();
    // Cleared before the rest, as release() returns early while a call is pending.
    m_pending = nullptr;
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        qCDebug(lcMpris).noquote() << "No inhibition through the desktop portal ("
                                   << reply.error().message() << "); trying the screen saver";
        // Asked even if playback has stopped by now; onScreenSaverAnswer() then releases what was
        // granted.
        inhibitThroughScreenSaver();
        return;
    }
    m_via = Via::Portal;
    m_portalRequest = reply.value();
    if (!m_wanted)
        release(); // stopped meanwhile
}

void SleepInhibitor::onScreenSaverAnswer(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    m_pending = nullptr;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        qCDebug(lcMpris).noquote() << "No sleep inhibition (" << reply.error().message() << ")";
        // There is no further service to try. m_via stays None, so nothing is left to release.
        return;
    }
    m_via = Via::ScreenSaver;
    m_screenSaverCookie = reply.value();
    if (!m_wanted)
        release();
}

void SleepInhibitor::release() {
    if (m_pending)
        return; // released once the answer is in
    switch (m_via) {
    case Via::Portal:
        // The inhibition lasts as long as the portal's request object, so closing the path from
        // the answer ends it.
        m_bus.send(QDBusMessage::createMethodCall(kPortalService,
                                                  m_portalRequest.path(),
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close")));
        break;
    case Via::ScreenSaver: {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kScreenSaverService,
                                           kScreenSaverPath,
                                           QStringLiteral("org.freedesktop.ScreenSaver"),
                                           QStringLiteral("UnInhibit"));
        // The cookie from the Inhibit answer tells the service which inhibition to end.
        call << m_screenSaverCookie;
        m_bus.send(call);
        break;
    }
    // Reached, for example, when the delay runs out after an answer handler has already released.
    case Via::None:
        break;
    }
    // Cleared without waiting for the service, so a second release() sends nothing.
    m_via = Via::None;
}
