#pragma once

#include "adts_length_reader.h"
#include "core/playback/audio_backend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

namespace tc::ui {

// Reads a source's length by opening it in a paused, muted QMediaPlayer: the
// pipeline prerolls (headers and the first data only) and never plays; it is
// released as soon as the length is known. A source that opens without a
// length (raw AAC: the format does not state it) has its frames counted from
// the file or the download instead (AdtsLengthReader). Gives up after kTimeoutMs. A
// probe that failed is not to be used again (its pipeline would fail the
// next source too); DurationProbeQueue makes a new one.
class QtDurationProbe final : public DurationProbe {
    Q_OBJECT

public:
    // Without an answer (or, while frames are counted, without progress).
    static constexpr int kTimeoutMs = 20'000;

    explicit QtDurationProbe(QObject* parent = nullptr);
    ~QtDurationProbe() override;

    void probe(const QUrl& url) override;
    void cancel() override;

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void finish(qint64 ms);
    void fail(const PlaybackError& error);

    QAudioOutput m_output;
    QMediaPlayer m_player;
    QTimer m_timeout;
    AdtsLengthReader m_frames;
    QUrl m_url;
    quint64 m_generation = 0; // counts probe() and cancel() calls
    bool m_running = false;
};

} // namespace tc::ui
