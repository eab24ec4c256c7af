#pragma once

#include "core/playback/media_session.h"
#include "data/live_document.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The app's MediaSession (`MediaControls` in QML), the one the desktop's
// media controls read and drive: it follows the app's playback engine
// (AudioPlayback, whenever one exists), the names of the selected playlist
// and of its set (read live), and the track list's keyboard focus, which the
// list sets (focusedTrackIndex).
class MediaControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The track list's focused row (the keyboard review's), -1 for none.
    Q_PROPERTY(int focusedTrackIndex READ focusedTrackIndex WRITE setFocusedTrackIndex NOTIFY
                   focusedTrackIndexChanged)

public:
    static MediaControls& instance();
    static MediaControls* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit MediaControls(QObject* parent);
    ~MediaControls() override;

    MediaSession& session() { return m_session; }

    int focusedTrackIndex() const { return m_focusedIndex; }
    // Reads the names again from the app's current store (a new shell runs:
    // the live reads of the last one are gone with its store).
    void restart();
    void setFocusedTrackIndex(int index);

signals:
    void focusedTrackIndexChanged();

private:
    void followEngine();
    void followSelection();
    void updateNames();

    MediaSession m_session;
    LiveDocument m_playlist;
    LiveDocument m_set;
    int m_focusedIndex = -1;
};

} // namespace tc::ui
