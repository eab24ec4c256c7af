#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <memory>

class QDBusPendingCallWatcher;

// Keeps the computer from sleeping and the screen from blanking while the
// app plays: an inhibition through the desktop portal
// (org.freedesktop.portal.Inhibit, flags suspend and idle), else through the
// screen saver (org.freedesktop.ScreenSaver.Inhibit) where there is no
// portal. Which one answers is found at each inhibition.
//
// setPlaying(true) takes it (once); setPlaying(false) releases it a moment
// later (kReleaseDelayMs), so the pause between a track and the next one
// that autoplay starts keeps it. Destroying the inhibitor (the app quits)
// releases it at once, and waits until the bus has the release.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    static constexpr int kReleaseDelayMs = 1000;
    // The portal's flags: suspend (4) and idle (8).
    static constexpr uint kPortalFlags = 4 | 8;

    explicit SleepInhibitor(QDBusConnection bus, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    void setPlaying(bool playing);
    // Whether an inhibition is held or being asked for.
    bool inhibiting() const { return m_via != Via::None || m_pending; }

private:
    enum class Via { None, Portal, ScreenSaver };

    void inhibit();
    void inhibitThroughScreenSaver();
    void onPortalAnswer(QDBusPendingCallWatcher* call);
    void onScreenSaverAnswer(QDBusPendingCallWatcher* call);
    void release();

    QDBusConnection m_bus;
    bool m_wanted = false;
    Via m_via = Via::None;
    QDBusObjectPath m_portalRequest;
    uint m_screenSaverCookie = 0;
    // The inhibition asked for and not answered yet.
    QDBusPendingCallWatcher* m_pending = nullptr;
    QTimer m_releaseDelay;
    quint64 m_requests = 0;
};
