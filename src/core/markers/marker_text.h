#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tc::markers {

// An import failure: invalid-argument with a message for the user.
Error importError(const QString& message);

// A note as one line of text, for the formats whose names are one line: the
// note's first line, with tabs and other control characters as spaces,
// trimmed. "**Bass**\ttoo loud\nsecond" gives "**Bass** too loud".
QString singleLine(const QString& note);

// The text of a marker file's bytes: UTF-8 (a leading byte-order mark is
// skipped), or UTF-16 or UTF-32 when the file starts with that encoding's
// byte-order mark. Fails, with a message naming the line, for bytes that are
// not UTF-8 and for a zero byte (binary data), and for more than
// kMaxImportTextBytes.
Result<QString> decodeText(const QByteArray& bytes);

// The lines of a text: split at "\n", "\r\n" or a lone "\r". A final line
// break ends the last line (it adds no empty line).
QStringList textLines(const QString& text);

} // namespace tc::markers
