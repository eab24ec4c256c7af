/*
 * Puts the app's shared media session on the session bus and ties sleep inhibition to it. The
 * constructor does all the wiring: one bus connection and one MediaSession serve both the player
 * and the inhibitor, and the session's changed signal drives the inhibitor.
 */
#include "desktop_media_controls.h"

#include "mpris/media_controls.h"
#include "mpris_service.h"
#include "session_bus.h"
#include "sleep_inhibitor.h"
#include "window_activation.h"

#include <QCoreApplication>
#include <QWindow>

DesktopMediaControls::DesktopMediaControls(QWindow* window) : m_window(window) {
    const auto bus = desktopSessionBus();
    if (!bus)
        return;
    auto& controls = tc::ui::MediaControls::instance();
    controls.restart();
    tc::MediaSession& session = controls.session();
    m_mpris =
        std::make_unique<MprisService>(*bus,
                                       session,
                                       MprisService::Actions{[this] {
                                                                 if (m_window)
                                                                     bringWindowToFront(*m_window);
                                                             },
                                                             [] { QCoreApplication::quit(); }});
    m_inhibitor = std::make_unique<SleepInhibitor>(*bus);
    QObject::connect(&session, &tc::MediaSession::changed, m_inhibitor.get(), [this, &session] {
        m_inhibitor->setPlaying(session.status() == tc::MediaSession::Status::Playing);
    });
    // The signal tells of later changes only, so a session that is already playing needs this
    // first call.
    m_inhibitor->setPlaying(session.status() == tc::MediaSession::Status::Playing);
}

// Defined here because unique_ptr needs the complete types of MprisService and SleepInhibitor to
// delete them.
DesktopMediaControls::~DesktopMediaControls() = default;

QString DesktopMediaControls::busName() const {
    return m_mpris ? m_mpris->busName() : QString();
}
