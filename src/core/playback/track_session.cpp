/*
 * Passes a card's playback calls on to the PlaybackEngine and reads the results back. Calls about
 * audio, position and play state hand over the session itself, whose private fields the engine may
 * write as a friend. Practice calls hand over only the track id, since those values are kept per
 * track and not in the session. No method here changes a field, so the engine must still exist
 * whenever one calls it.
 */
#include "core/playback/track_session.h"

#include "core/playback/playback_engine.h"
#include "core/util/playback/duration_text.h"
#include "core/util/playback/random_id.h"

namespace tc {

TrackSession::TrackSession(PlaybackEngine& engine, QString trackId, QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_trackId(std::move(trackId)),
      m_playerId(generateRandomAlphaNumericString()) {}

// True for a paused holder as well: having the pipeline is not the same as playing.
bool TrackSession::holdsPipeline() const {
    return m_engine.pipelineHolder() == this;
}

QString TrackSession::stateText() const {
    return playbackStateText(std::chrono::milliseconds(m_position),
                             std::chrono::milliseconds(m_duration));
}

void TrackSession::setAudio(const AudioSource& network, const AudioSource& local) {
    m_engine.setAudio(*this, network, local);
}

void TrackSession::switchAudio(const AudioSource& network, const AudioSource& local) {
    m_engine.switchAudio(*this, network, local);
}

void TrackSession::setStoredDuration(double seconds) {
    m_engine.setStoredDuration(*this, seconds);
}

void TrackSession::play() {
    m_engine.play(*this);
}

void TrackSession::pause() {
    m_engine.pause(*this);
}

void TrackSession::playOrPause() {
    m_engine.playOrPause(*this);
}

void TrackSession::seekTo(qint64 ms) {
    m_engine.seekTo(*this, ms);
}

double TrackSession::speed() const {
    return m_engine.speedOf(m_trackId);
}

void TrackSession::setSpeed(double speed) {
    m_engine.setSpeed(m_trackId, speed);
}

LoopRegion TrackSession::loop() const {
    return m_engine.loopOf(m_trackId);
}

bool TrackSession::setLoop(qint64 startMs, qint64 endMs) {
    // Bounds go on unchecked; equal or reversed ones, such as 500 and 500, make a region that
    // isEmpty() counts as no loop.
    return m_engine.setLoop(m_trackId, {startMs, endMs});
}

void TrackSession::clearLoop() {
    m_engine.setLoop(m_trackId, {});
}

std::optional<Loudness> TrackSession::loudness() const {
    return m_engine.loudnessOf(m_trackId);
}

double TrackSession::gainDb() const {
    return m_engine.gainDbOf(m_trackId);
}

} // namespace tc
