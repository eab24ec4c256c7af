/*
 * Accepts a path that parses as a document reference and has one slash: "tracks/a1" passes,
 * "tracks/a1/notes/n1" has three and fails.
 */
#include "track_drag.h"

#include "core/values/document_reference.h"

namespace tc::ui {

bool TrackDrag::isTrackPath(const QString& path) {
    const auto reference = DocumentReference::tryParse(path);
    return reference && reference->path().count(QLatin1Char('/')) == 1 &&
           reference->path().startsWith(QLatin1String("tracks/"));
}

} // namespace tc::ui
