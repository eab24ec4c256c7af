#pragma once

#include "core/playback/playback_engine.h"
#include "core/util/playback/streaming_proxy.h"
#include "data/live_record_list.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The app's playback (`AudioPlayback` in QML): one PlaybackEngine on Qt
// Multimedia for every LoomkitAudioPlayer, made on first use with the app's
// TunecrateController and LKAppState, with its Autoplay (the next track, the
// skipped ones in the snack bar), and released when the application quits
// (or by shutDown()).
//
// The track list hands over its live list of tracks once (followPlaylist):
// from then on the engine knows every listed track in the list's order, with
// its audio, so the next track plays whether its row exists or not, and a
// track that plays on while its row is out of view stops once it is no
// longer listed (deleted or moved away). Selecting another playlist stops
// playback by itself.
//
// It also hands the engine each listed track's loudness as the waveform
// analysis measures it (WaveformService, by the track's waveform source),
// and asks for the analysis of a track that plays before its row did, so
// that "Match loudness" (matchLoudness, kept in the app state) can set its
// gain.
class AudioPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The id of the track that plays now, or "".
    Q_PROPERTY(QString playingTrackId READ playingTrackId NOTIFY playingTrackIdChanged)
    // Every track plays at -16 LUFS, its gain capped by its true peak; kept
    // under "lk_MatchLoudness".
    Q_PROPERTY(
        bool matchLoudness READ matchLoudness WRITE setMatchLoudness NOTIFY matchLoudnessChanged)

public:
    static AudioPlayback& instance();
    static AudioPlayback* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit AudioPlayback(QObject* parent);
    ~AudioPlayback() override;

    PlaybackEngine& engine();
    bool hasEngine() const { return m_engine != nullptr; }
    // Stops playback and releases the engine with its pipeline; the next use
    // makes a new one. No card may hold a session then.
    void shutDown();

    // The URL a card streams for a track's stored download URL
    // (imageKitAsFirebaseStorageProxyAudioFiles with the configured proxy).
    Q_INVOKABLE QString streamingUrl(const QString& downloadUrl) const;
    // Follows `tracks` (a list of a playlist's tracks) until it goes away or
    // another list is followed; null follows none.
    Q_INVOKABLE void followPlaylist(tc::ui::LiveRecordList* tracks);
    Q_INVOKABLE void stopAll();
    QString playingTrackId() const;
    bool matchLoudness() const;
    void setMatchLoudness(bool match);
    // The time every player and marker note shows for a position or length
    // in milliseconds (durationToString of the nearest whole millisecond).
    Q_INVOKABLE QString timeText(double milliseconds) const;

    // Replaces the settings from the app's configuration (tests).
    void setStreamingProxy(std::optional<StreamingProxySettings> settings);

signals:
    void playingTrackIdChanged();
    // An engine was made or released (hasEngine() tells which).
    void engineChanged();
    void matchLoudnessChanged();

private:
    void syncPlaylist();
    // The loudness of the tracks analysed as `source` (every one when empty).
    void passLoudness(const QString& source = QString());
    void onPlayingTrack(const QString& trackId);

    std::unique_ptr<AudioPlatform> m_platform;
    QPointer<PlaybackEngine> m_engine;
    QPointer<LiveRecordList> m_playlist;

    std::optional<StreamingProxySettings> m_proxy;
    // Each listed track's waveform source (what WaveformService analyses).
    QHash<QString, QString> m_waveformSources;
};

} // namespace tc::ui
