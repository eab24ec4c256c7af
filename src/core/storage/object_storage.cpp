/*
 * Supplies the defaults a storage backend may override: plain path parsing and a refusal to
 * delete.
 */
#include "core/storage/object_storage.h"

#include <QMetaObject>

namespace tc {

Result<StorageReference> ObjectStorage::reference(const QString& path) const {
    return StorageReference::parse(path);
}

} // namespace tc

namespace tc {

// The refusal is queued, so the callback never runs inside this call; the path is copied because
// reference may be gone by then.
void ObjectStorage::deleteObject(const StorageReference& reference,
                                 QObject* context,
                                 std::function<void(Status)> callback) {
    QMetaObject::invokeMethod(
        context,
        [callback = std::move(callback), path = reference.path()] {
            callback(Error{ErrorCode::Unimplemented,
                           QStringLiteral("This storage does not delete \"%1\".").arg(path)});
        },
        Qt::QueuedConnection);
}

} // namespace tc
