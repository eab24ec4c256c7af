#pragma once

#include <QString>

#include <optional>

namespace tc {

// File names of picked or uploaded files. The argument is either a plain
// local path as the file picker gives it ("/home/me/Take%201.wav" is a file
// whose name really contains "%20") or a URL with a scheme
// ("file:///home/me/Take%201.wav"). Only a URL is percent-decoded: decoding a
// plain path would name another file, or fail on a name like
// "100% mix.wav". In a URL, a "%" that does not start a valid escape is kept
// as it is.
//
// A URL here is text that starts with a scheme of at least two characters
// (a letter, then letters, digits, "+", "-" or ".") followed by ":/".

// Whether `pathOrUrl` is a URL in the sense above.
bool isUrlWithScheme(const QString& pathOrUrl);

// The last "/"-separated segment ("/a/My.Song.v2.mp3" gives "My.Song.v2.mp3").
QString getFileNameFromFilePath(const QString& pathOrUrl);

// The last "/"-separated segment cut before its first "." ("My.Song.v2.mp3"
// gives "My"; a name starting with "." gives "").
QString getFileNameFromFilePathWithoutExtension(const QString& pathOrUrl);

// None for none, else getFileNameFromFilePath.
std::optional<QString> getFileFromFilePath(const std::optional<QString>& pathOrUrl);

// The local file a picked path names: a file: URL becomes its local path,
// another URL its percent-decoded text, and a plain path is used as it is.
QString localFilePathFromPath(const QString& pathOrUrl);

} // namespace tc
