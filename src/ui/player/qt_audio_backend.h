#pragma once

#include "core/playback/audio_backend.h"

#include <QAudioOutput>
#include <QMediaPlayer>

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
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    bool isPlaying() const override;

    const QMediaPlayer& player() const { return m_player; }

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString& message);
    bool canSeekNow() const;

    QAudioOutput m_output;
    QMediaPlayer m_player;
    QUrl m_url;
    qint64 m_pendingSeek = -1;
    quint64 m_generation = 0; // counts open() calls
    bool m_failed = false;
};

} // namespace tc::ui
