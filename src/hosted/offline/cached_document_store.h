#pragma once

#include "core/app/message_sink.h"
#include "core/store/document_store.h"
#include "hosted/store/hosted_document_store.h"

#include <QString>

#include <memory>

namespace tc::hosted::offline {

// The hosted store with a copy on this machine (local_cache.h): what the app
// uses in hosted mode.
//
// Writes: a commit applies at once to the signed-in user's cache and to
// every open live query and document (their snapshots say they have pending
// writes), and joins a queue that is sent to the service in order, one batch
// at a time, each applied at most once (HostedDocumentStore::commitQueued).
// The service's answer confirms it; a refusal takes it back in every view
// and says in the snack bar what was not saved and why. The callback hears
// the service's answer, or, when the service cannot be reached, that the
// batch is kept in the queue (it is sent when the connection returns, also
// after a restart): a write fails only when the service refuses it.
//
// Reads: a one-time read asks the service and keeps what it answers; without
// a connection it answers from the cache. A live query or document answers
// at once from the cache when the service has answered it before (or the
// connection is down), then follows the service; what the service delivers
// is kept. Queries no declared index serves go to the service alone.
//
// Conflicts: the queue sends each batch as the app made it, so an update
// wins over older changes of the same fields and leaves the others (last
// write wins per field); a set replaces. A batch the service refuses
// (rules, a precondition) is taken back as any refusal.
//
// Threading: as DocumentStore.
class CachedDocumentStore : public DocumentStore {
public:
    struct Options {
        // How long a queued batch waits after the service could not be
        // reached before it is sent again (doubling, jittered), unless the
        // live stream says the connection is back first.
        int retryInitialMs = 1000;
        int retryMaxMs = 30000;
    };

    // cacheFolder: where each user's cache file lives (0700).
    CachedDocumentStore(HostedDocumentStore& remote,
                        QString cacheFolder,
                        QString database,
                        Options options);
    CachedDocumentStore(HostedDocumentStore& remote, QString cacheFolder, QString database)
        : CachedDocumentStore(remote, std::move(cacheFolder), std::move(database), Options{}) {}
    ~CachedDocumentStore() override;

    // Opens the user's cache and sends what its queue holds (empty: nobody,
    // no cache; reads and writes then go to the service alone).
    void setSignedInUser(const QString& uid);
    void setMessageSink(MessageSink* sink);
    // The cache file of the signed-in user (empty without one).
    QString cacheFile() const;

    void getDocument(const DocumentReference& reference,
                     QObject* context,
                     Callback<DocumentSnapshot> callback) override;
    Subscription watchDocument(const DocumentReference& reference,
                               QObject* context,
                               Callback<DocumentSnapshot> callback) override;
    void runQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) override;
    Subscription
    watchQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) override;
    void commit(WriteBatch batch, QObject* context, StatusCallback callback) override;
    // Not live while the live stream is not, or while the service cannot be
    // reached.
    bool isLive() const override;
    Subscription watchLive(QObject* context, std::function<void(bool live)> changed) override;
    int pendingWriteCount() const override;
    Subscription watchPendingWrites(QObject* context, std::function<void(int)> changed) override;
    void clearLocalCopy(const QString& uid) override;

    class Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace tc::hosted::offline
