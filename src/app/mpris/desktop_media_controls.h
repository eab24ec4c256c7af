#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class MprisService;
class QWindow;
class SleepInhibitor;

namespace tc {
class MediaSession;
}

// The app on the desktop's session bus: its media player for media keys and
// the desktop's player widgets (MprisService), and no sleep while it plays
// (SleepInhibitor), both on the app's MediaControls. Without a session bus
// there is neither, and the app runs as before.
class DesktopMediaControls {
public:
    // `window` is what Raise brings forward.
    explicit DesktopMediaControls(QWindow* window);
    ~DesktopMediaControls();

    // The media player's name on the bus; "" when it has none.
    QString busName() const;

private:
    std::unique_ptr<MprisService> m_mpris;
    std::unique_ptr<SleepInhibitor> m_inhibitor;
    QPointer<QWindow> m_window;
};
