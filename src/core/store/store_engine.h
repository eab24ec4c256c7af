#pragma once

#include "core/store/change_log.h"
#include "core/store/collection_numbers.h"
#include "core/store/commit_observer.h"
#include "core/store/document_store.h"
#include "core/store/field_dictionary.h"
#include "core/store/index_catalogue.h"
#include "core/store/index_entries.h"
#include "core/store/store_connection.h"
#include "core/store/store_layout.h"
#include "core/store/wal_checkpointer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace tc {

// One document that a commit changed: its data before the commit (none when
// it was created) and after.
struct DocumentChange {
    DocumentReference reference;
    QString collectionPath;
    std::optional<ValueMap> before;
    ValueMap after;
    Timestamp createTime;
    Timestamp updateTime; // the commit time
};

// The embedded store's SQLite work, synchronous, for one thread.
//
// Tables (all named "docstore_...", so that other parts of the app may keep
// their own tables in the same file):
//   docstore_meta           key/value: schema version, index catalogue
//   docstore_fields         number <-> field name: stored documents name
//                           their fields by number (document_codec.h)
//   docstore_collections    number <-> collection path, so that rows and index
//                           keys carry a small number instead of the path
//   docstore_documents      rowid "doc" -> collection number, id, create and
//                           update time (µs), data (document_codec.h); new
//                           documents append at the end of the table, and a
//                           small unique index finds them by (collection, id)
//   docstore_index_entries  (key, doc), WITHOUT ROWID: the entries of the
//                           declared indexes (index_catalogue.h); a query reads
//                           one key range and each matching row by its rowid
//   docstore_changes        (seq, collection path, commit time): which
//                           collections each commit touched, for other
//                           processes' live queries; the newest 4096 are kept
//
// The pieces, each in its own file: the connection and its statements
// (store_connection.h), the file checks and tables (store_layout.h), the
// field and collection numbers (field_dictionary.h, collection_numbers.h),
// the index entries (index_entries.h), the change log (change_log.h) and the
// checkpoint thread (wal_checkpointer.h). This class ties them together:
// opening (store_engine.cpp), reads and queries (store_engine_reads.cpp) and
// commits (store_engine_commit.cpp).
class StoreEngine {
public:
    // The newest layout this code reads. A file with a higher version is
    // refused, never rewritten.
    static constexpr int schemaVersion = storeengine::layout::schemaVersion;

    // Checkpoints (copying the WAL back into the database file, with two
    // syncs) run on a background thread with its own connection, so that a
    // commit on the caller's thread only appends to the WAL. After a commit
    // leaves 1,000 or more pages in the WAL the thread runs a passive
    // checkpoint; should it fall behind (16,000 pages), the commit checkpoints
    // itself.
    //
    // Opens (creating when missing) the database file. Refuses, before
    // writing anything, a file that is not a database or is damaged (data-
    // loss), that was written by a newer version (failed-precondition), or
    // that cannot be opened or written (unavailable); every message names the
    // file. Sets WAL journal mode with synchronous=NORMAL (a crash of the
    // process never loses a commit; a power loss may lose the last ones).
    //
    // Checks every table and index of the store (store_layout.h): the index
    // entries, the unique index by path, the change log and the meta table
    // are built again when missing or of another shape (the entries from the
    // stored documents); a file whose documents, field names or collection
    // paths are missing is refused with data-loss, untouched. Observers check
    // their own tables the same way in attach().
    //
    // Checks every table and index of the store (store_layout.h): the index
    // entries, the unique index by path, the change log and the meta table
    // are built again when missing or of another shape (the entries from the
    // stored documents); a file whose documents, field names or collection
    // paths are missing is refused with data-loss, untouched. Observers check
    // their own tables the same way in attach().
    //
    // observers: kept in step with the documents inside every commit (see
    // CommitObserver); attached before open returns.
    static Result<std::unique_ptr<StoreEngine>>
    open(const QString& path, std::vector<std::shared_ptr<CommitObserver>> observers = {});
    ~StoreEngine();
    StoreEngine(const StoreEngine&) = delete;
    StoreEngine& operator=(const StoreEngine&) = delete;

    const QString& path() const { return m_connection.path(); }

    // uid: the signed-in user; with enforceRules the access rules apply.
    Result<DocumentSnapshot> getDocument(const DocumentReference& reference,
                                         const std::optional<QString>& uid);
    Result<QuerySnapshot> runQuery(const Query& query, const std::optional<QString>& uid);

    // Applies the writes in one transaction with one commit time, all or
    // nothing. On success, *changes lists the documents whose data changed (a
    // write that leaves a document as it was changes nothing, and keeps its
    // update time). With the rules on, every write is judged once all of them
    // are applied, against the documents as the batch leaves them.
    Status commit(WriteBatch batch,
                  const std::optional<QString>& uid,
                  std::vector<DocumentChange>* changes);

    // Work of the caller's own tables inside a transaction of this
    // connection: a failure rolls the whole transaction back.
    using TransactionWork = std::function<Status(sqlite3* db)>;

    // As commit, with `also` run inside the same transaction after the
    // writes, given the commit time they were applied with (a local cache
    // records its queue of writes with them, and the time its server
    // timestamps stand for).
    using CommitWork = std::function<Status(sqlite3* db, Timestamp commitTime)>;
    Status commit(WriteBatch batch,
                  const std::optional<QString>& uid,
                  std::vector<DocumentChange>* changes,
                  const CommitWork& also);

    // A version of a document known from elsewhere, stored as it is with
    // its own times (data none: the document is to be forgotten). No rules,
    // no transforms, no limits: the caller holds a copy of another store.
    struct Version {
        DocumentReference reference;
        std::optional<ValueMap> data;
        Timestamp createTime;
        Timestamp updateTime;
    };

    // Stores the versions in one transaction, with `also` inside it. On
    // success *changes lists the documents whose data or update time
    // changed; a forgotten document is a change whose `after` is empty and
    // whose update time is zero.
    Status putVersions(const std::vector<Version>& versions,
                       std::vector<DocumentChange>* changes,
                       const TransactionWork& also = {});

    // Runs `work` in a transaction of its own (reads and writes of the
    // caller's tables).
    Status transact(const TransactionWork& work);

    // Collections that other connections changed since the last call (or
    // since open). Cheap when nothing changed: one PRAGMA data_version.
    ExternalChanges takeExternalChanges();

    // Rolls back a transaction left open by an exception during commit.
    void abandonTransaction();

    // Off only for tests of the storage itself; the app always enforces.
    void setEnforceRules(bool enforce) { m_enforceRules = enforce; }

private:
    struct Stored {
        qint64 doc = 0; // the row
        Timestamp createTime;
        Timestamp updateTime;
        std::optional<ValueMap> data; // none when the stored bytes do not decode
        QByteArray undecoded;         // the stored bytes when they do not decode
    };

    StoreEngine(const QString& path, sqlite3* db);
    // The collection path and id of a document path.
    static std::pair<QString, QString> splitDocumentPath(const QString& path);
    Status initialise();
    Status forEachStored(const QString& collectionPath,
                         const CommitObserver::DocumentVisitor& visit);

    std::optional<Stored> load(const QString& collectionPath, const QString& id);
    std::optional<ValueMap> loadData(const DocumentReference& reference);
    Status writeDocument(const IndexedDocument& where,
                         const std::optional<Stored>& before,
                         const ValueMap& after,
                         Timestamp commitTime);
    // Stores a set as a new document when none exists; none when the
    // document exists. (The rules judge it with the rest of the batch.)
    Result<std::optional<DocumentChange>> tryCreate(WriteBatch::Write& write,
                                                    const QString& collection,
                                                    const QString& id,
                                                    Timestamp commitTime);
    // Forgets what the rolled-back transaction added to the caches.
    void rolledBack();
    Result<QuerySnapshot> scanIndex(const Query& query, const IndexScan& scan);
    Result<QuerySnapshot> scanCollection(const Query& query, qint64 collection);

    std::vector<std::shared_ptr<CommitObserver>> m_observers;
    sqlite3* m_db = nullptr;
    storeengine::StoreConnection m_connection;
    storeengine::FieldDictionary m_fields;
    storeengine::CollectionNumbers m_collections;
    storeengine::IndexEntries m_entries;
    storeengine::ChangeLog m_changes;
    std::unique_ptr<storeengine::WalCheckpointer> m_checkpointer;
    bool m_enforceRules = true;
};

} // namespace tc
