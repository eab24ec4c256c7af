#pragma once

#include "core/store/document_store.h"
#include "core/store/store_engine.h"

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <set>

namespace tc::hosted::offline {

// One signed-in user's copy of the hosted documents on this machine, and
// the writes of this machine that the service has not confirmed yet. A
// SQLite file (0600 in a 0700 folder) with the embedded store's tables
// (store_engine.h: the document codec, the index entries and the query
// evaluation are the embedded store's own) and three of its own:
//
//   offline_pending  seq -> a batch of writes (write_codec.h), the local
//                    time its server timestamps stand for, whether it may
//                    have been sent; in the order the app made them
//   offline_base     path -> the service's version of a document that
//                    pending writes touch (none when this machine has not
//                    seen the document), so that a refused write can be
//                    taken back and a newer version shown under the rest
//   offline_synced   the queries and documents the service has answered at
//                    least once, so that they are shown from here at once
//
// The documents of the store tables are what the user sees: the service's
// version with the pending writes applied in order. Every change here is one
// transaction: a write and its place in the queue are kept together or not
// at all. Synchronous, for one thread.
class LocalCache {
public:
    struct Pending {
        qint64 seq = 0;
        std::vector<WriteBatch::Write> writes;
        Timestamp localTime; // what its server timestamps show until confirmed
        bool maybeSent = false;
    };

    // Opens or creates the file. database: "projects/P/databases/D", for
    // the stored references.
    static Result<std::unique_ptr<LocalCache>> open(const QString& path, const QString& database);
    ~LocalCache();

    const QString& path() const;

    // What the user sees. Not-found for a document this machine does not
    // hold (or holds as missing).
    Result<DocumentSnapshot> get(const DocumentReference& reference);
    // The query over what this machine holds; failed-precondition for a
    // query no declared index serves.
    Result<QuerySnapshot> query(const Query& query);

    const std::deque<Pending>& pending() const { return m_pending; }
    bool hasPendingWrites(const QString& path) const { return m_pendingPaths.count(path) > 0; }
    // A document that a pending set of this machine makes and that the
    // service has not shown here: it may not hold it yet.
    bool isOnlyHere(const QString& path) const;

    // Applies a batch the app made to what the user sees and queues it. An
    // update of a document this machine does not hold is queued only (the
    // service judges it). Fails as the embedded store would (limits,
    // malformed writes, an update of a document created nowhere).
    Status commit(std::vector<WriteBatch::Write> writes, std::vector<DocumentChange>* changes);

    // Versions the service delivered (data none: a document that left a
    // query's result, forgotten unless pending writes touch it). A version
    // older than the one held is ignored.
    Status putServerVersions(const std::vector<StoreEngine::Version>& versions,
                             std::vector<DocumentChange>* changes);

    // The first pending batch is on its way (it may be applied from now on).
    Status markSent();
    // The service applied the first pending batch; updateTimes: its
    // documents' update times there. *refetch: documents whose shown data
    // holds guessed server timestamps, to be read again.
    Status confirm(const std::map<QString, Timestamp>& updateTimes,
                   std::vector<DocumentChange>* changes,
                   std::vector<DocumentReference>* refetch);
    // The service refused the first pending batch: it is taken back from
    // what the user sees. *known: the service's versions of its documents,
    // to name them.
    Status refuse(std::vector<DocumentChange>* changes, std::map<QString, ValueMap>* known);

    bool isSynced(const QString& key) const { return m_synced.count(key) > 0; }
    Status markSynced(const QString& key);

    // Applies a batch's writes of one document to data (none: missing).
    static std::optional<ValueMap> applyTo(std::optional<ValueMap> data,
                                           const std::vector<WriteBatch::Write>& writes,
                                           const QString& path,
                                           Timestamp time);

private:
    struct Base {
        std::optional<ValueMap> data; // none: not seen on the service
        Timestamp createTime;
        Timestamp updateTime;
    };

    LocalCache(std::unique_ptr<StoreEngine> engine, QString database);
    Status load();
    // The view of a document with pending writes: its base and the writes.
    StoreEngine::Version viewOf(const DocumentReference& reference, const Base& base) const;
    StoreEngine::TransactionWork saveBases(std::vector<QString> paths) const;
    Status takeOffQueue(const Pending& head,
                        const std::vector<StoreEngine::Version>& puts,
                        const std::vector<QString>& basePaths,
                        std::map<QString, Base> saved,
                        std::vector<DocumentChange>* changes);
    void recountPaths();

    std::unique_ptr<StoreEngine> m_engine;
    QString m_database;
    std::deque<Pending> m_pending;
    std::map<QString, int> m_pendingPaths; // path -> batches touching it
    std::map<QString, Base> m_base;
    std::set<QString> m_synced;
};

// The file of a user's cache in folder: named by a hash of the uid, so that
// no uid makes a path of its own.
QString cacheFileFor(const QString& folder, const QString& uid);

} // namespace tc::hosted::offline
