#pragma once

#include "core/playback/loop_status.h"
#include "core/playback/playback_engine.h"
#include "core/playback/track_session.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tc {

class LKAppState;

// Playback as the desktop's media controls see it (media keys, a panel's
// player widget, a headset's buttons), and what they may ask of it. It holds
// no playback of its own: it reads and drives a PlaybackEngine, as the track
// cards and the keyboard do, and says when what it shows changed.
//
// The current track is the one that holds the engine's pipeline: the track
// that plays, stands paused, or stopped at its end. Before anything played
// (or after playback was stopped for another playlist) there is none, and
// play() plays the focused track of the keyboard review (the track list sets
// it). Next and previous walk the engine's playlist (the list's order) as the
// autoplay modes do (see neighbourTrackIndex): while paused or stopped the
// new track is only cued, while playing it plays from its beginning.
//
// Times are in milliseconds.
class MediaSession : public QObject {
    Q_OBJECT

public:
    enum class Status { Stopped, Playing, Paused };

    struct Track {
        QString id; // the track's document id
        QString title;
        QString playlistName;
        QString setName;
        qint64 lengthMs = 0; // 0 while unknown

        friend bool operator==(const Track&, const Track&) = default;
    };

    explicit MediaSession(LKAppState& appState, QObject* parent = nullptr);
    ~MediaSession() override;

    // The engine to follow and drive; null (or one that is destroyed) leaves
    // nothing to show and every command without effect.
    void setEngine(PlaybackEngine* engine);
    PlaybackEngine* engine() const { return m_engine; }
    // The keyboard's focused row, as a position in the engine's playlist; -1
    // for none.
    void setFocusedTrackIndex(int index);
    // The names of the shown playlist and of its set (every listed track is
    // the shown playlist's).
    void setNames(const QString& playlistName, const QString& setName);

    std::optional<Track> currentTrack() const;
    Status status() const;
    // The current track's position; 0 without one.
    qint64 positionMs() const;
    LoopStatus loopStatus() const;
    double volume() const;
    // Whether play(), pause() and playPause() have something to act on: the
    // current track, else the focused one.
    bool canPlay() const;
    bool canPause() const { return canPlay(); }
    bool canSeek() const;
    bool canGoNext() const;
    bool canGoPrevious() const;

    // Resumes the current track, or starts the focused one; marks playback
    // as started (so autoplay goes on), as a card's button does.
    void play();
    void pause();
    void playPause();
    // Pauses and goes back to the current track's beginning; it stays the
    // current track, and play() starts it from there.
    void stop();
    void next();
    void previous();
    // Moves the current track's position by `offsetMs` (negative: back); a
    // target before the beginning is the beginning, one at or past the end
    // is next() where there is a next track and the track's end otherwise.
    void seekBy(qint64 offsetMs);
    // Moves the current track to `ms`. Ignored (false) when `trackId` is not
    // the current track's id (a stale request), and for a position before
    // the beginning or past the end.
    bool setPosition(const QString& trackId, qint64 ms);
    // Sets the autoplay mode that reads as `status` (persisted, and shown in
    // the settings drawer).
    void setLoopStatus(LoopStatus status);
    void setVolume(double volume);

signals:
    // Any of the values above may have changed, except the position moving
    // on as a track plays.
    void changed();
    // The current track's position jumped to `ms` (a seek from anywhere, a
    // restart, a stop).
    void seeked(qint64 ms);

private:
    TrackSession* current() const;
    int currentIndex() const;
    QString focusedTrackId() const;
    void step(int direction);
    void onHolderChanged();
    void onHolderStateChanged();
    void onSeeked(const QString& trackId, qint64 ms);

    LKAppState& m_appState;
    QPointer<PlaybackEngine> m_engine;
    QPointer<TrackSession> m_holder;
    QMetaObject::Connection m_holderConnection;
    int m_focusedIndex = -1;
    QString m_playlistName;
    QString m_setName;
    // stop() left the current track at its beginning; cleared once it plays
    // or is moved.
    bool m_stopped = false;
    bool m_stopping = false;
};

} // namespace tc
