/*
 * Turns requests from media controls into calls on a PlaybackEngine, and turns the engine's
 * signals into changed() and seeked(). Most answers are worked out from the engine's pipeline
 * holder at the time of the call, so they need no syncing. What is kept here is the focused row,
 * the two names and m_stopped, which tells a stopped track from a paused one. Playback commands
 * mostly drive the engine and let its signals report the result, but stop() and step() settle
 * m_stopped themselves once the engine calls have returned.
 */
#include "core/playback/media_session.h"

#include "core/app/lk_app_state.h"
#include "core/playback/playback_engine.h"
#include "core/playback/track_session.h"
#include "core/util/tracks/neighbour_track_index.h"

#include <algorithm>

namespace tc {

MediaSession::MediaSession(LKAppState& appState, QObject* parent)
    : QObject(parent),
      m_appState(appState) {
    // The autoplay mode feeds loopStatus() as well as canGoNext() and canGoPrevious(), so a change
    // of mode counts as a change here.
    connect(
        &m_appState, &LKAppState::currentPlaylistAutoplayModeChanged, this, &MediaSession::changed);
}

MediaSession::~MediaSession() = default;

void MediaSession::setEngine(PlaybackEngine* engine) {
    if (engine == m_engine)
        return;
    // Drops the old engine's connections, so it can no longer trigger changes here after another
    // engine has taken its place.
    if (m_engine)
        m_engine->disconnect(this);
    m_engine = engine;
    if (engine) {
        connect(
            engine, &PlaybackEngine::pipelineHolderChanged, this, &MediaSession::onHolderChanged);
        connect(engine, &PlaybackEngine::seeked, this, &MediaSession::onSeeked);
        connect(engine, &PlaybackEngine::playlistChanged, this, &MediaSession::changed);
        connect(engine, &PlaybackEngine::volumeChanged, this, &MediaSession::changed);
        // Gone without a word: nothing is left to show.
        connect(engine, &QObject::destroyed, this, [this] {
            m_stopped = false;
            // The QPointer already reads null while destroyed() is emitted, so current() finds
            // nothing here and the old holder is let go.
            onHolderChanged();
        });
    }
    onHolderChanged();
}

void MediaSession::setFocusedTrackIndex(int index) {
    if (index == m_focusedIndex)
        return;
    m_focusedIndex = index;
    emit changed();
}

void MediaSession::setNames(const QString& playlistName, const QString& setName) {
    if (playlistName == m_playlistName && setName == m_setName)
        return;
    m_playlistName = playlistName;
    m_setName = setName;
    emit changed();
}

TrackSession* MediaSession::current() const {
    return m_engine ? m_engine->pipelineHolder() : nullptr;
}

int MediaSession::currentIndex() const {
    const TrackSession* session = current();
    return session ? m_engine->indexInPlaylist(session->trackId()) : -1;
}

// The focused index is stored unchecked and tested here against the current list, because the
// playlist can shrink after the index was set. An empty result means there is nothing to start.
QString MediaSession::focusedTrackId() const {
    if (!m_engine || m_focusedIndex < 0 || m_focusedIndex >= m_engine->playlist().size())
        return {};
    return m_engine->playlist().at(m_focusedIndex).trackId();
}

std::optional<MediaSession::Track> MediaSession::currentTrack() const {
    const TrackSession* session = current();
    if (!session)
        return std::nullopt;
    return Track{session->trackId(),
                 session->networkAudio().title,
                 m_playlistName,
                 m_setName,
                 session->duration()};
}

MediaSession::Status MediaSession::status() const {
    const TrackSession* session = current();
    if (!session)
        return Status::Stopped;
    if (session->isPlaying())
        return Status::Playing;
    // Both a stop() and a track that ran out read as Stopped. A track halted at 42000 ms reads as
    // Paused unless m_stopped is set.
    return m_stopped || session->atEnd() ? Status::Stopped : Status::Paused;
}

qint64 MediaSession::positionMs() const {
    const TrackSession* session = current();
    return session ? session->position() : 0;
}

LoopStatus MediaSession::loopStatus() const {
    return loopStatusOf(m_appState.CurrentPlaylistAutoplayMode());
}

double MediaSession::volume() const {
    return m_engine ? m_engine->volume() : 1.0;
}

bool MediaSession::canPlay() const {
    return current() || !focusedTrackId().isEmpty();
}

bool MediaSession::canSeek() const {
    const TrackSession* session = current();
    // A duration of 0 means the length is unknown, which leaves no end to check a target against.
    return session && session->duration() > 0;
}

bool MediaSession::canGoNext() const {
    return m_engine && neighbourTrackIndex(currentIndex(),
                                           static_cast<int>(m_engine->playlist().size()),
                                           m_appState.CurrentPlaylistAutoplayMode(),
                                           +1) >= 0;
}

bool MediaSession::canGoPrevious() const {
    return m_engine && neighbourTrackIndex(currentIndex(),
                                           static_cast<int>(m_engine->playlist().size()),
                                           m_appState.CurrentPlaylistAutoplayMode(),
                                           -1) >= 0;
}

void MediaSession::play() {
    if (TrackSession* session = current()) {
        // playOrPause() toggles, so without this check a second play request would pause the
        // track.
        if (!session->isPlaying())
            session->playOrPause();
        return;
    }
    const QString focused = focusedTrackId();
    if (focused.isEmpty())
        return;
    if (TrackSession* session = m_engine->sessionOf(focused))
        session->playOrPause(); // as Space on its row
}

void MediaSession::pause() {
    TrackSession* session = current();
    if (session && session->isPlaying())
        session->pause();
}

void MediaSession::playPause() {
    const TrackSession* session = current();
    if (session && session->isPlaying())
        pause();
    else
        play();
}

void MediaSession::stop() {
    TrackSession* session = current();
    if (!session)
        return;
    // Tells onSeeked that the coming jump is stop()'s own, so it passes the position on without
    // clearing m_stopped.
    m_stopping = true;
    if (session->isPlaying())
        session->pause();
    session->seekTo(0);
    m_stopping = false;
    // Set only after the seek: the seek makes the session report a change, and
    // onHolderStateChanged clears the flag if the pause has not taken effect yet.
    if (!m_stopped) {
        m_stopped = true;
        emit changed();
    }
}

void MediaSession::next() {
    step(+1);
}

void MediaSession::previous() {
    step(-1);
}

void MediaSession::step(int direction) {
    const int from = currentIndex();
    if (from < 0)
        return;
    const int to = neighbourTrackIndex(from,
                                       static_cast<int>(m_engine->playlist().size()),
                                       m_appState.CurrentPlaylistAutoplayMode(),
                                       direction);
    if (to < 0)
        return;
    const QString trackId = m_engine->playlist().at(to).trackId();
    if (status() == Status::Playing) {
        // Must come first: playFromBeginning() may only announce the track, and the engine starts
        // an announced track only when playback is marked as started.
        m_appState.setPlaybackStarted(true);
        m_engine->playFromBeginning(trackId);
    } else {
        // Read before cue(), which passes through a moment without a holder in which
        // onHolderChanged clears m_stopped. A track that ran out counts as stopped too, so the
        // cued one then shows Stopped, not Paused.
        const bool stopped = status() == Status::Stopped;
        m_engine->cue(trackId);
        if (stopped != m_stopped) {
            m_stopped = stopped; // a stopped player stays stopped
            emit changed();
        }
    }
}

void MediaSession::seekBy(qint64 offsetMs) {
    TrackSession* session = current();
    if (!session || !canSeek())
        return;
    // From 5000 ms, an offset of -10000 gives -5000 and is raised to 0. In a 180000 ms track at
    // 175000, +10000 gives 185000, which is past the end and takes the branch below.
    const qint64 target = std::max<qint64>(0, session->position() + offsetMs);
    if (target < session->duration()) {
        session->seekTo(target);
        return;
    }
    if (canGoNext())
        next();
    else
        session->seekTo(session->duration()); // the track's end, as a key's seek there
}

bool MediaSession::setPosition(const QString& trackId, qint64 ms) {
    TrackSession* session = current();
    // A position equal to the duration is accepted and puts the track at its end. An unknown
    // length refuses each request through canSeek().
    if (!session || session->trackId() != trackId || ms < 0 || !canSeek() ||
        ms > session->duration())
        return false;
    session->seekTo(ms);
    return true;
}

void MediaSession::setLoopStatus(LoopStatus status) {
    m_appState.setCurrentPlaylistAutoplayMode(autoplayModeOf(status));
}

void MediaSession::setVolume(double volume) {
    if (m_engine)
        m_engine->setVolume(volume);
}

void MediaSession::onHolderChanged() {
    TrackSession* holder = current();
    if (holder != m_holder) {
        // Only the present holder may be listened to; otherwise a track that gave up the pipeline
        // would still report changes here.
        disconnect(m_holderConnection);
        m_holder = holder;
        if (holder)
            m_holderConnection =
                connect(holder, &TrackSession::changed, this, &MediaSession::onHolderStateChanged);
        if (!holder)
            m_stopped = false;
    }
    onHolderStateChanged();
}

void MediaSession::onHolderStateChanged() {
    // Playing ends the stopped state however it began, so a later pause reads as Paused.
    if (m_holder && m_holder->isPlaying())
        m_stopped = false;
    emit changed();
}

void MediaSession::onSeeked(const QString& trackId, qint64 ms) {
    const TrackSession* session = current();
    // The engine reports seeks of tracks that do not hold the pipeline as well; those do not move
    // what is shown here.
    if (!session || session->trackId() != trackId)
        return;
    if (!m_stopping && m_stopped) {
        m_stopped = false; // moved: it stands paused there
        emit changed();
    }
    emit seeked(ms);
}

} // namespace tc
