/*
 * Sorts a player error into one PlaybackFailure by a chain of tests in which the first match wins,
 * drawing on the file on disk, the error code and words in the message, so the order of the
 * branches decides mixed cases.
 */
#include "media_error.h"

#include <QFileInfo>

namespace tc::ui {

namespace {

// True as soon as one word occurs anywhere in the message, ignoring case, so "404" also matches
// inside a longer number or a name.
bool mentions(const QString& message, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (message.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

PlaybackError
classifyMediaError(QMediaPlayer::Error error, const QString& message, const QUrl& url) {
    PlaybackFailure failure = PlaybackFailure::Other;
    // A remote URL gives an empty path here, which is why each use of the file info checks
    // isLocalFile() first.
    const QFileInfo local(url.isLocalFile() ? url.toLocalFile() : QString());
    // A directory also fails isFile() and counts as not found. Testing this before the size
    // matters, since a missing file reports size 0 and would pass for an empty one.
    if (url.isLocalFile() && !local.isFile()) {
        failure = PlaybackFailure::FileNotFound;
    } else if ((url.isLocalFile() && local.size() == 0) ||
               mentions(message, {"contains no data"})) {
        failure = PlaybackFailure::EmptyFile;
    } else if (mentions(message, {"not found", "404"})) {
        failure = PlaybackFailure::FileNotFound;
    } else if (error == QMediaPlayer::FormatError || mentions(message,
                                                              {"could not determine type",
                                                               "no decoder",
                                                               "missing plugin",
                                                               "missing a plug-in",
                                                               "not supported",
                                                               "could not decode",
                                                               "unsupported",
                                                               "text file"})) {
        // Reached only when no earlier wording matched: a FormatError whose message says "not
        // found" has already become FileNotFound.
        failure = PlaybackFailure::UnsupportedFormat;
    } else if (error == QMediaPlayer::AccessDeniedError ||
               mentions(message, {"forbidden", "unauthorized", "403", "401", "permission"})) {
        failure = PlaybackFailure::AccessDenied;
    } else if (error == QMediaPlayer::NetworkError || mentions(message,
                                                               {"could not resolve",
                                                                "could not connect",
                                                                "connection",
                                                                "network",
                                                                "timed out",
                                                                "timeout"})) {
        // Last because its words are broad: a NetworkError with "403 Forbidden" in its message has
        // already become AccessDenied.
        failure = PlaybackFailure::NetworkError;
    }
    return {failure, message};
}

} // namespace tc::ui
