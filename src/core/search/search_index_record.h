#pragma once

#include "core/values/value.h"

#include <QString>

namespace tc::searchindex {

// The three indexes, named like the collections they mirror. Each is searched
// on one text field, the record's name.
struct IndexInfo {
    int id;            // stored in the index tables; never reused
    QString name;      // "sets", "playlists", "tracks"
    QString nameField; // "set_name", "playlist_name", "track_name"
};

// The index of that name, or nullptr.
const IndexInfo* indexNamed(const QString& name);
// The index mirroring documents at collectionPath (only the top-level
// collections "sets", "playlists", "tracks"), or nullptr.
const IndexInfo* indexForCollection(const QString& collectionPath);
const IndexInfo& indexById(int id);

// The index record of a stored document: every field of the document under
// its own key, with timestamps as integer milliseconds since the epoch (the
// floor, for instants before it) and references as their paths, also inside
// lists and maps ("collaborators"); every other value as stored.
ValueMap indexRecordOf(const ValueMap& stored);

} // namespace tc::searchindex
