#include "qt_audio_backend.h"

#include "media_error.h"
#include "pipeline_tuning.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace tc::ui {

namespace {
// How long playback may stand still at a loop's end before the loop is
// started again by a plain seek (its segment's end was missed).
constexpr qint64 kStandStillMs = 400;
} // namespace

QtAudioBackend::QtAudioBackend(QObject* parent)
    : AudioBackend(parent),
      m_forgotten((forgetMadePlayerElements(), true)) {
    m_player.setAudioOutput(&m_output);
    m_practice = std::make_unique<PracticePipeline>(
        this, [this](quint64 generation) { onSegmentDone(generation); });
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        const qint64 media = m_practice->mediaPosition(ms);
        emit positionChanged(media);
        onPosition(media);
    });
    connect(&m_player, &QMediaPlayer::durationChanged, this, &AudioBackend::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this](auto state) {
        emit playingChanged(state == QMediaPlayer::PlayingState);
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtAudioBackend::onMediaStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &QtAudioBackend::onError);
    m_watch.setInterval(200);
    connect(&m_watch, &QTimer::timeout, this, &QtAudioBackend::watchLoop);
}

QtAudioBackend::~QtAudioBackend() {
    m_player.disconnect(this);
    // Stopping a pipeline that failed waits a second for a state it never
    // reaches; it goes as it is.
    if (!m_failed)
        m_player.stop();
}

void QtAudioBackend::open(const QUrl& url, qint64 startMs) {
    ++m_generation;
    m_practice->flushed();
    m_failed = false;
    m_url = url;
    m_pendingSeek = startMs > 0 ? startMs : -1;
    m_awaitingLoad = !url.isEmpty();
    if (m_player.source() == url && !url.isEmpty()) {
        // The same source again: QMediaPlayer would ignore it, so start over.
        m_player.stop();
        if (m_pendingSeek >= 0 && canSeekNow()) {
            seek(m_pendingSeek);
            m_pendingSeek = -1;
        }
        return;
    }
    m_player.setSource(url);
}

void QtAudioBackend::play() {
    m_player.play();
    // A flush that was not ours ends a loop's segment: Qt's play() flushes
    // after the end or a stop, and a stop flushes too. The loop is then made
    // again from where playback stands. (Media still loading gets its loop
    // once it has: onMediaStatus.)
    if (m_practice->flushes() != m_flushesAfterSeek && !m_awaitingLoad && looping() &&
        canSeekNow() && hasPracticePipeline()) {
        m_practice->flushed();
        practiceSeek(position());
    }
}

void QtAudioBackend::pause() {
    m_player.pause();
}

void QtAudioBackend::seek(qint64 ms) {
    if (!canSeekNow()) {
        m_pendingSeek = ms;
        return;
    }
    if (!looping() || !hasPracticePipeline()) {
        m_practice->flushed();
        m_player.setPosition(ms);
        return;
    }
    // After the end Qt's own seek is needed too: it leaves its end state.
    if (m_player.mediaStatus() == QMediaPlayer::EndOfMedia) {
        m_practice->flushed();
        m_player.setPosition(ms);
    }
    practiceSeek(ms);
    emit positionChanged(ms);
}

void QtAudioBackend::practiceSeek(qint64 ms) {
    m_practice->setLooping(looping());
    m_practice->seek(ms, m_speed, looping() && ms < m_loopEnd ? m_loopEnd : -1);
    m_flushesAfterSeek = m_practice->flushes();
    m_lastPosition = -1;
}

void QtAudioBackend::setSpeed(double speed) {
    if (speed <= 0 || speed == m_speed)
        return;
    m_speed = speed;
    // Qt seeks with the new rate when the media is loaded, and keeps it for
    // its own later seeks; before that the first seek carries it.
    m_practice->flushed();
    m_player.setPlaybackRate(speed);
    if (looping() && canSeekNow() && hasPracticePipeline())
        practiceSeek(position());
}

void QtAudioBackend::setLoop(qint64 startMs, qint64 endMs) {
    const bool was = looping();
    if (endMs > startMs) {
        m_loopStart = std::max<qint64>(0, startMs);
        m_loopEnd = endMs;
    } else {
        m_loopStart = m_loopEnd = 0;
    }
    m_lastPosition = -1;
    if (looping() && hasPracticePipeline())
        m_watch.start();
    else
        m_watch.stop();
    if (!canSeekNow() || !hasPracticePipeline() || (!was && !looping()))
        return;
    // Playing on from here: into the loop, or (no loop now) to the end.
    practiceSeek(position());
}

void QtAudioBackend::setGainDb(double db) {
    m_practice->setGainDb(db);
}

void QtAudioBackend::onSegmentDone(quint64 generation) {
    if (generation != m_practice->generation() || !looping())
        return; // the end of a segment a later seek replaced
    m_practice->queueSegment(m_loopStart, m_loopEnd, m_speed);
}

void QtAudioBackend::onPosition(qint64 ms) {
    // Without the practice elements only plain seeks: not seamless, but the
    // loop holds.
    if (looping() && !hasPracticePipeline() && ms >= m_loopEnd && isPlaying())
        m_player.setPosition(m_loopStart);
}

void QtAudioBackend::watchLoop() {
    if (!looping() || !isPlaying()) {
        m_lastPosition = -1;
        return;
    }
    const qint64 at = position();
    if (at != m_lastPosition) {
        m_lastPosition = at;
        m_still.start();
        return;
    }
    if (at >= m_loopEnd - 250 && m_still.elapsed() >= kStandStillMs)
        practiceSeek(m_loopStart);
}

qint64 QtAudioBackend::position() const {
    return m_practice->mediaPosition(m_player.position());
}

bool QtAudioBackend::isPlaying() const {
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

bool QtAudioBackend::canSeekNow() const {
    // Before the media is buffered, gstreamer drops a seek.
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        return true;
    default:
        return false;
    }
}

void QtAudioBackend::onMediaStatus(QMediaPlayer::MediaStatus status) {
    const bool firstReady = m_awaitingLoad && (status == QMediaPlayer::LoadedMedia ||
                                               status == QMediaPlayer::BufferedMedia);
    if (firstReady) {
        m_awaitingLoad = false;
        // Qt applies a rate set before the media was loaded only with a
        // seek, and a loop is a seek of ours: the first, made while the
        // media is still paused, so it starts at that speed.
        if (practising() && hasPracticePipeline()) {
            const qint64 to = std::max<qint64>(0, m_pendingSeek);
            m_pendingSeek = -1;
            practiceSeek(to);
            if (to > 0)
                emit positionChanged(to);
        }
    }
    if (status == QMediaPlayer::BufferedMedia && m_pendingSeek >= 0) {
        const qint64 to = std::exchange(m_pendingSeek, -1);
        if (looping() && hasPracticePipeline()) {
            practiceSeek(to);
            emit positionChanged(to);
        } else {
            m_player.setPosition(to);
        }
    }
    if (status == QMediaPlayer::EndOfMedia) {
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                emit endOfMedia();
        });
    }
}

void QtAudioBackend::onError(QMediaPlayer::Error error, const QString& message) {
    if (error == QMediaPlayer::NoError || m_failed || m_url.isEmpty())
        return;
    m_failed = true;
    const quint64 generation = m_generation;
    // Classified now rather than in the timer, because m_url may name another source by then.
    const PlaybackError classified = classifyMediaError(error, message, m_url);
    QTimer::singleShot(0, this, [this, generation, classified] {
        if (generation == m_generation)
            emit failed(classified);
    });
}

} // namespace tc::ui
