#pragma once

#include "core/playback/media_session.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>

#include <functional>

class MprisPlayerAdaptor;

// The app's media player on the session bus, for media keys and the
// desktop's player widgets: the object /org/mpris/MediaPlayer2 with the root
// and player interfaces, under the name "org.mpris.MediaPlayer2.tunecrate"
// (".instance<pid>" appended when another process, on another data folder,
// has that one).
//
// Qt's D-Bus adaptors answer Get, GetAll and Set but announce nothing: this
// sends org.freedesktop.DBus.Properties.PropertiesChanged for every player
// property whose value differs from what was last announced (Position
// excepted, as the interface says), once per turn of the event loop after
// the session changed. Seeked goes out on every jump of the current track.
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> raise; // bring the window forward
        std::function<void()> quit;
    };

    MprisService(QDBusConnection bus,
                 tc::MediaSession& session,
                 Actions actions,
                 QObject* parent = nullptr);
    ~MprisService() override;

    // The name held on the bus; "" when none could be had.
    const QString& busName() const { return m_busName; }

private:
    void scheduleAnnouncement();
    void announceChanges();

    QDBusConnection m_bus;
    MprisPlayerAdaptor* m_player = nullptr;
    QString m_busName;
    QVariantMap m_announced;
    bool m_announcementPending = false;
};
