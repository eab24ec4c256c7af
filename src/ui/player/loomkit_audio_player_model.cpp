/*
 * Connects one card's properties and commands to the TrackSession that the engine hands out for
 * its track id. attach() runs once the component is complete and acquires a session only for a
 * non-empty id. Without a session the setters just store, the getters give defaults such as 0 or a
 * speed of 1, and the commands do nothing. applyInputs() sends the stored inputs to the session,
 * whose signals are passed on as this object's own. detach() releases what attach() acquired, on a
 * change of id and on destruction.
 */
#include "loomkit_audio_player_model.h"

#include "audio_playback.h"
#include "core/playback/playback_engine.h"
#include "core/playback/practice.h"
#include "core/playback/track_session.h"
#include "core/util/playback/duration_text.h"

#include <algorithm>
#include <cmath>

namespace tc::ui {

LoomkitAudioPlayerModel::LoomkitAudioPlayerModel(QObject* parent) : QObject(parent) {}

LoomkitAudioPlayerModel::~LoomkitAudioPlayerModel() {
    detach();
}

void LoomkitAudioPlayerModel::setTrackId(const QString& id) {
    if (id == m_trackId)
        return;
    m_trackId = id;
    if (m_complete) {
        // The old session has to be released first, since attach() overwrites m_session. For an
        // empty id attach() returns early and the card is left without a session.
        detach();
        attach();
    }
    emit inputsChanged();
    // attach() emits nothing for an empty id, so the return to the default values is announced
    // here.
    emit stateChanged();
}

void LoomkitAudioPlayerModel::setNetworkUrl(const QString& url) {
    if (url == m_networkUrl)
        return;
    m_networkUrl = url;
    applyInputs();
    emit inputsChanged();
}

void LoomkitAudioPlayerModel::setLocalFilePath(const QString& path) {
    if (path == m_localFilePath)
        return;
    m_localFilePath = path;
    applyInputs();
    emit inputsChanged();
}

void LoomkitAudioPlayerModel::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    applyInputs();
    emit inputsChanged();
}

void LoomkitAudioPlayerModel::setStoredDurationSeconds(double seconds) {
    if (seconds == m_storedDurationSeconds)
        return;
    m_storedDurationSeconds = seconds;
    applyInputs();
    emit inputsChanged();
}

qint64 LoomkitAudioPlayerModel::position() const {
    return m_session ? m_session->position() : 0;
}
qint64 LoomkitAudioPlayerModel::duration() const {
    return m_session ? m_session->duration() : 0;
}
bool LoomkitAudioPlayerModel::playing() const {
    return m_session && m_session->isPlaying();
}
bool LoomkitAudioPlayerModel::hasError() const {
    return m_session && m_session->hasError();
}
QString LoomkitAudioPlayerModel::errorText() const {
    return m_session ? m_session->errorText() : QString();
}
QString LoomkitAudioPlayerModel::stateText() const {
    return m_session ? m_session->stateText() : playbackStateText({}, {});
}
bool LoomkitAudioPlayerModel::fromLocalFile() const {
    return m_session && m_session->source().kind == AudioSourceKind::LocalFile;
}
QString LoomkitAudioPlayerModel::playerId() const {
    return m_session ? m_session->playerId() : QString();
}

double LoomkitAudioPlayerModel::speed() const {
    return m_session ? m_session->speed() : 1.0;
}
void LoomkitAudioPlayerModel::setSpeed(double speed) {
    if (m_session)
        m_session->setSpeed(speed);
}
QString LoomkitAudioPlayerModel::speedText() const {
    const double current = speed();
    // The tc:: is needed: inside this class a plain speedText would find this method, which takes
    // no argument.
    return current == 1.0 ? QString() : tc::speedText(current);
}
bool LoomkitAudioPlayerModel::looping() const {
    return m_session && !m_session->loop().isEmpty();
}
double LoomkitAudioPlayerModel::loopStart() const {
    return looping() ? static_cast<double>(m_session->loop().startMs) : 0;
}
double LoomkitAudioPlayerModel::loopEnd() const {
    return looping() ? static_cast<double>(m_session->loop().endMs) : 0;
}

void LoomkitAudioPlayerModel::stepSpeed(int steps) {
    if (m_session)
        m_session->setSpeed(steppedSpeed(m_session->speed(), steps));
}

bool LoomkitAudioPlayerModel::setLoop(double startMs, double endMs) {
    // NaN has no order for min and max, and an infinite time has no whole millisecond. Otherwise
    // the ends are sorted and then rounded: (8000.4, 2000) reaches the session as 2000 and 8000,
    // and the session decides whether that loop is accepted.
    if (!m_session || !std::isfinite(startMs) || !std::isfinite(endMs))
        return false;
    return m_session->setLoop(wholeMilliseconds(std::min(startMs, endMs)),
                              wholeMilliseconds(std::max(startMs, endMs)));
}

void LoomkitAudioPlayerModel::clearLoop() {
    if (m_session)
        m_session->clearLoop();
}

void LoomkitAudioPlayerModel::playOrPause() {
    if (m_session)
        m_session->playOrPause();
}

void LoomkitAudioPlayerModel::seekTo(double ms) {
    // The comparison is false for NaN too, so NaN is ignored like a negative target.
    if (m_session && ms >= 0)
        m_session->seekTo(wholeMilliseconds(ms));
}

void LoomkitAudioPlayerModel::componentComplete() {
    m_complete = true;
    attach();
}

void LoomkitAudioPlayerModel::attach() {
    if (m_trackId.isEmpty())
        return;
    // This call makes the engine if there is none yet, so the first complete card with a track id
    // brings it into being.
    m_engine = &AudioPlayback::instance().engine();
    m_session = m_engine->acquire(m_trackId);
    connect(m_session, &TrackSession::changed, this, &LoomkitAudioPlayerModel::stateChanged);
    connect(m_session, &TrackSession::audioFinished, this, &LoomkitAudioPlayerModel::audioFinished);
    connect(m_session, &TrackSession::durationReported, this, [this](qint64 ms) {
        emit durationReported(static_cast<double>(ms));
    });
    applyInputs();
    // The session may already have a position or be playing when it is acquired, so the card is
    // told to read everything again even if the inputs changed nothing.
    emit stateChanged();
}

void LoomkitAudioPlayerModel::detach() {
    if (m_session) {
        // Disconnected before the release, so nothing the session emits during or after it reaches
        // this card. The engine may be gone already, as AudioPlayback::shutDown() deletes it; the
        // QPointer is then null and the release is skipped.
        m_session->disconnect(this);
        if (m_engine)
            m_engine->release(m_session);
    }
    m_session.clear();
    m_engine.clear();
}

void LoomkitAudioPlayerModel::switchAudio(const QString& networkUrl, const QString& localFilePath) {
    if (networkUrl == m_networkUrl && localFilePath == m_localFilePath)
        return;
    // The fields are written directly because each setter would call setAudio() on its own, the
    // first time with the new URL and the old path. When the track's update later brings the same
    // values, the setters find them equal and return.
    m_networkUrl = networkUrl;
    m_localFilePath = localFilePath;
    if (m_session)
        m_session->switchAudio(AudioSource::network(m_networkUrl, m_trackId, m_title),
                               AudioSource::localFile(m_localFilePath, m_trackId, m_title));
    emit inputsChanged();
}

void LoomkitAudioPlayerModel::applyInputs() {
    if (!m_session)
        return;
    // A negative length means "not given" and is not passed on; 0 is.
    if (m_storedDurationSeconds >= 0)
        m_session->setStoredDuration(m_storedDurationSeconds);
    m_session->setAudio(AudioSource::network(m_networkUrl, m_trackId, m_title),
                        AudioSource::localFile(m_localFilePath, m_trackId, m_title));
}

} // namespace tc::ui
