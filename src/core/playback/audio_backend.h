#pragma once

#include "core/playback/playback_error.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace tc {

// The platform audio player: one decoding pipeline with an audio output.
// Positions and durations are in milliseconds. Signals are emitted on the
// thread that owns the object (the UI thread), possibly from inside a call.
class AudioBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens `url` without playing; whatever was open is dropped (without an
    // endOfMedia). Playback starts at `startMs` once the media is ready. An
    // empty URL releases the decoder.
    virtual void open(const QUrl& url, qint64 startMs) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Applied at once when the media is ready, else when it becomes ready.
    virtual void seek(qint64 ms) = 0;
    // Linear, 0 (silent) to 1 (full); kept across open().
    virtual void setVolume(double volume) = 0;

    // Practice settings. Each holds for what is open now and what is opened
    // later, until it is set again; a backend that cannot do one ignores it.
    //
    // The speed: 1 as recorded, 0.5 half as fast; the pitch is kept.
    virtual void setSpeed(double speed) { Q_UNUSED(speed) }
    // Playback that reaches `endMs` goes on at `startMs` without a gap, over
    // and over; from before `startMs` it plays into the loop, from `endMs`
    // on it plays to the end. endMs <= startMs: no loop (playback goes on
    // from where it is).
    virtual void setLoop(qint64 startMs, qint64 endMs) {
        Q_UNUSED(startMs)
        Q_UNUSED(endMs)
    }
    // A gain on the output in dB (0: as recorded, up to +20).
    virtual void setGainDb(double db) { Q_UNUSED(db) }

    // Last known values; 0 while unknown.
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool isPlaying() const = 0;

signals:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void playingChanged(bool playing);
    // The open media played to its end: not a pause, stop, failure or a new
    // open. Once per time the end is reached.
    void endOfMedia();
    // The open media cannot be played; at most once per open(). The backend
    // is then not used again (the engine makes a new one).
    void failed(const tc::PlaybackError& error);
};

// Finds the length of a source without playing it.
class DurationProbe : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts probing `url`; a probe still running is abandoned without a
    // signal. Exactly one of the signals follows, later.
    virtual void probe(const QUrl& url) = 0;
    // Abandons the running probe (no signal) and releases its resources.
    virtual void cancel() = 0;

signals:
    // The media opened; ms is 0 when it does not tell its length.
    void probed(qint64 ms);
    // The media cannot be read. The probe can go on with another source.
    void failed(const tc::PlaybackError& error);
};

// Makes the platform's players and probes, and answers whether a file exists.
class AudioPlatform {
public:
    virtual ~AudioPlatform() = default;
    virtual std::unique_ptr<AudioBackend> createPlayer() = 0;
    virtual std::unique_ptr<DurationProbe> createProbe() = 0;
    virtual bool fileExists(const QString& path) const = 0;
};

} // namespace tc
