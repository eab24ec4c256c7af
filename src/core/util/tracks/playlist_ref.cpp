/*
 * Refuses an id with several segments before building the reference.
 */
#include "core/util/tracks/playlist_ref.h"

#include "core/values/error.h"

namespace tc {

DocumentReference getPlaylistRefFromPlaylistDocID(const QString& id) {
    // An id such as "a/b/c" would otherwise form a path to a deeper document.
    if (id.contains(QLatin1Char('/'))) {
        throw InvalidPathError(
            QStringLiteral("The playlist id \"%1\" contains \"/\"; an id is one path segment.")
                .arg(id));
    }
    return DocumentReference(QStringLiteral("playlists/") + id);
}

} // namespace tc
