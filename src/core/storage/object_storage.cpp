/*
 * Default path check for storage backends, which may override it.
 */
#include "core/storage/object_storage.h"

namespace tc {

Result<StorageReference> ObjectStorage::reference(const QString& path) const {
    return StorageReference::parse(path);
}

} // namespace tc
