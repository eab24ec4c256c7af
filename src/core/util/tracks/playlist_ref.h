#pragma once

#include "core/values/document_reference.h"

#include <QString>

namespace tc {

// The reference of the playlist document `id`: "playlists/" + id.
// Throws InvalidPathError when `id` is not one valid path segment (empty,
// "." or "..", or containing "/"), since no playlist has such an id; callers
// holding the empty "no playlist selected" id check for it first.
DocumentReference getPlaylistRefFromPlaylistDocID(const QString& id);

} // namespace tc
