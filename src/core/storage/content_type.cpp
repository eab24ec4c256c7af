/*
 * Maps the extension of a path's last segment to an audio content type by a linear search of a
 * small fixed table.
 */
#include "core/storage/content_type.h"

#include <array>
#include <utility>

namespace tc {

std::optional<QString> contentTypeForPath(const QString& path) {
    static constexpr std::array<std::pair<const char*, const char*>, 13> kTable{{
        {"mp3", "audio/mpeg"},
        {"wav", "audio/x-wav"},
        {"aac", "audio/x-aac"},
        {"flac", "audio/flac"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"opus", "audio/opus"},
        {"m4a", "audio/mp4"},
        {"aif", "audio/x-aiff"},
        {"aiff", "audio/x-aiff"},
        {"mid", "audio/midi"},
        {"midi", "audio/midi"},
        {"weba", "audio/webm"},
    }};
    // Cutting the folders off first keeps a dot in a folder name out of the search: "a.mp3/take"
    // gives none.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    // "Song.MP3" gives "mp3"; a name ending in a dot gives an empty extension, which matches no
    // row.
    const QString extension = name.mid(dot + 1).toLower();
    for (const auto& [ext, type] : kTable) {
        if (extension == QLatin1String(ext)) {
            return QString::fromLatin1(type);
        }
    }
    return std::nullopt;
}

} // namespace tc
