#pragma once

#include "core/playback/playback_error.h"

#include <QMediaPlayer>
#include <QString>
#include <QUrl>

namespace tc::ui {

// What a Qt Multimedia error of the gstreamer backend means for the user:
// a missing local file or a server without the object is "File not found",
// a file without a single byte "Empty file", undecodable data "Unsupported
// format", and so on. `message` is the
// player's error string, kept as the detail.
PlaybackError
classifyMediaError(QMediaPlayer::Error error, const QString& message, const QUrl& url);

} // namespace tc::ui
