#pragma once

#include "core/storage/object_storage.h"
#include "core/values/error.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace tc::storage_detail {

// The metadata of the embedded storage's objects, in a small SQLite file
// (<storage root>/.metadata.db; the storage path rules keep every object out
// of names starting with "."):
//
//   storage_objects(path TEXT PRIMARY KEY, content_type TEXT (NULL = none),
//                   size INTEGER, time_created INTEGER, updated INTEGER)
//   storage_objects_by_size, an index on (size, path)
//
// times in microseconds since the Unix epoch; PRAGMA user_version = 1.
//
// The object files are the truth: a row is written after its object has been
// renamed into place, so a crash between the two leaves an object without a
// row, and readers then fall back to the file (see EmbeddedObjectStorage).
// Safe to use from several threads (one connection behind a mutex).
class ObjectMetadataTable {
public:
    // Opens or creates the file. Fails with data-loss for a damaged file,
    // failed-precondition for a newer layout, unavailable when it cannot be
    // opened.
    static Result<std::unique_ptr<ObjectMetadataTable>> open(const QString& path);
    ~ObjectMetadataTable();
    ObjectMetadataTable(const ObjectMetadataTable&) = delete;
    ObjectMetadataTable& operator=(const ObjectMetadataTable&) = delete;

    // Inserts or replaces the row of metadata.path.
    Status put(const ObjectMetadata& metadata);
    // The row of `path`; none when there is none; an error when the file
    // cannot be read.
    Result<std::optional<ObjectMetadata>> find(const QString& path);
    // The paths of at most `limit` objects of `size` bytes under `folder`
    // ("users/U1"), in path order (an index on size and path serves it).
    Result<std::vector<QString>> pathsOfSize(qint64 size, const QString& folder, int limit);
    // Removes the row of `path` (nothing when there is none).
    Status remove(const QString& path);

private:
    explicit ObjectMetadataTable(sqlite3* db) : m_db(db) {}
    Error lastError(const QString& what) const;

    sqlite3* m_db;
    std::mutex m_mutex;
};

} // namespace tc::storage_detail
