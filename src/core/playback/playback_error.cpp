/*
 * Turns a playback failure into the fixed text a card shows, leaving the platform's own detail out
 * of it.
 */
#include "core/playback/playback_error.h"

namespace tc {

QString PlaybackError::text() const {
    switch (failure) {
    case PlaybackFailure::FileNotFound:
        return QStringLiteral("File not found");
    case PlaybackFailure::UnsupportedFormat:
        return QStringLiteral("Unsupported format");
    case PlaybackFailure::EmptyFile:
        return QStringLiteral("Empty file");
    case PlaybackFailure::NetworkError:
        return QStringLiteral("Network error");
    case PlaybackFailure::AccessDenied:
        return QStringLiteral("Access denied");
    case PlaybackFailure::Other:
        break;
    }
    // Also reached by a value outside the enumerators, so the text is never empty.
    return QStringLiteral("Cannot play");
}

} // namespace tc
