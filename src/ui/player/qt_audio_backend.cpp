#include "qt_audio_backend.h"

#include "media_error.h"

#include <QTimer>

namespace tc::ui {

QtAudioBackend::QtAudioBackend(QObject* parent) : AudioBackend(parent) {
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &AudioBackend::positionChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &AudioBackend::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this](auto state) {
        emit playingChanged(state == QMediaPlayer::PlayingState);
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtAudioBackend::onMediaStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &QtAudioBackend::onError);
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
    m_failed = false;
    m_url = url;
    m_pendingSeek = startMs > 0 ? startMs : -1;
    if (m_player.source() == url && !url.isEmpty()) {
        // The same source again: QMediaPlayer would ignore it, so start over.
        m_player.stop();
        if (m_pendingSeek >= 0 && canSeekNow()) {
            m_player.setPosition(m_pendingSeek);
            m_pendingSeek = -1;
        }
        return;
    }
    m_player.setSource(url);
}

void QtAudioBackend::play() {
    m_player.play();
}

void QtAudioBackend::pause() {
    m_player.pause();
}

void QtAudioBackend::seek(qint64 ms) {
    if (canSeekNow())
        m_player.setPosition(ms);
    else
        m_pendingSeek = ms;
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
    if (status == QMediaPlayer::BufferedMedia && m_pendingSeek >= 0) {
        m_player.setPosition(m_pendingSeek);
        m_pendingSeek = -1;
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
    const PlaybackError classified = classifyMediaError(error, message, m_url);
    QTimer::singleShot(0, this, [this, generation, classified] {
        if (generation == m_generation)
            emit failed(classified);
    });
}

} // namespace tc::ui
