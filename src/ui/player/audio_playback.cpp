/*
 * Creates the shared playback engine on demand and passes requests on to it. engine() builds the
 * platform and then the engine; the retain, stop and query calls leave a missing engine missing,
 * so asking what plays does not start one. shutDown() drops only the engine, and a later engine()
 * call builds another on the platform that was kept.
 */
#include "audio_playback.h"

#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/playback/playback_engine.h"
#include "core/playback/streaming_settings.h"
#include "kit/shared_singleton.h"
#include "main/app_settings.h"
#include "qt_audio_platform.h"

#include <QCoreApplication>

namespace tc::ui {

AudioPlayback& AudioPlayback::instance() {
    static AudioPlayback playback(nullptr);
    return playback;
}

AudioPlayback* AudioPlayback::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

AudioPlayback::AudioPlayback(QObject* parent) : QObject(parent) {}

AudioPlayback::~AudioPlayback() {
    shutDown();
}

PlaybackEngine& AudioPlayback::engine() {
    if (!m_engine) {
        if (!m_platform)
            m_platform = std::make_unique<QtAudioPlatform>();
        // Owned by the application, so the pipeline goes before Qt does even
        // when quitting skips aboutToQuit.
        auto* engine =
            new PlaybackEngine(*m_platform,
                               TunecrateController::createAndRegister().currentlyPlayingTrackId,
                               LKAppState::instance(),
                               QCoreApplication::instance());
        connect(engine,
                &PlaybackEngine::detachedTrackFinished,
                this,
                &AudioPlayback::detachedTrackFinished);
        if (QCoreApplication::instance()) {
            // The engine is the context of this connection, so the handler goes with it and
            // engines made after a shutDown() do not pile up handlers.
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, engine, [this] {
                shutDown();
            });
        }
        m_engine = engine;
    }
    return *m_engine;
}

void AudioPlayback::shutDown() {
    // Safe to repeat, as happens on quit and then in the destructor: the QPointer is null once the
    // engine is gone, whoever deleted it, and deleting null does nothing.
    delete m_engine.data();
    m_engine.clear();
}

QString AudioPlayback::streamingUrl(const QString& downloadUrl) const {
    // Settings given to setStreamingProxy() win; without them the configuration is read again on
    // each call.
    const StreamingProxySettings settings =
        m_proxy ? *m_proxy : streamingProxySettings(AppSettings::instance().config());
    return imageKitAsFirebaseStorageProxyAudioFiles(downloadUrl, settings);
}

void AudioPlayback::retainTracks(const QStringList& trackIds) {
    if (m_engine)
        m_engine->retainTracks(trackIds);
}

void AudioPlayback::stopAll() {
    if (m_engine)
        m_engine->stopAll();
}

void AudioPlayback::setStreamingProxy(std::optional<StreamingProxySettings> settings) {
    m_proxy = std::move(settings);
}

QString AudioPlayback::playingTrackId() const {
    if (!m_engine)
        return {};
    // The holder of the pipeline may be paused, which counts as nothing playing and gives an empty
    // id.
    const TrackSession* holder = m_engine->pipelineHolder();
    return holder && holder->isPlaying() ? holder->trackId() : QString();
}

} // namespace tc::ui
