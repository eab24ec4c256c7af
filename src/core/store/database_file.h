#pragma once

#include "core/values/error.h"

#include <QString>

// The app's database file (<data dir>/tunecrate.db), which the identity
// service (tables "auth_..."), the document store ("docstore_...") and the
// search index ("search_...") share.
namespace tc::database_file {

// Creates the file, empty and readable and writable by its owner alone
// (0600, whatever the umask), when it is missing, so that SQLite, which gives
// its journal files (-wal, -shm) the database file's mode, keeps them private
// too. Fails with unavailable naming the file.
Status createPrivate(const QString& path);

// Sets 0600 on the file and on its journal files (-wal, -shm, -journal)
// where they exist. Fails with unavailable naming the file it could not
// change.
Status tighten(const QString& path);

} // namespace tc::database_file
