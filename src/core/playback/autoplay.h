#pragma once

#include "core/app/message_sink.h"
#include "core/app/observable.h"
#include "core/playback/playback_error.h"
#include "core/schema/enums/enums.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tc {

class LKAppState;
class PlaybackEngine;

// The id of the track to play after the one at `index` of `trackIds`, by the
// autoplay mode (getNextTrackIndex); none without a mode or for an index
// outside the list. The finished track's own id in "Play Single Track".
std::optional<QString>
nextTrackId(int index, const QStringList& trackIds, std::optional<PlaylistAutoplayMode> mode);

// What plays after a track, from the engine's playlist (the list's order,
// by document id), whether the tracks' rows exist or not:
// - a track played to its end: the next one by the autoplay mode is
//   announced in `currentlyPlayingTrackId` (the same id again changes
//   nothing, so "Play Single Track" stops);
// - a track cannot play, in "Play Playlist Once" or "Loop Playlist": it is
//   skipped with the message `Skipped "<name>": <reason>` (the card's
//   reason in lower case) and the next one plays; when every listed track
//   has failed since a track last played to its end, playback stops with
//   "Nothing in this playlist can be played" instead. (A broken source may
//   report that it plays before it fails, so only an end counts.)
class Autoplay : public QObject {
    Q_OBJECT

public:
    Autoplay(PlaybackEngine& engine,
             Observable<QString>& currentlyPlayingTrackId,
             LKAppState& appState,
             MessageSink& messages,
             QObject* parent = nullptr);

    static QString skippedText(const QString& trackName, const PlaybackError& error);
    static QString nothingPlayableText();

private:
    void onFinished(const QString& trackId);
    void onFailed(const QString& trackId, const PlaybackError& error);
    QStringList listedIds() const;

    PlaybackEngine& m_engine;
    Observable<QString>& m_currentlyPlaying;
    LKAppState& m_appState;
    MessageSink& m_messages;
    // The tracks that failed since a track last played to its end.
    QSet<QString> m_failed;
};

} // namespace tc
