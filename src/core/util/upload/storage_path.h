#pragma once

#include <QString>
#include <QtGlobal>

namespace tc {

// `text` without one final "/" ("a/b/" gives "a/b", "a//" gives "a/").
QString removeTrailingSlash(const QString& text);

// The user's upload folder in the object store: "users/" + uid + "/uploads".
QString firebasePathPrefix(const QString& uid);

// The object-store path of an uploaded file:
// removeTrailingSlash(firebasePathPrefix(uid)) + "/" + timestamp + "_" +
// position + "." + extension, where the timestamp is microseconds since the
// Unix epoch in decimal digits, the position is the file's place (from 0) in
// the picker's result, and the extension is the part of `fileName` after its
// last "." with its case kept (the whole name when it has no "."). The third
// file of a selection, "Intro.Take2.wav", goes to
// users/<uid>/uploads/<timestamp>_2.wav. Files of one selection differ by
// position even when they share a clock reading.
QString
getStoragePath(const QString& fileName, int position, const QString& uid, qint64 timestampMicros);

// As above, with the current time.
QString getStoragePath(const QString& fileName, int position, const QString& uid);

} // namespace tc
