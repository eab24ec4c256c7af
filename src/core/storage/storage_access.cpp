#include "core/storage/storage_access.h"

namespace tc::storage_access {
namespace {

// The uid whose folder holds `path` ("users/<uid>/<name>..."), or none.
std::optional<QString> folderOwner(const QString& path) {
    const QString prefix = QStringLiteral("users/");
    if (!path.startsWith(prefix)) {
        return std::nullopt;
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'), prefix.size());
    // A valid reference has no empty segment, so a slash here is followed by
    // at least one more segment.
    if (slash < 0) {
        return std::nullopt;
    }
    return path.mid(prefix.size(), slash - prefix.size());
}

} // namespace

Status check(const std::optional<QString>& uid, const StorageReference& reference, Access access) {
    const bool read = access == Access::Read;
    if (!uid) {
        return Error{
            ErrorCode::PermissionDenied,
            QStringLiteral("Nobody is signed in, so \"%1\" may not be %2.")
                .arg(reference.path(), read ? QStringLiteral("read") : QStringLiteral("written"))};
    }
    if (folderOwner(reference.path()) == uid) {
        return Done{};
    }
    return Error{
        ErrorCode::PermissionDenied,
        QStringLiteral("The signed-in user may not %1 \"%2\": each user reads and writes "
                       "only under users/<own id>/.")
            .arg(read ? QStringLiteral("read") : QStringLiteral("write"), reference.path())};
}

} // namespace tc::storage_access
