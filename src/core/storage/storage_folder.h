#pragma once

#include "core/values/error.h"

#include <QString>

namespace tc::storage_detail {

// Everything the embedded storage keeps is the signed-in account's alone:
// every folder under the storage root (the root included) has mode 0700, and
// every file (objects, partial files, the metadata database with its -wal and
// -shm) mode 0600, whatever the process's umask.
inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Makes the folder `path` (absolute) and its missing parents, each new folder
// with mode 0700; `path` itself is set to 0700 when it already existed.
// Fails with unavailable, naming the folder, when one cannot be made or
// tightened.
Status makePrivateFolder(const QString& path);

// Creates the empty file `path` with mode 0600 when it is missing, and sets an
// existing one (and an existing `path`-wal and `path`-shm, which SQLite
// creates with the database's own mode) to 0600. Fails with unavailable,
// naming the file.
Status makePrivateFile(const QString& path);

// What one pass of tidyStorageFolder did.
struct FolderTidy {
    // Folders and files whose mode was changed to 0700 / 0600.
    int tightened = 0;
    // Partial files of interrupted uploads that were removed.
    int removedPartialFiles = 0;
};

// One walk over everything under `root` at open: sets every folder to 0700
// and every file to 0600, and removes partial files (isPartialFileName) last
// modified at least `minAgePartialSeconds` ago: leftovers of a crashed or
// killed upload (fresh ones may belong to an upload still running in another
// instance of the app). Symbolic links are neither followed nor changed.
// Entries that cannot be changed are logged and skipped.
FolderTidy tidyStorageFolder(const QString& root, qint64 minAgePartialSeconds);

} // namespace tc::storage_detail
