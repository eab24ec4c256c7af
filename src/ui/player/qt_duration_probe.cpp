#include "qt_duration_probe.h"

#include "media_error.h"

namespace tc::ui {

QtDurationProbe::QtDurationProbe(QObject* parent) : DurationProbe(parent) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail({PlaybackFailure::NetworkError, QStringLiteral("no answer in time")});
    });
    connect(&m_frames, &AdtsLengthReader::progressed, this, [this] {
        if (m_running)
            m_timeout.start();
    });
    connect(&m_frames, &AdtsLengthReader::finished, this, &QtDurationProbe::finish);
}

QtDurationProbe::~QtDurationProbe() {
    retirePlayer();
}

void QtDurationProbe::probe(const QUrl& url) {
    ++m_generation;
    m_frames.cancel();
    retirePlayer();
    m_running = true;
    m_url = url;
    m_player = new QMediaPlayer(this);
    // Without an audio output the gstreamer backend rejects audio-only media;
    // a muted one prerolls without a sound.
    auto* output = new QAudioOutput(m_player);
    output->setMuted(true);
    m_player->setAudioOutput(output);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0)
            finish(ms);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtDurationProbe::onMediaStatus);
    connect(m_player,
            &QMediaPlayer::errorOccurred,
            this,
            [this](QMediaPlayer::Error error, const QString& message) {
                if (error != QMediaPlayer::NoError)
                    fail(classifyMediaError(error, message, m_url));
            });
    m_timeout.start();
    m_player->setSource(url);
}

void QtDurationProbe::cancel() {
    ++m_generation;
    m_running = false;
    m_timeout.stop();
    m_frames.cancel();
    retirePlayer();
}

void QtDurationProbe::retirePlayer() {
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->deleteLater();
    m_player = nullptr;
}

void QtDurationProbe::onMediaStatus(QMediaPlayer::MediaStatus status) {
    if (status != QMediaPlayer::LoadedMedia || !m_running || !m_player)
        return;
    if (m_player->duration() > 0) {
        finish(m_player->duration());
        return;
    }
    // Loaded without a length: the format does not state it (raw AAC). Its
    // frames are counted; anything else answers 0 (the player finds the
    // length while it plays).
    m_frames.start(m_url);
}

void QtDurationProbe::finish(qint64 ms) {
    if (!m_running)
        return;
    m_running = false;
    m_timeout.stop();
    m_frames.cancel();
    const quint64 generation = ++m_generation;
    // Answer from the event loop: the listener may start the next probe, and
    // the player is not to be given a new source inside its own signal.
    QMetaObject::invokeMethod(
        this,
        [this, generation, ms] {
            if (generation != m_generation)
                return;
            retirePlayer();
            emit probed(ms);
        },
        Qt::QueuedConnection);
}

void QtDurationProbe::fail(const PlaybackError& error) {
    if (!m_running)
        return;
    m_running = false;
    m_timeout.stop();
    m_frames.cancel();
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
            if (generation != m_generation)
                return;
            // Whatever the failed pipeline still reports is not heard.
            retirePlayer();
            emit failed(error);
        },
        Qt::QueuedConnection);
}

} // namespace tc::ui
