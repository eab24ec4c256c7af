#pragma once

#include "core/playback/playback_engine.h"
#include "core/playback/track_session.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The model of one LoomkitAudioPlayer card: its track's session of the app's
// PlaybackEngine (AudioPlayback), held while the card exists.
//
// Inputs take effect once the component is complete and whenever they change
// afterwards (see TrackSession::setAudio for when new audio is opened).
// Times are in milliseconds.
class LoomkitAudioPlayerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // The track's document id: the card's identity in the one-at-a-time rule.
    Q_PROPERTY(QString trackId READ trackId WRITE setTrackId NOTIFY inputsChanged)
    // The URL to stream (already made a streaming URL by the card).
    Q_PROPERTY(QString networkUrl READ networkUrl WRITE setNetworkUrl NOTIFY inputsChanged)
    // The track's source file on this computer; preferred when it exists.
    Q_PROPERTY(QString localFilePath READ localFilePath WRITE setLocalFilePath NOTIFY inputsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    // The stored length in seconds; -1 (the default) = not given. 0 to 1 is
    // a new track's placeholder: the real length is probed.
    Q_PROPERTY(double storedDurationSeconds READ storedDurationSeconds WRITE
                   setStoredDurationSeconds NOTIFY inputsChanged)

    Q_PROPERTY(qint64 position READ position NOTIFY stateChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // playbackStateText: "MM:SS/MM:SS" ("H:MM:SS" from an hour on).
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(bool fromLocalFile READ fromLocalFile NOTIFY stateChanged)
    Q_PROPERTY(QString playerId READ playerId NOTIFY stateChanged)
    // Practice: the speed (0.5 to 1.5; 1 as recorded), as the card shows it
    // ("0.75×"; "" at 1), and the loop (loopStart and loopEnd in ms, while
    // looping). Kept per track for the run.
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY stateChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY stateChanged)
    Q_PROPERTY(bool looping READ looping NOTIFY stateChanged)
    Q_PROPERTY(double loopStart READ loopStart NOTIFY stateChanged)
    Q_PROPERTY(double loopEnd READ loopEnd NOTIFY stateChanged)

public:
    explicit LoomkitAudioPlayerModel(QObject* parent = nullptr);
    ~LoomkitAudioPlayerModel() override;

    QString trackId() const { return m_trackId; }
    void setTrackId(const QString& id);
    QString networkUrl() const { return m_networkUrl; }
    void setNetworkUrl(const QString& url);
    QString localFilePath() const { return m_localFilePath; }
    void setLocalFilePath(const QString& path);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    double storedDurationSeconds() const { return m_storedDurationSeconds; }
    void setStoredDurationSeconds(double seconds);

    qint64 position() const;
    qint64 duration() const;
    bool playing() const;
    bool hasError() const;
    QString errorText() const;
    QString stateText() const;
    bool fromLocalFile() const;
    QString playerId() const;
    double speed() const;
    void setSpeed(double speed);
    QString speedText() const;
    bool looping() const;
    double loopStart() const;
    double loopEnd() const;

    // The play/pause button.
    Q_INVOKABLE void playOrPause();
    // The seek bar (to the nearest whole millisecond); a negative target is
    // ignored, one at or past the end is the end of the track.
    Q_INVOKABLE void seekTo(double ms);
    // `steps` speed steps of 0.05 (negative: slower), within 0.5 to 1.5.
    Q_INVOKABLE void stepSpeed(int steps);
    // Loops [startMs, endMs) (in either order); false when it is too short
    // or outside the track. Playback moves into it when it is elsewhere.
    Q_INVOKABLE bool setLoop(double startMs, double endMs);
    Q_INVOKABLE void clearLoop();
    // Another version of the track: its audio is opened at once at the
    // position reached and plays on if the track was playing
    // (TrackSession::switchAudio); the inputs become these, so the track's
    // update that follows changes nothing more.
    Q_INVOKABLE void switchAudio(const QString& networkUrl, const QString& localFilePath);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void stateChanged();
    // The audio played to its end (once per play-through).
    void audioFinished();
    // The audio's total length, at each update of the playing information.
    void durationReported(double ms);

private:
    void attach();
    void detach();
    void applyInputs();

    QString m_trackId;
    QString m_networkUrl;
    QString m_localFilePath;
    QString m_title;
    double m_storedDurationSeconds = -1;
    bool m_complete = false;
    QPointer<PlaybackEngine> m_engine;
    QPointer<TrackSession> m_session;
};

} // namespace tc::ui
