#pragma once

#include "core/playback/audio_source.h"
#include "core/playback/practice.h"
#include "core/waveform/loudness.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tc {

class PlaybackEngine;

// The playback of one track as its card shows it: which audio, where it
// stands, whether it plays, and why it cannot play. Sessions belong to their
// PlaybackEngine (PlaybackEngine::acquire); the engine lends its one
// pipeline to the session that plays, so a session that does not play holds
// no decoder and keeps only its last position.
//
// Times are in milliseconds.
class TrackSession : public QObject {
    Q_OBJECT

public:
    const QString& trackId() const { return m_trackId; }
    // The platform player's id: 8 random characters, fixed for the session.
    const QString& playerId() const { return m_playerId; }
    // What plays: the local file or the network audio (empty before setAudio).
    const AudioSource& source() const { return m_source; }
    // The last network audio given to setAudio.
    const AudioSource& networkAudio() const { return m_networkInput; }

    qint64 position() const { return m_position; }
    // The platform's length, else the probe's, else the stored one; 0 unknown.
    qint64 duration() const { return m_duration; }
    bool isPlaying() const { return m_playing; }
    // Played to its end (or sought there); the next play starts over.
    bool atEnd() const { return m_atEnd; }
    bool holdsPipeline() const;
    bool hasError() const { return !m_errorText.isEmpty(); }
    // Why the audio cannot play ("File not found", "Unsupported format", ...);
    // "" while there is no failure. A new play or a new audio clears it.
    const QString& errorText() const { return m_errorText; }
    // Position and duration as durationToString writes them: "MM:SS/MM:SS".
    QString stateText() const;

    // Opens the audio (openPlayer). The first call chooses the local file
    // when it exists, else the network audio; nothing starts playing. A
    // later call whose network audio differs from the previous call's in
    // location or kind opens that network audio, unless the track is playing
    // (then it is ignored until the next change). Titles update always.
    void setAudio(const AudioSource& network, const AudioSource& local);
    // Another audio of the same track (another version of it): opened at
    // once, the local file first as on a first setAudio, at the position
    // reached; playing on when it was playing.
    void switchAudio(const AudioSource& network, const AudioSource& local);
    // The length stored with the track, in seconds. Above 1 it is shown until
    // the platform knows better; 1 or less is a new track's placeholder, and
    // the engine's probe finds the real length (one track at a time, while
    // the session has a view).
    void setStoredDuration(double seconds);

    void play();
    void pause();
    // The card's button: toggles, then marks playback as started in the app
    // state (without notifying), so announced tracks start by themselves.
    void playOrPause();
    // Ignored for a negative target. At or past the end it is the track's
    // end when the track plays (reported at once, as a real end); otherwise
    // the track stands at its end and the next play starts over.
    void seekTo(qint64 ms);

    // Practice settings, kept by the engine per track for the run (they
    // outlive the session). See PlaybackEngine.
    double speed() const;
    void setSpeed(double speed);
    LoopRegion loop() const;
    // False (and nothing changes) for a region shorter than kShortestLoopMs
    // or outside the track.
    bool setLoop(qint64 startMs, qint64 endMs);
    void clearLoop();
    std::optional<Loudness> loudness() const;
    // The gain the track plays with: 0 unless loudness matching is on and
    // its loudness known.
    double gainDb() const;

signals:
    // Any of the shown values changed.
    void changed();
    // The audio played to its end (or a seek went past it while it played):
    // once per play-through, never after a stop, a failure or at position 0.
    void audioFinished();
    // The total length, at each update of the playing information while the
    // track plays and once when a probe found it; only lengths above 0.
    void durationReported(qint64 ms);

private:
    friend class PlaybackEngine;
    TrackSession(PlaybackEngine& engine, QString trackId, QObject* parent);

    PlaybackEngine& m_engine;
    const QString m_trackId;
    const QString m_playerId;
    AudioSource m_source;
    AudioSource m_networkInput;
    bool m_opened = false;

    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_durationFromPlatform = false;
    bool m_playing = false;
    bool m_atEnd = false;       // played to the end; the next play starts at 0
    bool m_finishArmed = false; // a play-through runs whose end is not reported yet
    bool m_wantsProbe = false;
    QString m_errorText;
    int m_views = 0;
};

} // namespace tc
