#pragma once

#include "core/store/query.h"
#include "core/store/subscription.h"
#include "core/store/write_batch.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"
#include "core/values/value.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace tc {

// One document as read: its reference and its stored data.
struct DocumentSnapshot {
    DocumentReference reference;
    ValueMap data;
    Timestamp createTime;
    Timestamp updateTime;
    // Shown with a write of this machine that the database has not yet
    // confirmed (a hosted store's local echo); never for the embedded store.
    bool hasPendingWrites = false;
};

// The documents of a query result, in the query's order.
struct QuerySnapshot {
    std::vector<DocumentSnapshot> documents;
    // Some document has pending writes (see DocumentSnapshot).
    bool hasPendingWrites = false;
};

// The app's document database. Two implementations sit behind it: the
// embedded one on SQLite (the default) and the hosted database.
//
// Threading: every call is made on one thread (the UI thread) with a context
// object living there. Results and stream events are delivered on the
// context's thread, always asynchronously (never from inside the call), and
// never after the context has been destroyed or the subscription cancelled.
//
// Failures carry an ErrorCode: permission-denied (the access rules refuse the
// signed-in user), not-found (a missing document, for reads and updates),
// invalid-argument (a malformed query or write, or a document that would pass
// the hosted database's limits, document_limits.h), failed-precondition,
// unavailable (the database cannot be reached or opened), ...
//
// Reads never build an empty record: reading a missing document, once or
// live, delivers not-found instead of a snapshot.
class DocumentStore {
public:
    template <typename T> using Callback = std::function<void(Result<T>)>;
    using StatusCallback = std::function<void(Status)>;

    DocumentStore() = default;
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;
    virtual ~DocumentStore() = default;

    // 20 characters drawn from A-Z, a-z, 0-9 with a cryptographic generator.
    static QString generateDocumentId();
    // A reference to a new document with a generated id in the collection.
    static DocumentReference newDocument(const CollectionReference& collection);

    // The document once; not-found when it does not exist.
    virtual void getDocument(const DocumentReference& reference,
                             QObject* context,
                             Callback<DocumentSnapshot> callback) = 0;

    // The document now and after every change to it. A missing document is
    // delivered as a not-found failure; the stream stays open and delivers the
    // document if it is created later.
    virtual Subscription watchDocument(const DocumentReference& reference,
                                       QObject* context,
                                       Callback<DocumentSnapshot> callback) = 0;

    // The query's result once. An empty result is an empty list.
    virtual void
    runQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) = 0;

    // The query's whole result now and again whenever it changes (a commit
    // that leaves the result as it was delivers nothing). A failure ends the
    // stream.
    virtual Subscription
    watchQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) = 0;

    // Commits the writes atomically. Every document a write leaves behind
    // (after transforms and dotted updates) stays within the limits of
    // document_limits.h (nesting depth 20, 20,000 fields, 1 MiB), or the whole
    // batch fails with invalid-argument.
    virtual void commit(WriteBatch batch, QObject* context, StatusCallback callback) = 0;

    // Whether live results are the database's current state. The embedded
    // store's always are; a hosted store's are not while its connection to
    // the database keeps failing (listeners keep their last results, and get
    // the current ones once it is back). watchLive calls `changed` on
    // context's thread with each change, until the subscription ends.
    virtual bool isLive() const { return true; }
    virtual Subscription watchLive(QObject* context, std::function<void(bool live)> changed) {
        (void)context;
        (void)changed;
        return Subscription();
    }

    // Writes of this machine that the database has not confirmed yet (a
    // hosted store's queue of pending writes; the embedded store has none).
    // watchPendingWrites calls `changed` on context's thread with each new
    // count, until the subscription ends.
    virtual int pendingWriteCount() const { return 0; }
    virtual Subscription watchPendingWrites(QObject* context, std::function<void(int)> changed) {
        (void)context;
        (void)changed;
        return Subscription();
    }
    // Forgets what this machine keeps of the user's documents and writes (a
    // hosted store's cache and queue), at sign-out.
    virtual void clearLocalCopy(const QString& uid) { (void)uid; }

    // One-write commits.
    void set(const DocumentReference& reference,
             ValueMap data,
             QObject* context,
             StatusCallback callback);
    void update(const DocumentReference& reference,
                ValueMap data,
                QObject* context,
                StatusCallback callback);
};

} // namespace tc
