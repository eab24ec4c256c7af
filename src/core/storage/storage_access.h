#pragma once

#include "core/storage/storage_reference.h"
#include "core/values/error.h"

#include <QString>

#include <optional>

namespace tc::storage_access {

// What a call does with an object: Read (download URL, metadata) or Write
// (put).
enum class Access { Read, Write };

// The access rule of the object storage for the signed-in user, the same
// rule as deploy/storage.rules gives the hosted storage:
//
//   users/{uid}/{one or more segments}   read and write: uid only
//   anything else                        denied
//
// Without a signed-in user everything is denied. A refusal is
// permission-denied (the hosted storage's "unauthorized") and names the path.
Status check(const std::optional<QString>& uid, const StorageReference& reference, Access access);

} // namespace tc::storage_access
