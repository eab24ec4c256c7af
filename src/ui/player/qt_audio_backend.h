#pragma once

#include "core/playback/audio_backend.h"
#include "practice_pipeline.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QTimer>

#include <memory>

namespace tc::ui {

// The platform pipeline on Qt Multimedia (QMediaPlayer with a QAudioOutput
// on the default device; the gstreamer media backend).
//
// The end of the media and failures are delivered from the event loop, not
// from inside the player's own notification, so a listener may open the next
// source at once; either is dropped when another source was opened
// meanwhile. Of the several errors a broken source produces, only the first
// is reported. A backend that failed is not to be opened again: its pipeline
// fails the next source too; destroy it (that is quick) and make another.
//
// Practice settings go through PracticePipeline: the speed is Qt's playback
// rate (kept in step, so Qt's own seeks keep it) with scaletempo keeping the
// pitch; a loop is a segment seek to its end, and each segment's end queues
// the loop's start again. Qt applies a rate only to media that is loaded, so
// the first seek once the media is ready carries it. Should the segment's
// end be missed (playback stands still at the loop's end), a plain seek to
// the start follows.
class QtAudioBackend final : public AudioBackend {
    Q_OBJECT

public:
    explicit QtAudioBackend(QObject* parent = nullptr);
    ~QtAudioBackend() override;

    void open(const QUrl& url, qint64 startMs) override;
    void play() override;
    void pause() override;
    void seek(qint64 ms) override;
    void setVolume(double volume) override { m_output.setVolume(static_cast<float>(volume)); }
    void setSpeed(double speed) override;
    void setLoop(qint64 startMs, qint64 endMs) override;
    void setGainDb(double db) override;
    // The media's position (a loop's stitched time mapped back).
    qint64 position() const override;
    qint64 duration() const override { return m_player.duration(); }
    bool isPlaying() const override;

    const QMediaPlayer& player() const { return m_player; }
    // Whether speed keeps the pitch and loops wrap without a gap here.
    bool hasPracticePipeline() const { return m_practice && m_practice->isReady(); }

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString& message);
    void onPosition(qint64 ms);
    void onSegmentDone(quint64 generation);
    void watchLoop();
    bool canSeekNow() const;
    bool looping() const { return m_loopEnd > m_loopStart; }
    // Whether seeks must be ours rather than Qt's (a loop or a speed).
    bool practising() const { return looping() || m_speed != 1.0; }
    // Our flushing seek to `ms`, ending at the loop's end when it is before.
    void practiceSeek(qint64 ms);

    // Made before the Qt objects: what the pipeline hook noted earlier on
    // this thread is not theirs.
    bool m_forgotten;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    std::unique_ptr<PracticePipeline> m_practice;
    QUrl m_url;
    qint64 m_pendingSeek = -1;
    quint64 m_generation = 0; // counts open() calls
    bool m_failed = false;
    // Opened, and not yet loaded (the first seek of a speed or loop waits).
    bool m_awaitingLoad = false;

    double m_speed = 1;
    qint64 m_loopStart = 0;
    qint64 m_loopEnd = 0;
    // The pipeline's flush count just after our last seek (a later one was
    // not ours).
    quint64 m_flushesAfterSeek = 0;
    // The stand-still watch of a loop: the last position and since when.
    QTimer m_watch;
    qint64 m_lastPosition = -1;
    QElapsedTimer m_still;
};

} // namespace tc::ui
