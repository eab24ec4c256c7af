#pragma once

#include "core/playback/playback_engine.h"
#include "core/util/playback/streaming_proxy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The app's playback (`AudioPlayback` in QML): one PlaybackEngine on Qt
// Multimedia for every LoomkitAudioPlayer, made on first use with the app's
// TunecrateController and LKAppState, and released when the application
// quits (or by shutDown()).
//
// For the list that shows the cards:
// - retainTracks(ids) with the ids it lists, whenever they change: a track
//   that plays on while its row is out of view stops when it is no longer
//   listed (deleted or moved away). Selecting another playlist stops playback
//   by itself.
// - detachedTrackFinished(trackId): such a track played to its end; the list
//   continues as for a row's end of track.
class AudioPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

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
    Q_INVOKABLE void retainTracks(const QStringList& trackIds);
    Q_INVOKABLE void stopAll();
    // The id of the track that plays now, or "".
    Q_INVOKABLE QString playingTrackId() const;

    // Replaces the settings from the app's configuration (tests).
    void setStreamingProxy(std::optional<StreamingProxySettings> settings);

signals:
    void detachedTrackFinished(const QString& trackId);

private:
    std::unique_ptr<AudioPlatform> m_platform;
    QPointer<PlaybackEngine> m_engine;
    std::optional<StreamingProxySettings> m_proxy;
};

} // namespace tc::ui
