// Versions of documents known from elsewhere (a local cache of another
// store), stored with their own times, and transactions of the caller's own
// tables on the engine's connection.

#include "core/store/document_codec.h"
#include "core/store/store_engine.h"

#include <QSet>

#include <sqlite3.h>

namespace tc {

using namespace storeengine;

namespace {

// One statement prepared for the length of a call.
class OwnStatement {
public:
    OwnStatement(sqlite3* db, const char* sql) {
        // A failed prepare leaves m_stmt null, which the caller detects through get().
        sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    // Finalising a null statement does nothing, so this also holds after a failed prepare.
    ~OwnStatement() { sqlite3_finalize(m_stmt); }
    OwnStatement(const OwnStatement&) = delete;
    OwnStatement& operator=(const OwnStatement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    // Runs a statement that returns no rows, then resets it and clears its bindings so that the
    // next version can bind it afresh. The result is taken from the step, before the reset.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

// Runs work between BEGIN and COMMIT on the engine's connection. SQLite does not nest BEGIN, so
// work must not call transact() or putVersions() itself; the inner call would fail to start.
Status StoreEngine::transact(const TransactionWork& work) {
    {
        // The inner block resets the BEGIN statement before work runs.
        StatementScope begin(m_connection[Sql::Begin]);
        if (begin->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Starting a transaction"));
        }
    }
    if (Status s = work(m_db); !s) {
        StatementScope rollback(m_connection[Sql::Rollback]);
        rollback->step();
        // Follows every rollback, so that the engine's state in memory can be brought back in line
        // with the file.
        rolledBack();
        return s;
    }
    StatementScope commitStmt(m_connection[Sql::CommitTransaction]);
    if (commitStmt->step() != SQLITE_DONE) {
        // The error is taken before the rollback, which runs another statement on the connection
        // and may replace its last error.
        const Error error = m_connection.error(QStringLiteral("Committing"));
        StatementScope rollback(m_connection[Sql::Rollback]);
        rollback->step();
        rolledBack();
        return error;
    }
    // The collection keys and field names are confirmed only after COMMIT has succeeded, since
    // until then a rollback could still remove them.
    m_collections.committed();
    m_fields.committed();
    return Done{};
}

// Stores or deletes all the versions in one transaction: either all of them take effect, together
// with the work of also, or none does.
Status StoreEngine::putVersions(const std::vector<Version>& versions,
                                std::vector<DocumentChange>* changes,
                                const TransactionWork& also) {
    // Changes gather here first, so that a failed transaction leaves the caller's vector as it
    // was.
    std::vector<DocumentChange> local;
    const Status done = transact([&](sqlite3* db) -> Status {
        OwnStatement insert(db,
                            "INSERT INTO docstore_documents(collection, id, create_time, "
                            "update_time, data) VALUES(?1, ?2, ?3, ?4, ?5)");
        OwnStatement update(db,
                            "UPDATE docstore_documents SET create_time = ?2, update_time = ?3, "
                            "data = ?4 WHERE doc = ?1");
        OwnStatement remove(db, "DELETE FROM docstore_documents WHERE doc = ?1");
        if (!insert.get() || !update.get() || !remove.get()) {
            return m_connection.error(QStringLiteral("Preparing to store versions"));
        }
        for (const Version& version : versions) {
            const QString& path = version.reference.path();
            auto [collection, id] = splitDocumentPath(path);
            // Read inside the transaction, so if a path occurs twice in versions, the second pass
            // sees what the first one stored as its old state.
            const std::optional<Stored> stored = load(collection, id);
            // Null both when nothing is stored and when the stored row is damaged; stored tells
            // the two apart.
            const ValueMap* before = stored && stored->data ? &*stored->data : nullptr;
            const QString doing = QStringLiteral("Storing ") + path;
            // A version without data is a deletion. If nothing is stored at the path, there is
            // nothing to do and no change is reported.
            if (!version.data) {
                if (!stored) {
                    continue;
                }
                auto key = m_collections.keyOf(collection, false);
                if (!key || !key->has_value()) {
                    continue;
                }
                const IndexedDocument where{**key, collection, id};
                // Entries computed from nothing: every entry of the row goes.
                if (Status s = m_entries.replace(where, stored->doc, before, !before, ValueMap{});
                    !s) {
                    return s;
                }
                sqlite3_bind_int64(remove.get(), 1, stored->doc);
                if (!remove.step()) {
                    return m_connection.error(doing);
                }
                local.push_back(
                    DocumentChange{version.reference,
                                   collection,
                                   before ? std::optional<ValueMap>(*before) : std::nullopt,
                                   ValueMap{},
                                   Timestamp(),
                                   Timestamp()});
                continue;
            }
            // An identical version causes no write and no change. The times count too: equal data
            // with a newer update time is still written. A damaged row has no before, so it never
            // matches and is overwritten.
            if (stored && before && *before == *version.data &&
                stored->updateTime == version.updateTime &&
                stored->createTime == version.createTime) {
                continue;
            }
            // Passing true gives the collection a key if this is its first document.
            auto key = m_collections.keyOf(collection, true);
            if (!key) {
                return key.error();
            }
            const IndexedDocument where{**key, collection, id};
            auto bytes = encodeDocument(*version.data, m_fields);
            if (!bytes) {
                return m_connection.error(doing);
            }
            qint64 doc = 0;
            if (stored) {
                // Updating in place keeps the row id, which the index entries of the document
                // refer to.
                doc = stored->doc;
                // The parameters are numbered, so ?1 is the row id although it stands last in the
                // SQL.
                sqlite3_bind_int64(update.get(), 1, doc);
                sqlite3_bind_int64(update.get(), 2, version.createTime.microseconds());
                sqlite3_bind_int64(update.get(), 3, version.updateTime.microseconds());
                sqlite3_bind_blob(
                    update.get(), 4, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
                if (!update.step()) {
                    return m_connection.error(doing);
                }
            } else {
                sqlite3_bind_int64(insert.get(), 1, where.collectionKey);
                const QByteArray idUtf8 = id.toUtf8();
                // The length counts UTF-8 bytes, not characters: an id of the single letter "é"
                // has length 2. SQLITE_TRANSIENT makes SQLite take its own copy.
                sqlite3_bind_text(
                    insert.get(), 2, idUtf8.constData(), int(idUtf8.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert.get(), 3, version.createTime.microseconds());
                sqlite3_bind_int64(insert.get(), 4, version.updateTime.microseconds());
                sqlite3_bind_blob(
                    insert.get(), 5, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
                if (!insert.step()) {
                    return m_connection.error(doing);
                }
                // Must be read straight after the insert, because a later insert on this
                // connection, such as one of an index entry, can change it.
                doc = sqlite3_last_insert_rowid(db);
            }
            // The flag is true only for a damaged row, whose old entries cannot be worked out from
            // its data. For a new document before is null and the flag false; for a readable one
            // before is set and the flag false.
            if (Status s = m_entries.replace(where, doc, before, stored && !before, *version.data);
                !s) {
                return s;
            }
            local.push_back(DocumentChange{version.reference,
                                           collection,
                                           before ? std::optional<ValueMap>(*before) : std::nullopt,
                                           *version.data,
                                           version.createTime,
                                           version.updateTime});
        }
        // Runs last, after all the versions are written, and its failure rolls them back as well.
        if (also) {
            return also(db);
        }
        return Done{};
    });
    // Replaces the contents of the caller's vector, and does not append to them.
    if (done && changes) {
        *changes = std::move(local);
    }
    return done;
}

} // namespace tc
