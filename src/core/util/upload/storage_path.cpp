/*
 * Composes object-store paths from the user's folder, a time, a position and the file's extension;
 * the overload without a time reads the clock and delegates.
 */
#include "core/util/upload/storage_path.h"

#include "core/values/timestamp.h"

namespace tc {

QString removeTrailingSlash(const QString& text) {
    return text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
}

QString firebasePathPrefix(const QString& uid) {
    return QStringLiteral("users/") + uid + QStringLiteral("/uploads");
}

QString
getStoragePath(const QString& fileName, int position, const QString& uid, qint64 timestampMicros) {
    // Only the extension of the name reaches the path. A name ending in "." gives an empty one, so
    // the path ends in "." too.
    const QString extension = fileName.section(QLatin1Char('.'), -1);
    return removeTrailingSlash(firebasePathPrefix(uid)) + QLatin1Char('/') +
           QString::number(timestampMicros) + QLatin1Char('_') + QString::number(position) +
           QLatin1Char('.') + extension;
}

QString getStoragePath(const QString& fileName, int position, const QString& uid) {
    // The clock is read anew on each call, so files of one selection may get different timestamps.
    return getStoragePath(fileName, position, uid, Timestamp::now().microseconds());
}

} // namespace tc
