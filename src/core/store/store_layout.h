#pragma once

#include "core/store/store_connection.h"
#include "core/values/error.h"

#include <QString>

struct sqlite3;

// The store's tables in its database file (see store_engine.h for what each
// holds) and the checks made when the file is opened.
namespace tc::storeengine::layout {

// The newest layout this code reads. A file with a higher version is
// refused, never rewritten.
constexpr int schemaVersion = 1;

// An error of opening the file: "Cannot open the database file <path>: why".
Error openError(ErrorCode code, const QString& path, const QString& why);

// Reads, writing nothing: refuses a file that is not a database or is damaged
// (data-loss), that was written by a newer version (failed-precondition), or
// that cannot be written (unavailable).
Status checkBeforeWriting(sqlite3* db, const QString& path);

// Switches the file to the WAL journal with synchronous=NORMAL and sets the
// connection's caches. Only for a file that passed checkBeforeWriting.
Status configure(const StoreConnection& connection);

// Inside the caller's transaction: creates the tables and indexes that are
// missing and records the schema version in a new file.
Status createTables(const StoreConnection& connection);

// The index catalogue fingerprint the entries were built with; empty when none.
QString storedIndexFingerprint(sqlite3* db);

} // namespace tc::storeengine::layout
