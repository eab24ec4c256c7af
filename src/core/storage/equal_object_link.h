#pragma once

#include "core/storage/atomic_object_writer.h"
#include "core/storage/object_metadata_table.h"
#include "core/values/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tc::storage_detail {

// One copy of equal content per user: before a put copies a file (or bytes)
// to the object at `relativePath` ("users/<uid>/uploads/..."), the objects
// of the same size under the same user's folder ("users/<uid>") are
// compared with it byte by byte (a comparison stops at the first
// difference), and an equal one, if any, is given the new object's name as
// a hard link (linkAtomically) instead of a second copy. So a file
// uploaded twice, or a renamed copy, takes its space once; each object
// keeps its own name and metadata, and deleting one leaves the other.
// Objects of other users are never shared.
//
// Answers the bytes stored when it linked, none when there was nothing to
// link (no equal object, an empty file, or a file system without hard
// links: the put copies then), and the failure of a cancelled put (code
// cancelled) or of a source that cannot be read. At most
// kMaxCandidates objects are compared.
inline constexpr int kMaxEqualObjectCandidates = 8;

std::optional<Result<qint64>> linkEqualObjectForFile(ObjectMetadataTable& table,
                                                     const QString& root,
                                                     const QString& relativePath,
                                                     const QString& sourcePath,
                                                     const WriteControl& control);

std::optional<Result<qint64>> linkEqualObjectForBytes(ObjectMetadataTable& table,
                                                      const QString& root,
                                                      const QString& relativePath,
                                                      const QByteArray& bytes,
                                                      const WriteControl& control);

} // namespace tc::storage_detail
