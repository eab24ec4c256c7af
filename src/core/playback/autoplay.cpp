/*
 * Reacts to the engine's finished and failed signals by choosing the next track from the engine's
 * current playlist. After a normal end the choice is only set in the shared observable, while
 * after a failure the engine is told directly to play it. m_failed links the two paths: failures
 * fill it and a normal end empties it, which lets a playlist of broken tracks come to a stop.
 */
#include "core/playback/autoplay.h"

#include "core/app/lk_app_state.h"
#include "core/playback/playback_engine.h"
#include "core/util/tracks/next_track_index.h"

#include <algorithm>

namespace tc {

std::optional<QString>
nextTrackId(int index, const QStringList& trackIds, std::optional<PlaylistAutoplayMode> mode) {
    if (index < 0 || index >= trackIds.size())
        return std::nullopt;
    // The result is checked against the list again, so an index outside it means that nothing
    // follows.
    const int next = getNextTrackIndex(index, static_cast<int>(trackIds.size()), mode);
    if (next < 0 || next >= trackIds.size())
        return std::nullopt;
    return trackIds.at(next);
}

Autoplay::Autoplay(PlaybackEngine& engine,
                   Observable<QString>& currentlyPlayingTrackId,
                   LKAppState& appState,
                   MessageSink& messages,
                   QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_currentlyPlaying(currentlyPlayingTrackId),
      m_appState(appState),
      m_messages(messages) {
    connect(&engine, &PlaybackEngine::trackFinished, this, &Autoplay::onFinished);
    connect(&engine, &PlaybackEngine::trackFailed, this, &Autoplay::onFailed);
}

QString Autoplay::skippedText(const QString& trackName, const PlaybackError& error) {
    return QStringLiteral("Skipped \"%1\": %2").arg(trackName, error.text().toLower());
}

QString Autoplay::nothingPlayableText() {
    return QStringLiteral("Nothing in this playlist can be played");
}

QStringList Autoplay::listedIds() const {
    QStringList ids;
    for (const PlaylistEntry& entry : m_engine.playlist())
        ids << entry.trackId();
    return ids;
}

void Autoplay::onFinished(const QString& trackId) {
    m_failed.clear();
    const auto next = nextTrackId(
        m_engine.indexInPlaylist(trackId), listedIds(), m_appState.CurrentPlaylistAutoplayMode());
    if (next)
        m_currentlyPlaying.set(*next);
}

void Autoplay::onFailed(const QString& trackId, const PlaybackError& error) {
    const auto mode = m_appState.CurrentPlaylistAutoplayMode();
    // A missing mode differs from both values, so it also returns here, without a message.
    if (mode != PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST &&
        mode != PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST)
        return;
    const int index = m_engine.indexInPlaylist(trackId);
    if (index < 0)
        return;
    const QStringList ids = listedIds();
    // Inserted before the check, so a playlist of one broken track stops at once. With A, B and C
    // looping and all broken, A and B are skipped and C's failure ends the round; without this set
    // the loop would never end.
    m_failed.insert(trackId);
    const bool nothingPlays = std::all_of(
        ids.begin(), ids.end(), [this](const QString& id) { return m_failed.contains(id); });
    MessageSink::SnackBar bar;
    if (nothingPlays) {
        // Cleared so that a later attempt starts with a fresh count.
        m_failed.clear();
        bar.text = nothingPlayableText();
        m_messages.showSnackBar(bar);
        return;
    }
    bar.text = skippedText(m_engine.playlist().at(index).network.title, error);
    m_messages.showSnackBar(bar);
    const auto next = nextTrackId(index, ids, mode);
    // At the end of a playlist that does not loop there is no next track, so only the message
    // appears. The failed track itself is not started again.
    if (next && *next != trackId)
        m_engine.playFromBeginning(*next);
}

} // namespace tc
