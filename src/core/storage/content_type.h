#pragma once

#include <QString>

#include <optional>

namespace tc {

// The content type of an object, looked up from its path's extension (the
// text after the last "." of the last segment, lower-cased) in the standard
// extension table: "mp3" gives "audio/mpeg", "wav" "audio/x-wav", "aac"
// "audio/x-aac"; the table also knows the other common audio types (flac,
// ogg, oga, opus, m4a, aif, aiff, mid, midi, weba). An unknown extension, or a
// name without ".", gives none.
std::optional<QString> contentTypeForPath(const QString& path);

} // namespace tc
