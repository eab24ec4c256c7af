#pragma once

#include "core/store/store_connection.h"
#include "core/values/error.h"

#include <QString>
#include <QStringList>

struct sqlite3;

// The store's tables in its database file (see store_engine.h for what each
// holds) and the checks made when the file is opened.
namespace tc::storeengine::layout {

// The newest layout this code reads. A file with a higher version is
// refused, never rewritten.
constexpr int schemaVersion = 1;

// An error of opening the file: "Cannot open the database file <path>: why".
Error openError(ErrorCode code, const QString& path, const QString& why);

// The column names of a table, in order; empty when there is no such table.
QStringList tableColumns(sqlite3* db, const QString& table);

// What opening found of the store's tables and indexes. A piece that can be
// derived from the documents (the index entries, the unique index by path,
// the change log, the meta table) and is missing or of another shape is
// built again; one that holds the documents themselves (the documents, the
// field names and collection paths they are written with) cannot be, and
// the file is refused.
struct Inspection {
    bool started = false; // some store table exists
    QStringList rebuild;  // derivable tables and indexes to drop and create again
    bool rebuildEntries = false;
};

// Reads, writing nothing: refuses a file that is not a database or is damaged
// (data-loss), whose document tables are incomplete (data-loss), that was
// written by a newer version (failed-precondition), or that cannot be
// written (unavailable). Every message names the file.
Result<Inspection> checkBeforeWriting(sqlite3* db, const QString& path);

// Switches the file to the WAL journal with synchronous=NORMAL and sets the
// connection's caches. Only for a file that passed checkBeforeWriting.
Status configure(const StoreConnection& connection);

// Inside the caller's transaction: drops the pieces to rebuild, creates the
// tables and indexes that are missing and records the schema version in a
// new file. The caller rebuilds the index entries when asked.
Status repairAndCreate(const StoreConnection& connection, const Inspection& found);

// The index catalogue fingerprint the entries were built with; empty when none.
QString storedIndexFingerprint(sqlite3* db);

} // namespace tc::storeengine::layout
