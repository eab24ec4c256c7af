/*
 * Plays many tracks through one shared audio backend. A TrackSession keeps the state of a track,
 * and m_holder is the session whose audio the backend has open; play() and cue() give it the
 * pipeline, detachHolder() takes it away, and backend signals are applied to the holder of that
 * moment. The observable track id works both ways: the engine sets it while a track plays, and an
 * id set elsewhere arrives in onAnnounced, which may start that track. Slots can call back into
 * the engine, so code that emits a signal checks the holder again before it goes on.
 */
#include "core/playback/playback_engine.h"

#include "core/app/lk_app_state.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {
// Warnings always; the debug lines (the end of each track) only when asked
// for: QT_LOGGING_RULES="tunecrate.playback.debug=true".
Q_LOGGING_CATEGORY(lcPlayback, "tunecrate.playback", QtInfoMsg)
} // namespace

PlaybackEngine::PlaybackEngine(AudioPlatform& platform,
                               Observable<QString>& currentlyPlayingTrackId,
                               LKAppState& appState,
                               QObject* parent)
    : QObject(parent),
      m_platform(platform),
      m_currentlyPlaying(currentlyPlayingTrackId),
      m_appState(appState),
      m_selectedPlaylist(appState.CurrentSelectedPlaylistDocID()),
      m_probes(platform) {
    m_subscription =
        m_currentlyPlaying.subscribe([this](const QString& trackId) { onAnnounced(trackId); });
    connect(&m_appState, &LKAppState::changed, this, &PlaybackEngine::onSelectionMaybeChanged);
    connect(&m_probes, &DurationProbeQueue::probed, this, &PlaybackEngine::onProbed);
    connect(&m_probes, &DurationProbeQueue::failed, this, &PlaybackEngine::onProbeFailed);
}

PlaybackEngine::~PlaybackEngine() {
    // The subscribed lambda captures this, so it must be cancelled before the engine is gone.
    m_currentlyPlaying.cancel(m_subscription);
    m_holder = nullptr; // (no signal from a destructor)
    // With no holder the backend handlers return at once, so anything the player emits while it is
    // destroyed changes nothing.
    m_backend.reset();
}

TrackSession* PlaybackEngine::acquire(const QString& trackId) {
    if (trackId.isEmpty())
        return nullptr;
    TrackSession* session = m_sessions.value(trackId);
    if (!session) {
        session = new TrackSession(*this, trackId, this);
        m_sessions.insert(trackId, session);
    }
    // Two cards showing the same track share one session with m_views at 2, so each acquire()
    // needs its own release() before the session can be forgotten.
    ++session->m_views;
    return session;
}

void PlaybackEngine::release(TrackSession* session) {
    // A session no longer registered under its id has been forgotten already, and a newer one may
    // have taken the id; the late release must not touch that one.
    if (!session || m_sessions.value(session->trackId()) != session)
        return;
    if (session->m_views > 0)
        --session->m_views;
    if (session->m_views == 0) {
        // The length is probed only for tracks on view. A playing holder survives this release,
        // because forgetIfUnused lets it play on.
        m_probes.remove(session->trackId());
        forgetIfUnused(session);
    }
}

void PlaybackEngine::setPlaylist(QList<PlaylistEntry> entries) {
    m_playlist = std::move(entries);
    QHash<QString, qsizetype> listed;
    for (qsizetype i = 0; i < m_playlist.size(); ++i)
        listed.insert(m_playlist[i].trackId(), i);
    if (m_holder && !listed.contains(m_holder->trackId()))
        detachHolder(false);
    // Iterates over a copy, because forgetIfUnused removes entries from m_sessions during the
    // loop.
    const QList<TrackSession*> sessions = m_sessions.values();
    for (TrackSession* session : sessions) {
        const auto it = listed.constFind(session->trackId());
        if (it == listed.constEnd()) {
            forgetIfUnused(session);
        } else if (session->m_views == 0) {
            // No card gives it new inputs (a new title, for instance).
            const PlaylistEntry& entry = m_playlist[*it];
            setAudio(*session, entry.network, entry.local);
        }
    }
    emit playlistChanged();
}

int PlaybackEngine::indexInPlaylist(const QString& trackId) const {
    for (qsizetype i = 0; i < m_playlist.size(); ++i) {
        if (m_playlist[i].trackId() == trackId)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns true when the track is known, not when it is heard: if playback was never marked as
// started, the track is only announced.
bool PlaybackEngine::playFromBeginning(const QString& trackId) {
    TrackSession* session = sessionForPlaylistEntry(trackId);
    if (!session)
        return false;
    if (m_currentlyPlaying.value() != trackId) {
        m_currentlyPlaying.set(trackId); // onAnnounced starts it
        return true;
    }
    // The id is announced already, so the session is started directly here. A track that is
    // playing is left alone and not restarted.
    if (m_appState.PlaybackStarted() && !session->m_playing)
        startFromBeginning(*session);
    return true;
}

TrackSession* PlaybackEngine::sessionForPlaylistEntry(const QString& trackId) {
    if (TrackSession* session = find(trackId))
        return session;
    const int index = indexInPlaylist(trackId);
    if (index < 0)
        return nullptr;
    // Its row is not built: the list's entry gives the audio, as a card would.
    const PlaylistEntry entry = m_playlist[index];
    auto* session = new TrackSession(*this, trackId, this);
    m_sessions.insert(trackId, session);
    // The new session has no views, so neither this call nor setAudio queues a probe, even when
    // the stored length is unknown.
    setStoredDuration(*session, entry.storedDurationSeconds);
    setAudio(*session, entry.network, entry.local);
    return session;
}

void PlaybackEngine::stopAll() {
    detachHolder(false);
}

bool PlaybackEngine::cue(const QString& trackId) {
    TrackSession* session = sessionForPlaylistEntry(trackId);
    if (!session || session->m_source.isEmpty())
        return false;
    // Taken before the fields are reset, so that seeked is emitted only when the position really
    // moves. A fresh track cued at 0 gives no jump.
    const bool jumps = session->m_position > 0 || session->m_atEnd;
    if (session == m_holder) {
        if (session->m_playing)
            pause(*session);
        backend().seek(0);
    } else {
        // Passing true leaves the old source open in the backend, since the open() below replaces
        // it anyway.
        detachHolder(true);
        m_probes.remove(trackId);
        setHolder(session);
        backend().open(session->m_source.url(), 0);
    }
    session->m_position = 0;
    session->m_atEnd = false;
    // An end reported before the next play() is then not counted as a finished play-through.
    session->m_finishArmed = false;
    emit session->changed();
    if (jumps)
        emit seeked(trackId, 0);
    return true;
}

void PlaybackEngine::setVolume(double volume) {
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    // No player is created just to set the volume; backend() hands m_volume to a new one.
    if (m_backend)
        m_backend->setVolume(volume);
    emit volumeChanged();
}

void PlaybackEngine::setAudio(TrackSession& session,
                              const AudioSource& network,
                              const AudioSource& local) {
    const AudioSource previous = session.m_networkInput;
    session.m_networkInput = network;
    // The first call picks between the local file and the network audio. Later calls keep that
    // choice and refresh the id and title, unless the network audio itself differs.
    if (!session.m_opened) {
        session.m_opened = true;
        session.m_source = chooseFirstSource(
            network, local, [this](const QString& path) { return m_platform.fileExists(path); });
        if (session.m_wantsProbe && session.m_views > 0)
            m_probes.enqueue(session.trackId(), session.m_source.url());
        emit session.changed();
        return;
    }
    session.m_source.id = network.id;
    session.m_source.title = network.title;
    // The previous input is what the new one is compared with, not m_source, which may be a local
    // file. A playing track is not interrupted.
    if (network.sameAudio(previous) || session.m_playing) {
        emit session.changed();
        return;
    }
    // Another audio: the network audio replaces what was open.
    if (&session == m_holder)
        detachHolder(false);
    // The session is still valid even if detachHolder just forgot it, because forget() leaves the
    // deletion to the event loop.
    session.m_source = network;
    session.m_position = 0;
    session.m_atEnd = false;
    session.m_finishArmed = false;
    session.m_errorText.clear();
    // A length measured from the old audio says nothing about the new one. A stored length stays.
    if (session.m_durationFromPlatform) {
        session.m_durationFromPlatform = false;
        session.m_duration = 0;
    }
    if (session.m_wantsProbe && session.m_views > 0)
        m_probes.enqueue(session.trackId(), session.m_source.url());
    emit session.changed();
}

// Unlike setAudio, this chooses the source afresh, local file included, and carries on playing in
// the new audio.
void PlaybackEngine::switchAudio(TrackSession& session,
                                 const AudioSource& network,
                                 const AudioSource& local) {
    if (!session.m_opened) {
        setAudio(session, network, local);
        return;
    }
    // Remembered first because detachHolder clears m_playing. It also decides whether the backend
    // is closed: when play() follows, its open() replaces the source.
    const bool wasPlaying = session.m_playing;
    // Lets go of the pipeline with the position it had reached.
    if (&session == m_holder)
        detachHolder(wasPlaying);
    session.m_networkInput = network;
    session.m_source = chooseFirstSource(
        network, local, [this](const QString& path) { return m_platform.fileExists(path); });
    session.m_atEnd = false;
    session.m_finishArmed = false;
    session.m_errorText.clear();
    if (session.m_durationFromPlatform) {
        session.m_durationFromPlatform = false;
        session.m_duration = 0;
    }
    if (wasPlaying) {
        play(session); // opens the new audio at the kept position
        return;
    }
    if (session.m_wantsProbe && session.m_views > 0)
        m_probes.enqueue(session.trackId(), session.m_source.url());
    emit session.changed();
}

void PlaybackEngine::setStoredDuration(TrackSession& session, double seconds) {
    // A stored length of one second or less counts as unknown and asks for a probe. 215.5 seconds
    // becomes 215500 ms, unless the platform has already measured the audio, which takes
    // precedence.
    if (seconds > 1) {
        session.m_wantsProbe = false;
        m_probes.remove(session.trackId());
        if (!session.m_durationFromPlatform) {
            session.m_duration = std::llround(seconds * 1000);
            emit session.changed();
        }
        return;
    }
    if (session.m_wantsProbe || session.m_durationFromPlatform)
        return;
    session.m_wantsProbe = true;
    // The holder needs no probe, since its open pipeline reports the length through onDuration.
    if (session.m_opened && session.m_views > 0 && &session != m_holder)
        m_probes.enqueue(session.trackId(), session.m_source.url());
}

void PlaybackEngine::play(TrackSession& session) {
    if (session.m_source.isEmpty()) {
        // Neither a file on this computer nor a URL to stream.
        const PlaybackError error{PlaybackFailure::FileNotFound, {}};
        session.m_errorText = error.text();
        emit session.changed();
        // The id is copied because the session may be forgotten before the failure is announced,
        // and trackFailed goes last so receivers find the state settled.
        const QString trackId = session.trackId();
        forgetIfUnused(&session);
        emit trackFailed(trackId, error);
        return;
    }
    session.m_errorText.clear();
    // Read before the flag is cleared below; it decides whether the jump from the end to 0 is
    // announced.
    const bool restarts = session.m_atEnd;
    if (&session != m_holder) {
        detachHolder(true);
        setHolder(&session);
        m_probes.remove(session.trackId());
        // A track at its end starts over, while one paused at 42000 ms is opened at 42000.
        if (session.m_atEnd) {
            session.m_atEnd = false;
            session.m_position = 0;
        }
        backend().open(session.m_source.url(), session.m_position);
        // The backend is shared and still has the previous track's speed, loop and gain, so this
        // track's own values are sent after the open.
        applyPractice(session);
    } else if (session.m_atEnd) {
        session.m_atEnd = false;
        session.m_position = 0;
        backend().seek(0);
    }
    // Arms one report of the track's end; finishPlayThrough disarms it, so one play gives at most
    // one trackFinished.
    session.m_finishArmed = true;
    emit session.changed();
    if (restarts)
        emit seeked(session.trackId(), 0);
    // A slot on changed or seeked may have given the pipeline to another track by now, and then
    // this call must not start it.
    if (m_holder == &session)
        backend().play();
}

void PlaybackEngine::startFromBeginning(TrackSession& session) {
    // For a track paused at 42000 ms the jump to 0 is made and announced here. A track at its end
    // is left to play(), which rewinds it and announces that itself, so the jump is told once.
    const bool jumps = session.m_position > 0 && !session.m_atEnd; // (play() tells an end's)
    if (!session.m_atEnd)
        session.m_position = 0;
    if (&session == m_holder && m_backend && !session.m_atEnd)
        m_backend->seek(0);
    if (jumps)
        emit seeked(session.trackId(), 0);
    play(session);
}

void PlaybackEngine::pause(TrackSession& session) {
    // m_playing is not touched here; it follows when the backend reports the change to onPlaying.
    if (&session == m_holder && m_backend)
        m_backend->pause();
}

void PlaybackEngine::playOrPause(TrackSession& session) {
    if (session.m_playing)
        pause(session);
    else
        play(session);
    // Even a pause counts: from now on onAnnounced may start tracks by itself.
    m_appState.setPlaybackStarted(true);
}

void PlaybackEngine::seekTo(TrackSession& session, qint64 ms) {
    if (ms < 0)
        return;
    // With a length of 180000 ms, a seek to 180000 or 200000 ends the track. With an unknown
    // length of 0 the test is skipped and the backend gets the position as it is.
    if (session.m_duration > 0 && ms >= session.m_duration) {
        // At or past the end: the track's end, now and once. The pipeline is
        // not sent there, so it reports no end of its own afterwards.
        if (&session == m_holder && session.m_playing) {
            // Let go rather than paused: a pause still under way in the
            // pipeline would stop the next track that plays in it.
            detachHolder(false);
            // The track was playing, so its end is still armed and this counts as a full
            // play-through that lets autoplay move on.
            finishPlayThrough(session, session.m_duration);
            return;
        }
        // Not playing: it stands at its end, and the next play starts over.
        session.m_position = session.m_duration;
        session.m_atEnd = true;
        session.m_finishArmed = false;
        emit session.changed();
        emit seeked(session.trackId(), session.m_duration);
        return;
    }
    session.m_atEnd = false;
    session.m_position = ms;
    // A track without the pipeline only remembers the position; play() opens its audio there.
    if (&session == m_holder)
        backend().seek(ms);
    emit session.changed();
    emit seeked(session.trackId(), ms);
}

AudioBackend& PlaybackEngine::backend() {
    if (!m_backend) {
        m_backend = m_platform.createPlayer();
        AudioBackend* b = m_backend.get();
        // The volume may have been set before any player existed, so it is applied before the
        // first source is opened.
        b->setVolume(m_volume);
        connect(b, &AudioBackend::positionChanged, this, &PlaybackEngine::onPosition);
        connect(b, &AudioBackend::durationChanged, this, &PlaybackEngine::onDuration);
        connect(b, &AudioBackend::playingChanged, this, &PlaybackEngine::onPlaying);
        connect(b, &AudioBackend::endOfMedia, this, &PlaybackEngine::onEndOfMedia);
        connect(b, &AudioBackend::failed, this, &PlaybackEngine::onFailed);
    }
    return *m_backend;
}

void PlaybackEngine::onAnnounced(const QString& trackId) {
    // The engine's own announcements arrive here too. They name a session that is playing already,
    // so starts is false and nothing is restarted.
    TrackSession* next = m_appState.PlaybackStarted() ? sessionForPlaylistEntry(trackId) : nullptr;
    const bool starts = next && !next->m_playing;
    if (m_holder && m_holder->trackId() != trackId) {
        if (m_holder->m_views == 0)
            detachHolder(false); // nothing shows it: stop and forget
        else if (m_holder->m_playing && !starts)
            pause(*m_holder); // (a track that starts takes the pipeline over instead:
                              // a pause still under way there would stop it)
    }
    // Announced by autoplay: the track plays from its beginning, not from
    // where it was paused earlier.
    if (starts)
        startFromBeginning(*next);
}

void PlaybackEngine::onSelectionMaybeChanged() {
    const QString selected = m_appState.CurrentSelectedPlaylistDocID();
    // LKAppState::changed also fires for other settings, so playback stops only when the selected
    // playlist really differs.
    if (selected == m_selectedPlaylist)
        return;
    m_selectedPlaylist = selected;
    stopAll();
}

void PlaybackEngine::onPosition(qint64 ms) {
    // Kept in a local because the slots called below may change m_holder; the last step compares
    // the two.
    TrackSession* holder = m_holder;
    if (!holder)
        return;
    holder->m_position = ms;
    emit holder->changed();
    // Position reports can arrive while paused, after a seek for instance, and those must not
    // announce the track as playing.
    if (holder->m_playing)
        m_currentlyPlaying.set(holder->trackId());
    if (m_holder == holder)
        reportDuration(*holder);
}

void PlaybackEngine::onDuration(qint64 ms) {
    TrackSession* holder = m_holder;
    if (!holder || ms <= 0)
        return;
    // From here on the measured length outranks a stored one, and a probe for the same track would
    // be wasted work.
    holder->m_duration = ms;
    holder->m_durationFromPlatform = true;
    holder->m_wantsProbe = false;
    m_probes.remove(holder->trackId());
    emit holder->changed();
    reportDuration(*holder);
}

void PlaybackEngine::onPlaying(bool playing) {
    TrackSession* holder = m_holder;
    // Repeated reports of the same state are dropped, so the signals below fire only on a real
    // change.
    if (!holder || holder->m_playing == playing)
        return;
    holder->m_playing = playing;
    emit holder->changed();
    setPlayingTrack(playing ? holder->trackId() : QString());
    // Checked again because a slot may have moved the pipeline on; announcing the old track then
    // would undo that choice.
    if (playing && m_holder == holder)
        m_currentlyPlaying.set(holder->trackId());
}

void PlaybackEngine::onEndOfMedia() {
    TrackSession* holder = m_holder;
    if (!holder)
        return;
    qCDebug(lcPlayback).noquote() << QStringLiteral("-----------------AUDIO FINISHED ") +
                                         holder->m_source.title;
    finishPlayThrough(*holder, m_backend->position());
}

void PlaybackEngine::finishPlayThrough(TrackSession& holder, qint64 lastMs) {
    // An end at 0 ms, or one not preceded by play(), still updates the session but is not reported
    // as finished.
    const bool report = holder.m_finishArmed && lastMs > 0;
    holder.m_finishArmed = false;
    holder.m_atEnd = true;
    holder.m_playing = false;
    holder.m_position = lastMs;
    emit holder.changed();
    setPlayingTrack(QString());
    if (!report)
        return;
    // Copied because detachHolder may forget the session. trackFinished is emitted last, so a
    // receiver that starts the next track finds this one fully settled.
    const QString trackId = holder.trackId();
    if (holder.m_views > 0)
        emit holder.audioFinished();
    else
        detachHolder(false); // no card shows it: forgotten
    emit trackFinished(trackId);
}

void PlaybackEngine::onFailed(const PlaybackError& error) {
    TrackSession* holder = m_holder;
    if (!holder)
        return;
    qCWarning(lcPlayback).noquote()
        << "Cannot play" << holder->m_source.url().toString() << ":" << error.detail;
    holder->m_errorText = error.text();
    // A failed play must not count later as a finished one.
    holder->m_finishArmed = false;
    const QString trackId = holder->trackId();
    // A pipeline that failed can stay broken for the next source (gstreamer
    // then fails good audio with an internal data stream error): it goes,
    // unused (it is inside its own signal), and the next play gets a new one.
    m_backend->disconnect(this);
    m_backend.release()->deleteLater();
    // With m_backend empty, this neither asks for a position nor opens an empty source. The
    // session keeps the last position it was told, and a later play() resumes there in a new
    // player.
    detachHolder(false);
    emit trackFailed(trackId, error);
}

void PlaybackEngine::onProbed(const QString& trackId, qint64 ms) {
    TrackSession* session = find(trackId);
    if (!session)
        return;
    session->m_wantsProbe = false;
    // A length reported by the open pipeline meanwhile is kept in preference to the probe's.
    if (ms <= 0 || session->m_durationFromPlatform)
        return;
    session->m_duration = ms;
    session->m_durationFromPlatform = true;
    emit session->changed();
    reportDuration(*session);
}

void PlaybackEngine::onProbeFailed(const QString& trackId, const PlaybackError& error) {
    TrackSession* session = find(trackId);
    if (!session)
        return;
    qCWarning(lcPlayback).noquote()
        << "Cannot read the length of" << session->m_source.url().toString() << ":" << error.detail;
    session->m_wantsProbe = false;
    session->m_errorText = error.text();
    emit session->changed();
}

// Takes the pipeline from its holder and keeps the position for a later play(). With reopening
// true the caller opens another source next; with false the backend is given an empty one, which
// stops it.
void PlaybackEngine::detachHolder(bool reopening) {
    TrackSession* holder = m_holder;
    if (!holder)
        return;
    // Cleared before anything else, so signals caused by the open() below find no holder, and
    // forgetIfUnused does not call back into this method.
    setHolder(nullptr);
    // A backend that still reports 0, perhaps because loading has not got that far, must not wipe
    // a kept position such as 42000. A track at its end keeps its end position.
    if (!holder->m_atEnd && m_backend && m_backend->position() > 0)
        holder->m_position = m_backend->position();
    holder->m_playing = false;
    if (!reopening && m_backend)
        m_backend->open(QUrl(), 0);
    emit holder->changed();
    setPlayingTrack(QString());
    forgetIfUnused(holder);
}

void PlaybackEngine::setSpeed(const QString& trackId, double speed) {
    // Compared after normalising, so a request that rounds to the speed in force causes no signal.
    const double normal = normalisedSpeed(speed);
    if (normal == speedOf(trackId))
        return;
    // Normal speed is stored as no entry, so the map holds just the tracks that differ from it.
    if (normal == 1.0)
        m_speeds.remove(trackId);
    else
        m_speeds.insert(trackId, normal);
    if (m_holder && m_holder->trackId() == trackId && m_backend)
        m_backend->setSpeed(normal);
    practiceChanged(trackId);
}

// Returns false for a region that cannot be used and leaves the earlier loop in place. An empty
// region clears the loop and succeeds even when there was none.
bool PlaybackEngine::setLoop(const QString& trackId, LoopRegion region) {
    TrackSession* session = find(trackId);
    const bool holds = session && session == m_holder && m_backend;
    if (region.isEmpty()) {
        if (!m_loops.remove(trackId))
            return true;
        if (holds)
            m_backend->setLoop(0, 0);
        practiceChanged(trackId);
        return true;
    }
    // Without a session or a known length this is 0, which skips the checks against the track's
    // end.
    const qint64 length = session ? session->m_duration : 0;
    if (region.startMs < 0 || (length > 0 && region.startMs >= length))
        return false;
    // In a 180000 ms track, a region from 170000 to 200000 becomes 170000 to 180000. The
    // shortest-length test comes after this, so it judges the clipped region.
    if (length > 0)
        region.endMs = std::min(region.endMs, length);
    if (region.endMs - region.startMs < kShortestLoopMs)
        return false;
    // Kept by track id, so the loop outlives the session and can be set before the track has one.
    m_loops.insert(trackId, region);
    if (holds)
        m_backend->setLoop(region.startMs, region.endMs);
    // Playback goes to the loop when it is not in it.
    if (session && (session->m_atEnd || !region.contains(session->m_position)))
        seekTo(*session, region.startMs);
    practiceChanged(trackId);
    return true;
}

std::optional<Loudness> PlaybackEngine::loudnessOf(const QString& trackId) const {
    const auto it = m_loudness.constFind(trackId);
    if (it == m_loudness.constEnd())
        return std::nullopt;
    return *it;
}

void PlaybackEngine::setLoudness(const QString& trackId, std::optional<Loudness> loudness) {
    if (loudnessOf(trackId) == loudness)
        return;
    if (loudness)
        m_loudness.insert(trackId, *loudness);
    else
        m_loudness.remove(trackId);
    // Goes through gainDbOf instead of using the new value directly, so the gain stays 0 while
    // matching is switched off.
    if (m_holder && m_holder->trackId() == trackId && m_backend)
        m_backend->setGainDb(gainDbOf(trackId));
    practiceChanged(trackId);
}

double PlaybackEngine::gainDbOf(const QString& trackId) const {
    // A gain of 0 dB leaves the level unchanged; it is also the answer for a track with no
    // measured loudness.
    if (!m_appState.MatchLoudness())
        return 0;
    const std::optional<Loudness> loudness = loudnessOf(trackId);
    return loudness ? matchedGainDb(*loudness) : 0;
}

void PlaybackEngine::loudnessMatchingChanged() {
    if (m_holder && m_backend)
        m_backend->setGainDb(gainDbOf(m_holder->trackId()));
    // The switch affects the gain of other tracks too, not just the holder's, so the sessions are
    // all told.
    for (TrackSession* session : std::as_const(m_sessions))
        emit session->changed();
}

void PlaybackEngine::applyPractice(TrackSession& holder) {
    AudioBackend& b = backend();
    b.setSpeed(speedOf(holder.trackId()));
    const LoopRegion loop = loopOf(holder.trackId());
    b.setLoop(loop.startMs, loop.endMs);
    b.setGainDb(gainDbOf(holder.trackId()));
}

void PlaybackEngine::practiceChanged(const QString& trackId) {
    if (TrackSession* session = find(trackId))
        emit session->changed();
}

void PlaybackEngine::setPlayingTrack(const QString& trackId) {
    // Several paths clear the playing track one after another, such as a finish followed by a
    // detach; the check keeps that to one signal.
    if (trackId == m_playingTrack)
        return;
    m_playingTrack = trackId;
    emit playingTrackChanged(trackId);
}

void PlaybackEngine::setHolder(TrackSession* session) {
    if (session == m_holder)
        return;
    // Assigned before the signal, so receivers that ask for the holder see the new one.
    m_holder = session;
    emit pipelineHolderChanged();
}

void PlaybackEngine::reportDuration(TrackSession& session) {
    if (session.m_duration > 0)
        emit session.durationReported(session.m_duration);
}

// Drops a session that nothing shows, unless it is playing. If it holds the pipeline while silent,
// detachHolder clears the holder and calls back here, and that second pass reaches forget().
void PlaybackEngine::forgetIfUnused(TrackSession* session) {
    if (session->m_views > 0)
        return;
    if (session == m_holder) {
        if (session->m_playing)
            return;          // plays on without a view
        detachHolder(false); // forgets it in turn
        return;
    }
    forget(session);
}

void PlaybackEngine::forget(TrackSession* session) {
    m_probes.remove(session->trackId());
    // Taken out of the map at once, so a new acquire() of the same id builds a fresh session
    // instead of returning one about to be deleted.
    m_sessions.remove(session->trackId());
    // It may be inside one of its own signals.
    session->deleteLater();
}

} // namespace tc
