#pragma once

#include <QString>

namespace tc {

// Why a source could not be played, as the card tells the user.
enum class PlaybackFailure {
    FileNotFound,      // no file at the path, or the server has no such object
    UnsupportedFormat, // not audio, or no decoder for it
    EmptyFile,         // the file or the server's answer holds no data at all
    NetworkError,      // the server could not be reached or broke off
    AccessDenied,      // the file or server refused access
    Other,
};

struct PlaybackError {
    PlaybackFailure failure = PlaybackFailure::Other;
    QString detail; // the platform's own message, for the debug log

    // The text the card shows: "File not found", "Unsupported format",
    // "Empty file", "Network error", "Access denied", or "Cannot play" for
    // any other failure.
    QString text() const;

    friend bool operator==(const PlaybackError&, const PlaybackError&) = default;
};

} // namespace tc
