#pragma once

#include "core/store/store_statement.h"
#include "core/values/error.h"

#include <QString>

#include <memory>
#include <vector>

struct sqlite3;

namespace tc::storeengine {

// The statements the engine runs, prepared once per connection.
enum class Sql {
    LoadDocument,
    InsertDocument,
    InsertNewDocument,
    UpdateDocument,
    InsertEntry,
    DeleteEntry,
    DeleteEntriesInRange,
    ScanIndex,
    ScanCollection,
    FindCollection,
    FindField,
    FindFieldName,
    InsertField,
    FindCollectionPath,
    InsertCollection,
    LastChange,
    ChangesSince,
    InsertChange,
    PruneChanges,
    DataVersion,
    Begin,
    CommitTransaction,
    Rollback,
    Count, // not a statement
};

// The SQL text of a statement.
const char* sqlText(Sql which);

// The engine's connection to its file: the handle, the file's path for
// messages, and the prepared statements. It does not own the handle (the
// engine closes it after everything prepared on it is gone).
class StoreConnection {
public:
    StoreConnection(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }

    // Prepares every statement; the tables must exist. Fails naming the
    // statement's failure.
    Status prepare();
    // Finalises the statements (before the handle is closed).
    void release() { m_statements.clear(); }

    Statement& operator[](Sql which) { return *m_statements[static_cast<size_t>(which)]; }

    // Runs SQL without results.
    Status exec(const char* sql) const;

    // The connection's last failure while doing `doing`: unavailable for a
    // busy, locked, full, read-only or unreachable file, data-loss for a
    // damaged one, internal otherwise. The message names the file.
    Error error(const QString& doing) const;

private:
    sqlite3* m_db;
    QString m_path;
    std::vector<std::unique_ptr<Statement>> m_statements;
};

} // namespace tc::storeengine
