/*
 * Translates between the bus's player interface and a MediaSession. Getters read the session at
 * each call and convert names and units through the mpris helpers; setters and slots pass commands
 * back to it. No playback state is kept here, so clients' reads and the map that MprisService
 * announces from come from the same source. The session is held by reference and must outlive the
 * adaptor's use.
 */
#include "mpris_player_adaptor.h"

#include "mpris_values.h"

#include <QDBusContext>

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* object, tc::MediaSession& session)
    : QDBusAbstractAdaptor(object),
      m_session(session) {
    // Emitting the adaptor's own signal is enough: Qt relays the signals of an exported adaptor to
    // the bus.
    connect(&session, &tc::MediaSession::seeked, this, [this](qint64 ms) {
        emit Seeked(mpris::toMicroseconds(ms));
    });
}

QString MprisPlayerAdaptor::playbackStatus() const {
    return mpris::playbackStatusName(m_session.status());
}

QString MprisPlayerAdaptor::loopStatus() const {
    return mpris::loopStatusName(m_session.loopStatus());
}

void MprisPlayerAdaptor::setLoopStatus(const QString& name) {
    if (const auto status = mpris::loopStatusFromName(name))
        m_session.setLoopStatus(*status);
}

void MprisPlayerAdaptor::setRate(double rate) {
    // Only 0 has an effect; 0.5 or 2.0 is ignored, and rate() goes on answering 1.0.
    if (rate == 0)
        m_session.pause();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return mpris::metadata(m_session.currentTrack());
}

double MprisPlayerAdaptor::volume() const {
    return m_session.volume();
}

void MprisPlayerAdaptor::setVolume(double volume) {
    m_session.setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const {
    return mpris::toMicroseconds(m_session.positionMs());
}

bool MprisPlayerAdaptor::canGoNext() const {
    return m_session.canGoNext();
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return m_session.canGoPrevious();
}
bool MprisPlayerAdaptor::canPlay() const {
    return m_session.canPlay();
}
bool MprisPlayerAdaptor::canPause() const {
    return m_session.canPause();
}
bool MprisPlayerAdaptor::canSeek() const {
    return m_session.canSeek();
}

// MprisService compares two of these maps and sends the keys as they stand, so each must match its
// Q_PROPERTY name, and a property left out here is not announced.
QVariantMap MprisPlayerAdaptor::changingProperties() const {
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("LoopStatus"), loopStatus()},
            {QStringLiteral("Rate"), rate()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), volume()},
            {QStringLiteral("MinimumRate"), rate()},
            {QStringLiteral("MaximumRate"), rate()},
            {QStringLiteral("CanGoNext"), canGoNext()},
            {QStringLiteral("CanGoPrevious"), canGoPrevious()},
            {QStringLiteral("CanPlay"), canPlay()},
            {QStringLiteral("CanPause"), canPause()},
            {QStringLiteral("CanSeek"), canSeek()},
            {QStringLiteral("CanControl"), canControl()}};
}

void MprisPlayerAdaptor::Next() {
    m_session.next();
}
void MprisPlayerAdaptor::Previous() {
    m_session.previous();
}
void MprisPlayerAdaptor::Pause() {
    m_session.pause();
}
void MprisPlayerAdaptor::PlayPause() {
    m_session.playPause();
}
void MprisPlayerAdaptor::Stop() {
    m_session.stop();
}
void MprisPlayerAdaptor::Play() {
    m_session.play();
}

// The offset is relative and may be negative. The conversion drops fractions of a millisecond
// towards zero: 1500 becomes 1, and -1500 becomes -1.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    m_session.seekBy(mpris::toMilliseconds(offset));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    const auto track = m_session.currentTrack();
    // The current id is encoded and the paths are compared, so a path from the bus never has to be
    // decoded. The test for a track comes first because the others read it.
    if (!track || mpris::trackObjectPath(track->id) != trackId || position < 0)
        return; // stale (another track is current now), or before the beginning
    m_session.setPosition(track->id, mpris::toMilliseconds(position));
}

// An error reply needs a bus call to answer, hence the calledFromDBus() check; a direct call
// within the process does nothing.
void MprisPlayerAdaptor::OpenUri(const QString&) {
    if (auto* context = dynamic_cast<QDBusContext*>(parent()); context && context->calledFromDBus())
        context->sendErrorReply(QDBusError::NotSupported,
                                QStringLiteral("Tunecrate plays the tracks of its playlists only"));
}
