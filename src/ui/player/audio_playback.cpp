/*
 * Makes the playback engine on demand and keeps it supplied with the followed list's audio and
 * loudness. A change in the list runs syncPlaylist(), which rebuilds the engine's entries and
 * m_waveformSources from the same rows and then passes on the known loudness. A change reported by
 * WaveformService runs passLoudness() for the source it names. Only engine() makes an engine:
 * without one, syncPlaylist(), passLoudness() and stopAll() return without effect, and engine()
 * syncs the list followed in the meantime.
 */
#include "audio_playback.h"

#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/playback/autoplay.h"
#include "core/playback/playback_engine.h"
#include "core/playback/streaming_settings.h"
#include "core/util/playback/duration_text.h"
#include "kit/shared_singleton.h"
#include "main/app_settings.h"
#include "qt_audio_platform.h"
#include "snackbar/snack_bar_controller.h"
#include "waveform/waveform_service.h"

#include <QCoreApplication>

namespace tc::ui {

// This static is destroyed only at program exit, which is late for audio objects. The engine
// therefore goes earlier, through aboutToQuit or as a child of the application.
AudioPlayback& AudioPlayback::instance() {
    static AudioPlayback playback(nullptr);
    return playback;
}

AudioPlayback* AudioPlayback::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

AudioPlayback::AudioPlayback(QObject* parent) : QObject(parent) {
    connect(&WaveformService::instance(),
            &WaveformService::changed,
            this,
            [this](const QString& s) { passLoudness(s); });
}

AudioPlayback::~AudioPlayback() {
    // Running this in the destructor's body deletes the engine before m_platform, which it was
    // constructed with.
    shutDown();
}

PlaybackEngine& AudioPlayback::engine() {
    if (!m_engine) {
        // shutDown() leaves the platform in place, so a later engine reuses it.
        if (!m_platform)
            m_platform = std::make_unique<QtAudioPlatform>();
        // Owned by the application, so the pipeline goes before Qt does even
        // when quitting skips aboutToQuit.
        auto* engine =
            new PlaybackEngine(*m_platform,
                               TunecrateController::createAndRegister().currentlyPlayingTrackId,
                               LKAppState::instance(),
                               QCoreApplication::instance());
        // The engine's child: it goes with it.
        new Autoplay(*engine,
                     TunecrateController::get().currentlyPlayingTrackId,
                     LKAppState::instance(),
                     SnackBarController::instance(),
                     engine);
        connect(engine,
                &PlaybackEngine::playingTrackChanged,
                this,
                &AudioPlayback::playingTrackIdChanged);
        connect(engine, &PlaybackEngine::playingTrackChanged, this, &AudioPlayback::onPlayingTrack);
        if (QCoreApplication::instance()) {
            // With the engine as context, the connection ends with that engine, so making engines
            // repeatedly does not pile up handlers.
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, engine, [this] {
                shutDown();
            });
        }
        // Must be set before syncPlaylist(), which returns at once while m_engine is null. The
        // tracks are then in place when engineChanged() goes out.
        m_engine = engine;
        syncPlaylist();
        emit engineChanged();
    }
    return *m_engine;
}

void AudioPlayback::shutDown() {
    // Both flags are read before the delete, since afterwards playingTrackId() is empty whatever
    // was playing. The signals follow once m_engine is null, so their slots already see
    // hasEngine() as false. A second call finds both flags false and emits nothing.
    const bool wasPlaying = !playingTrackId().isEmpty();
    const bool hadEngine = m_engine != nullptr;
    delete m_engine.data();
    m_engine.clear();
    if (wasPlaying)
        emit playingTrackIdChanged();
    if (hadEngine)
        emit engineChanged();
}

QString AudioPlayback::streamingUrl(const QString& downloadUrl) const {
    const StreamingProxySettings settings =
        m_proxy ? *m_proxy : streamingProxySettings(AppSettings::instance().config());
    return imageKitAsFirebaseStorageProxyAudioFiles(downloadUrl, settings);
}

void AudioPlayback::followPlaylist(LiveRecordList* tracks) {
    // This also drops the old list's destroyed handler, which would otherwise empty the engine's
    // playlist while another list is followed. Following the same list twice leaves one set of
    // connections.
    if (m_playlist)
        m_playlist->disconnect(this);
    m_playlist = tracks;
    if (tracks) {
        const auto sync = [this] { syncPlaylist(); };
        connect(tracks, &LiveRecordList::loadedChanged, this, sync);
        connect(tracks, &QAbstractItemModel::modelReset, this, sync);
        connect(tracks, &QAbstractItemModel::rowsInserted, this, sync);
        connect(tracks, &QAbstractItemModel::rowsRemoved, this, sync);
        connect(tracks, &QAbstractItemModel::rowsMoved, this, sync);
        connect(tracks, &QAbstractItemModel::dataChanged, this, sync);
        // The list goes away (the screen closes): nothing is listed.
        connect(tracks, &QObject::destroyed, this, [this] {
            if (m_engine)
                m_engine->setPlaylist({});
        });
    }
    syncPlaylist();
}

void AudioPlayback::syncPlaylist() {
    if (!m_engine)
        return; // made with the list's tracks when first used
    if (!m_playlist) {
        m_engine->setPlaylist({});
        return;
    }
    if (!m_playlist->loaded())
        return; // until the first result, the last list holds
    QList<PlaylistEntry> entries;
    entries.reserve(m_playlist->count());
    // Cleared only past the loaded() check: while a new list loads, the engine keeps the old
    // tracks, and their loudness can still be matched to them.
    m_waveformSources.clear();
    for (int i = 0; i < m_playlist->count(); ++i) {
        const QModelIndex at = m_playlist->index(i);
        const QString id = at.data(LiveRecordList::DocIdRole).toString();
        const QString title = at.data(LiveRecordList::NameRole).toString();
        m_waveformSources.insert(id,
                                 WaveformService::instance().sourceFor(
                                     at.data(LiveRecordList::FileUrlRole).toString(),
                                     at.data(LiveRecordList::SourceFileRole).toString(),
                                     at.data(LiveRecordList::CreatedByRole).toString()));
        entries.append(
            {AudioSource::network(
                 streamingUrl(at.data(LiveRecordList::FileUrlRole).toString()), id, title),
             AudioSource::localFile(at.data(LiveRecordList::SourceFileRole).toString(), id, title),
             at.data(LiveRecordList::DurationAsDoubleRole).toDouble()});
    }
    m_engine->setPlaylist(std::move(entries));
    // Loudness measured before this sync is handed over now; otherwise these tracks would wait for
    // the next change WaveformService reports.
    passLoudness();
}

void AudioPlayback::passLoudness(const QString& source) {
    if (!m_engine)
        return;
    // Several tracks can share one source, so the values are scanned rather than stopping at the
    // first match: if tracks A and B both use source X, a change of X reaches both.
    for (auto it = m_waveformSources.cbegin(); it != m_waveformSources.cend(); ++it) {
        if (!source.isEmpty() && it.value() != source)
            continue;
        const auto loudness = WaveformService::instance().loudness(it.value());
        // Not known yet is not "none": what was measured stays.
        if (loudness)
            m_engine->setLoudness(it.key(), loudness);
    }
}

void AudioPlayback::onPlayingTrack(const QString& trackId) {
    // A track can play before its row asked for its waveform (autoplay
    // beyond the rows shown): its loudness is measured now.
    const QString source = m_waveformSources.value(trackId);
    // A track that is not listed yields an empty source and is passed over. While matching is off
    // nothing is requested; setMatchLoudness() makes up for that when it is turned on.
    if (!source.isEmpty() && matchLoudness() && m_engine && !m_engine->loudnessOf(trackId))
        WaveformService::instance().request(source);
}

bool AudioPlayback::matchLoudness() const {
    return LKAppState::instance().MatchLoudness();
}

void AudioPlayback::setMatchLoudness(bool match) {
    if (match == matchLoudness())
        return;
    // Stored before the calls below, because onPlayingTrack() reads it back through
    // matchLoudness() and would request nothing if it still read false.
    LKAppState::instance().setMatchLoudness(match);
    if (m_engine)
        m_engine->loudnessMatchingChanged();
    if (match && m_engine)
        onPlayingTrack(m_engine->playingTrack());
    emit matchLoudnessChanged();
}

void AudioPlayback::stopAll() {
    if (m_engine)
        m_engine->stopAll();
}

// Used from the next streamingUrl() call on; entries already given to the engine are not rebuilt
// here. An empty optional goes back to the app's configuration.
void AudioPlayback::setStreamingProxy(std::optional<StreamingProxySettings> settings) {
    m_proxy = std::move(settings);
}

QString AudioPlayback::playingTrackId() const {
    return m_engine ? m_engine->playingTrack() : QString();
}

QString AudioPlayback::timeText(double milliseconds) const {
    return durationToString(wholeMilliseconds(milliseconds));
}

} // namespace tc::ui
