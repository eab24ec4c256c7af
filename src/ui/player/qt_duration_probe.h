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
// the file or the download instead (AdtsLengthReader). Gives up after
// kTimeoutMs.
//
// Each source gets a player of its own, and a source left (answered,
// failed, abandoned) takes its player along: a pipeline still reports on the
// source it was given after it was told to stop (a failing one posts a second
// error, "state change failed", moments after the first), and on a reused
// player that report would be taken for the next source's. The probe itself
// can be used again after either answer.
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
    // Lets the current player go (later: it may be inside its own signal),
    // unheard from.
    void retirePlayer();
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void finish(qint64 ms);
    void fail(const PlaybackError& error);

    // The current source's player and its muted output; null between sources.
    QMediaPlayer* m_player = nullptr;
    QTimer m_timeout;
    AdtsLengthReader m_frames;
    QUrl m_url;
    quint64 m_generation = 0; // counts probe() and cancel() calls
    bool m_running = false;
};

} // namespace tc::ui
