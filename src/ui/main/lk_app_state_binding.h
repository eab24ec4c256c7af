#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The app-wide state (tc::LKAppState) as QML sees it: `LKAppState`.
//
// Views watch it through its properties, which all notify together, and only
// when a writer calls update(): a setter alone changes the value but rebuilds
// nothing, as the state's own rule says. `revision` counts the updates, for
// views that rebuild on any of them.
class LKAppStateBinding : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LKAppState)
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(
        QString currentSelectedPlaylistDocID READ currentSelectedPlaylistDocID NOTIFY changed)
    Q_PROPERTY(QString highlightedSetDocID READ highlightedSetDocID NOTIFY changed)
    Q_PROPERTY(QString highlightedPlaylistDocID READ highlightedPlaylistDocID NOTIFY changed)
    Q_PROPERTY(QString highlightedTrackDocID READ highlightedTrackDocID NOTIFY changed)
    Q_PROPERTY(bool playbackStarted READ playbackStarted NOTIFY changed)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)

public:
    static LKAppStateBinding& instance();
    static LKAppStateBinding* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit LKAppStateBinding(QObject* parent);

    int revision() const { return m_revision; }
    QString currentSelectedPlaylistDocID() const;
    QString highlightedSetDocID() const;
    QString highlightedPlaylistDocID() const;
    QString highlightedTrackDocID() const;
    bool playbackStarted() const;
    QString appVersion() const;

    // Notifies every watcher (LKAppState::update).
    Q_INVOKABLE void update();
    // Selects a playlist as the sidebar does: the id is persisted, playback
    // is marked not started, and every watcher is notified.
    Q_INVOKABLE void selectPlaylist(const QString& playlistDocId);
    // Sets the shown playlist alone (persisted at once, no notification), as
    // a search hit does: playback stays as it is. Call update() after.
    Q_INVOKABLE void setCurrentSelectedPlaylistDocID(const QString& playlistDocId);
    Q_INVOKABLE void setHighlightedSetDocID(const QString& id);
    Q_INVOKABLE void setHighlightedPlaylistDocID(const QString& id);
    Q_INVOKABLE void setHighlightedTrackDocID(const QString& id);
    Q_INVOKABLE void setHighlightedTrackPositionY(double y);
    // The highlighted row's position in window coordinates, read now (-1 =
    // unknown); it is measured by the row, not announced.
    Q_INVOKABLE double highlightedTrackPositionY() const;

signals:
    void changed();

private:
    int m_revision = 0;
};

} // namespace tc::ui
