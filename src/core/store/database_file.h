#pragma once

#include "core/values/error.h"

#include <QString>

// The app's database file (<data dir>/tunecrate.db), which the identity
// service (tables "auth_..."), the document store ("docstore_...") and the
// search index ("search_...") share.
namespace tc::database_file {

// Checks, reading only, that the file is one this version may open and
// write: missing, empty, or an intact SQLite database every table, index,
// view and trigger of which belongs to the app (or to SQLite itself), whose
// document tables are of this version or older. The file is opened
// read-only: its bytes, its journal files and its journal mode stay as they
// are. Refuses with a message that names the file and says what to do, ending
// with `orElse` when given ("... Move it aside, or <orElse>."):
//   data-loss            not a database, or damaged
//   failed-precondition  another program's database, or a newer version's
//   unavailable          it cannot be read
Status check(const QString& path, const QString& orElse = {});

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
