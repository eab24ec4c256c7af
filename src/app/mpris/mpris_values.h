#pragma once

#include "core/playback/media_session.h"

#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

#include <optional>

// The values of the media player interfaces on the session bus, from what a
// MediaSession shows. Times on the bus are in microseconds.
namespace mpris {

inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The track id while there is no current track.
inline const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// The bus name of this app's player: "org.mpris.MediaPlayer2.tunecrate", or
// with ".instance<pid>" for a further process (on another data folder) when
// the plain one is taken.
QString busName(qint64 instancePid = 0);

// The object path that names a track on the bus: under the app's own
// namespace, the document id with every character outside [A-Za-z0-9]
// written as "_" and its UTF-8 bytes in hex, so that any id (they come from
// whoever wrote the document) gives a valid path, and different ids
// different paths.
QDBusObjectPath trackObjectPath(const QString& trackId);

QString playbackStatusName(tc::MediaSession::Status status);
QString loopStatusName(tc::LoopStatus status);
// "None", "Track" or "Playlist"; none for anything else.
std::optional<tc::LoopStatus> loopStatusFromName(const QString& name);

// "mpris:trackid" (the NoTrack path without a track), "mpris:length" (when
// known), "xesam:title", "xesam:album" (the playlist) and "xesam:artist" (the
// set, as a one-name list; empty while the set's name is unknown).
QVariantMap metadata(const std::optional<tc::MediaSession::Track>& track);

inline qint64 toMicroseconds(qint64 ms) {
    return ms * 1000;
}
inline qint64 toMilliseconds(qint64 us) {
    return us / 1000;
}

} // namespace mpris
