/*
 * Keeps the store's SQL in one place, compiles it up front into a table indexed by enumerator, and
 * turns SQLite failures into the store's errors. prepare() needs the tables to exist, while exec()
 * also serves the steps before that. Both build their failures with error(), which reads the
 * connection's last failure and so has to run before another call on the handle replaces it.
 */
#include "core/store/store_connection.h"

#include <sqlite3.h>

namespace tc::storeengine {

// The parameter numbers are a contract with the bind calls elsewhere, so the two have to change
// together.
const char* sqlText(Sql which) {
    switch (which) {
    case Sql::LoadDocument:
        return "SELECT doc, create_time, update_time, data FROM docstore_documents "
               "WHERE collection = ?1 AND id = ?2";
    case Sql::InsertDocument:
        return "INSERT INTO docstore_documents(collection, id, create_time, update_time, data) "
               "VALUES(?1, ?2, ?3, ?4, ?5)";
    // Both times share ?3, which makes the data ?4 here but ?5 in InsertDocument. A conflict still
    // steps to SQLITE_DONE; tryCreate learns from sqlite3_changes() being 0 that the document
    // exists.
    case Sql::InsertNewDocument:
        return "INSERT INTO docstore_documents(collection, id, create_time, update_time, data) "
               "VALUES(?1, ?2, ?3, ?3, ?4) ON CONFLICT(collection, id) DO NOTHING";
    case Sql::UpdateDocument:
        return "UPDATE docstore_documents SET update_time = ?2, data = ?3 WHERE doc = ?1";
    case Sql::InsertEntry:
        return "INSERT OR REPLACE INTO docstore_index_entries(key, doc) VALUES(?1, ?2)";
    case Sql::DeleteEntry:
        return "DELETE FROM docstore_index_entries WHERE key = ?1";
    // The upper bound is excluded, and the test on doc spares other documents' entries in the same
    // range.
    case Sql::DeleteEntriesInRange:
        return "DELETE FROM docstore_index_entries WHERE key >= ?1 AND key < ?2 AND doc = ?3";
    case Sql::ScanIndex:
        return "SELECT d.collection, d.id, d.create_time, d.update_time, d.data "
               "FROM docstore_index_entries AS e JOIN docstore_documents AS d ON d.doc = e.doc "
               "WHERE e.key >= ?1 AND e.key < ?2 ORDER BY e.key";
    case Sql::ScanCollection:
        return "SELECT id, create_time, update_time, data FROM docstore_documents "
               "WHERE collection = ?1 ORDER BY id";
    case Sql::FindCollection:
        return "SELECT id FROM docstore_collections WHERE path = ?1";
    case Sql::FindField:
        return "SELECT id FROM docstore_fields WHERE name = ?1";
    case Sql::FindFieldName:
        return "SELECT name FROM docstore_fields WHERE id = ?1";
    case Sql::InsertField:
        return "INSERT INTO docstore_fields(name) VALUES(?1)";
    case Sql::FindCollectionPath:
        return "SELECT path FROM docstore_collections WHERE id = ?1";
    case Sql::InsertCollection:
        return "INSERT INTO docstore_collections(path) VALUES(?1)";
    case Sql::LastChange:
        return "SELECT seq, commit_time FROM docstore_changes ORDER BY seq DESC LIMIT 1";
    case Sql::ChangesSince:
        return "SELECT seq, collection FROM docstore_changes WHERE seq > ?1 ORDER BY seq";
    case Sql::InsertChange:
        return "INSERT INTO docstore_changes(seq, collection, commit_time) VALUES(?1, ?2, ?3)";
    case Sql::PruneChanges:
        return "DELETE FROM docstore_changes WHERE seq <= ?1";
    // The value changes when another connection commits to the file, not on this connection's own
    // commits.
    case Sql::DataVersion:
        return "PRAGMA data_version";
    // Takes the write lock at once, so a transaction that reads first cannot fail later on when it
    // turns to writing.
    case Sql::Begin:
        return "BEGIN IMMEDIATE";
    case Sql::CommitTransaction:
        return "COMMIT";
    case Sql::Rollback:
        return "ROLLBACK";
    case Sql::Count:
        break;
    }
    return "";
}

Status StoreConnection::prepare() {
    m_statements.clear();
    for (int i = 0; i < static_cast<int>(Sql::Count); ++i) {
        // Pushed in enumerator order, because operator[] uses the enumerator as the position.
        m_statements.push_back(std::make_unique<Statement>(m_db, sqlText(static_cast<Sql>(i))));
        if (!m_statements.back()->isValid()) {
            // Built before the statements are cleared, as finalising them also goes through the
            // handle.
            Error failure = error(QStringLiteral("Preparing a statement"));
            m_statements.clear();
            return failure;
        }
    }
    return Done{};
}

// May hold several statements; those before a failing one stay in effect unless a transaction
// around them is rolled back.
Status StoreConnection::exec(const char* sql) const {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return error(QStringLiteral("Preparing the database"));
    }
    return Done{};
}

Error StoreConnection::error(const QString& doing) const {
    const int code = sqlite3_extended_errcode(m_db);
    // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT, 517 or 0x205,
    // becomes 5, SQLITE_BUSY.
    const int primary = code & 0xFF;
    ErrorCode ours = ErrorCode::Internal;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR ||
        primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
        ours = ErrorCode::Unavailable;
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        ours = ErrorCode::DataLoss;
    }
    // One arg() call fills all three places in a single pass, so a "%1" inside the path or message
    // is left as it is.
    return Error{ours,
                 QStringLiteral("%1 failed in the database file %2: %3")
                     .arg(doing, m_path, QString::fromUtf8(sqlite3_errmsg(m_db)))};
}

} // namespace tc::storeengine
