#pragma once

#include "core/app/observable.h"
#include "core/playback/audio_backend.h"
#include "core/playback/duration_probe_queue.h"
#include "core/playback/track_session.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tc {

class LKAppState;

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
// track's session plays when the app state says playback was started
// (PlaybackStarted); otherwise it waits for the user.
//
// A session whose card goes away while it plays keeps playing (a row that
// scrolls out of view); it stops when another track plays, when its track is
// no longer listed (retainTracks), or when another playlist is selected in
// the app state. If it plays to its end meanwhile, detachedTrackFinished
// names the track, since no card can report it.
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

    // Stops the track that plays, when it is not among `trackIds`, and
    // forgets every session without a view that is not among them.
    void retainTracks(const QStringList& trackIds);
    // Stops whatever plays or is paused and releases the decoder.
    void stopAll();

    TrackSession* find(const QString& trackId) const { return m_sessions.value(trackId); }
    TrackSession* pipelineHolder() const { return m_holder; }
    bool hasPipeline() const { return m_backend != nullptr; }
    qsizetype sessionCount() const { return m_sessions.size(); }
    const DurationProbeQueue& probes() const { return m_probes; }
    AudioPlatform& platform() const { return m_platform; }

signals:
    // A track that played on without a card reached its end (a real end,
    // past position 0); its session is forgotten.
    void detachedTrackFinished(const QString& trackId);

private:
    friend class TrackSession;

    void setAudio(TrackSession& session, const AudioSource& network, const AudioSource& local);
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
    DurationProbeQueue m_probes;
};

} // namespace tc
