#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

#include <functional>

// The root interface of the app's media player on the session bus
// (org.mpris.MediaPlayer2): its name, its desktop entry, raising its window
// and quitting. Attached to the object that MprisService registers.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // `raise` brings the window forward (as a second start does); `quit`
    // ends the app as closing its window does.
    MprisRootAdaptor(QObject* object, std::function<void()> raise, std::function<void()> quit);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    // The desktop entry's id, without ".desktop".
    QString desktopEntry() const;
    // None: the app plays the tracks of its playlists and opens no address
    // given on the bus (so OpenUri answers NotSupported).
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    std::function<void()> m_raise;
    std::function<void()> m_quit;
};
