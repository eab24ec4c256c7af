#pragma once

#include "core/app/observable.h"
#include "core/playback/audio_backend.h"
#include "core/playback/duration_probe_queue.h"
#include "core/playback/playback_error.h"
#include "core/playback/practice.h"
#include "core/playback/track_session.h"
#include "core/waveform/loudness.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tc {

class LKAppState;

// One track of the list that shows the cards, as the engine plays it when
// no card does: its audio and the length stored with it.
struct PlaylistEntry {
    AudioSource network; // its id is the track's document id
    AudioSource local;
    double storedDurationSeconds = 0;

    const QString& trackId() const { return network.id; }
    friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

// Plays one track at a time for every track card of the app.
//
// Each card holds the TrackSession of its track (acquire/release). There is
// one pipeline (AudioBackend), made on the first play and lent to the session
// that plays; when another session plays, the previous one gives it up and
// keeps only its position. So the cost of the cards does not grow with the
// number of tracks beyond their small sessions.
//
// One track at a time: a session that starts playing announces its track id
// in `currentlyPlayingTrackId`. On every new announcement the session that
// holds the pipeline pauses when the id is another track's, and the announced
// track plays from its beginning when the app state says playback was
// started (PlaybackStarted); otherwise it waits for the user. The announced
// track need not have a card: the playlist (setPlaylist, the tracks the list
// shows, in order) gives its audio, and its session is made for it.
//
// A session without a card plays on (a row that scrolled out of view, or a
// track autoplay started there); it stops when another track plays, when its
// track is no longer listed, or when another playlist is selected in the app
// state. A card that comes into view for it shows it playing.
//
// Practice settings are kept per track for the run, whether or not the track
// has a session: its speed, a loop, and its measured loudness, which sets
// its gain while the app state's MatchLoudness is on. The track that plays
// gets them on the pipeline when it takes it and whenever they change.
// Setting a loop that does not hold the play position moves playback to the
// loop's start.
//
// Everything runs on one thread, the platform's signals included.
class PlaybackEngine : public QObject {
    Q_OBJECT

public:
    PlaybackEngine(AudioPlatform& platform,
                   Observable<QString>& currentlyPlayingTrackId,
                   LKAppState& appState,
                   QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // The session of `trackId`, made on first use, counted as one more view
    // until release(). An empty id gives nullptr.
    TrackSession* acquire(const QString& trackId);
    // A view of `session` is gone. Without views, a session that does not
    // play is forgotten (its decoder released); one that plays goes on.
    void release(TrackSession* session);

    // The tracks the list shows, in its order. The track that plays stops
    // when it is not among them, and every session without a view that is
    // not among them is forgotten.
    void setPlaylist(QList<PlaylistEntry> entries);
    const QList<PlaylistEntry>& playlist() const { return m_playlist; }
    // The position of `trackId` in the playlist, or -1.
    int indexInPlaylist(const QString& trackId) const;
    // Plays `trackId` from its beginning, with or without a card, when
    // playback was started (as for an announcement of the track). Announces
    // it. False when it is neither shown nor listed.
    bool playFromBeginning(const QString& trackId);
    // Stops whatever plays or is paused and releases the decoder.
    void stopAll();
    // The session of a shown or listed track (made from the list when no
    // card holds one), to play or cue at once: a session made here that
    // neither plays nor holds the pipeline is not forgotten until the list
    // changes. nullptr for a track that is neither shown nor listed.
    TrackSession* sessionOf(const QString& trackId) { return sessionForPlaylistEntry(trackId); }
    // Makes `trackId` the track that holds the pipeline, paused at its
    // beginning (what plays next is chosen, playback stays paused). The one
    // that held it stops (keeping its position). False when the track is
    // neither shown nor listed, or has no audio to open.
    bool cue(const QString& trackId);

    // The output volume of every track, linear: 0 silent, 1 (the default)
    // full; clamped to that range.
    double volume() const { return m_volume; }
    void setVolume(double volume);

    TrackSession* find(const QString& trackId) const { return m_sessions.value(trackId); }
    TrackSession* pipelineHolder() const { return m_holder; }
    // The track that plays now, or "".
    const QString& playingTrack() const { return m_playingTrack; }
    bool hasPipeline() const { return m_backend != nullptr; }
    qsizetype sessionCount() const { return m_sessions.size(); }
    const DurationProbeQueue& probes() const { return m_probes; }
    AudioPlatform& platform() const { return m_platform; }

    // The speed of `trackId` (1 unless set); setSpeed() normalises it
    // (normalisedSpeed).
    double speedOf(const QString& trackId) const { return m_speeds.value(trackId, 1.0); }
    void setSpeed(const QString& trackId, double speed);
    // The loop of `trackId` (empty: none). A region shorter than
    // kShortestLoopMs, starting before 0 or past the track's known length is
    // refused (false); an empty one clears the loop. An end past the length
    // is taken as the end.
    LoopRegion loopOf(const QString& trackId) const { return m_loops.value(trackId); }
    bool setLoop(const QString& trackId, LoopRegion region);
    // The loudness the waveform analysis measured for `trackId` (none: not
    // known).
    std::optional<Loudness> loudnessOf(const QString& trackId) const;
    void setLoudness(const QString& trackId, std::optional<Loudness> loudness);
    // The gain `trackId` plays with now (matchedGainDb while MatchLoudness
    // is on and its loudness known, else 0).
    double gainDbOf(const QString& trackId) const;
    // The app state's MatchLoudness changed: the playing track's gain
    // follows at once.
    void loudnessMatchingChanged();

signals:
    // A track played to its end (a real end past position 0, or a seek past
    // its end while it played): once per play-through, with or without a
    // card. A card's session also says so itself (TrackSession::audioFinished).
    void trackFinished(const QString& trackId);
    // The track that was to play cannot (its source is broken, missing or
    // unreachable); its card shows why.
    void trackFailed(const QString& trackId, const tc::PlaybackError& error);
    // The track that plays now, "" when none does.
    void playingTrackChanged(const QString& trackId);
    // Another session (or none) holds the pipeline: pipelineHolder() is the
    // track that plays or stands paused.
    void pipelineHolderChanged();
    // The position of `trackId` jumped to `ms`: a seek (keys, markers, the
    // seek bar, a tap on the waveform), or a restart from the beginning of a
    // track that had moved on.
    void seeked(const QString& trackId, qint64 ms);
    // setPlaylist was given a list.
    void playlistChanged();
    void volumeChanged();

private:
    friend class TrackSession;

    void setAudio(TrackSession& session, const AudioSource& network, const AudioSource& local);
    void switchAudio(TrackSession& session, const AudioSource& network, const AudioSource& local);
    void setStoredDuration(TrackSession& session, double seconds);
    void play(TrackSession& session);
    void pause(TrackSession& session);
    void playOrPause(TrackSession& session);
    void seekTo(TrackSession& session, qint64 ms);

    AudioBackend& backend();
    void onAnnounced(const QString& trackId);
    void onSelectionMaybeChanged();
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void onPlaying(bool playing);
    void onEndOfMedia();
    void onFailed(const PlaybackError& error);
    void onProbed(const QString& trackId, qint64 ms);
    void onProbeFailed(const QString& trackId, const PlaybackError& error);

    // The holder gives the pipeline up (keeping its position); the decoder
    // is released unless `reopening`.
    void detachHolder(bool reopening);
    // A play-through of the holder ended at `lastMs`: reported once.
    void finishPlayThrough(TrackSession& holder, qint64 lastMs);
    void startFromBeginning(TrackSession& session);
    TrackSession* sessionForPlaylistEntry(const QString& trackId);
    void setPlayingTrack(const QString& trackId);
    void setHolder(TrackSession* session);
    // The holder's practice settings onto the pipeline.
    void applyPractice(TrackSession& holder);
    void practiceChanged(const QString& trackId);
    void reportDuration(TrackSession& session);
    void forgetIfUnused(TrackSession* session);
    void forget(TrackSession* session);

    AudioPlatform& m_platform;
    Observable<QString>& m_currentlyPlaying;
    Observable<QString>::SubscriptionId m_subscription = 0;
    LKAppState& m_appState;
    QString m_selectedPlaylist;

    std::unique_ptr<AudioBackend> m_backend;
    TrackSession* m_holder = nullptr;
    QHash<QString, TrackSession*> m_sessions;
    QList<PlaylistEntry> m_playlist;
    QString m_playingTrack;
    double m_volume = 1;
    DurationProbeQueue m_probes;

    QHash<QString, double> m_speeds;     // only speeds other than 1
    QHash<QString, LoopRegion> m_loops;  // only tracks with a loop
    QHash<QString, Loudness> m_loudness; // tracks whose loudness is known
};

} // namespace tc
