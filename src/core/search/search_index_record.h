#pragma once

#include "core/values/value.h"

#include <QString>

namespace tc::searchindex {

// The four indexes, named like the collections they mirror. Each is searched
// on one text field: the record's name, or a marker's note.
struct IndexInfo {
    int id;            // stored in the index tables; never reused
    QString name;      // "sets", "playlists", "tracks", "markers"
    QString nameField; // "set_name", "playlist_name", "track_name", "note_as_markdown"
};

// The index of the markers' notes: its records are kept with their track's
// readers and deletion state (see markerRecordOf).
inline constexpr int markersIndexId = 3;
inline constexpr int tracksIndexId = 2;

// The index of that name, or nullptr.
const IndexInfo* indexNamed(const QString& name);
// The index mirroring documents at collectionPath: the top-level collections
// "sets", "playlists", "tracks", and every track's "markers"
// ("tracks/<id>/markers"); nullptr for any other.
const IndexInfo* indexForCollection(const QString& collectionPath);
const IndexInfo& indexById(int id);

// The track id of a markers collection path ("tracks/T/markers" gives T), or
// "" for any other path.
QString trackIdOfMarkers(const QString& collectionPath);

// The index record of a stored document: every field of the document under
// its own key, with timestamps as integer milliseconds since the epoch (the
// floor, for instants before it) and references as their paths, also inside
// lists and maps ("collaborators"); every other value as stored.
ValueMap indexRecordOf(const ValueMap& stored);

// What a marker's record takes from its track: the track's "read_allowed"
// and "is_deleted" as its index record holds them (null when the track is
// not indexed).
struct TrackAccess {
    QString trackPath; // "tracks/<id>"
    Value readAllowed;
    Value isDeleted;
};

// The index record of a marker: indexRecordOf its stored data, with
// "track_ref" (the track's path), "read_allowed" (the track's readers) and
// "track_is_deleted" (the track's "is_deleted") set from `track`, whatever
// the marker document itself holds under those keys.
ValueMap markerRecordOf(const ValueMap& stored, const TrackAccess& track);
// `record` (a marker's index record) with the track's part replaced.
ValueMap withTrackAccess(ValueMap record, const TrackAccess& track);

} // namespace tc::searchindex
