#pragma once

#include "core/app/message_sink.h"
#include "core/store/document_store.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/token_source.h"
#include "hosted/store/listen_targets.h"
#include "hosted/store/store_retry.h"

#include <QNetworkAccessManager>

#include <map>
#include <memory>

namespace tc::hosted {

// The document store on the hosted document database, over its REST API:
// reads, one-time queries and atomic commits. Live documents and queries go
// through the shared listen stream (listen_targets.h); without one they fail
// with unimplemented.
//
// Every request carries the signed-in user's identity token, so the
// deployment's security rules apply; with nobody signed in requests go
// without one (and the rules refuse what needs a user). An "unauthenticated"
// answer refreshes the token once and sends the request again. Reads that
// fail for a passing reason are asked again with backoff; commits are
// ordered per document and retried only where that cannot apply them twice
// (store_commits.h).
//
// Failures keep the service's code (error.status, never the message text,
// which is kept: a missing index's message names the index to create); an
// unreachable service is unavailable. Writes are checked before anything is
// sent, as the embedded store checks them: validateWrite, and the document
// limits of the data each write leaves behind (an update is applied to the
// document as read just before the commit; one the user may not read is
// checked as far as the update itself goes and left to the service).
//
// Threading: as DocumentStore. The store must outlive nothing: callbacks stop
// with it.
class HostedDocumentStore : public DocumentStore {
public:
    HostedDocumentStore(HostedConfig config,
                        TokenSource& tokens,
                        QNetworkAccessManager& network,
                        ListenTargets* listen = nullptr);
    ~HostedDocumentStore() override;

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
    // A batch of a queue of pending writes (the offline cache's): checked
    // and sent as commit does, but nothing is shown; the answer carries each
    // written document's update time on the service. mayHaveBeenSent: see
    // StoreCommits::commitQueued.
    void commitQueued(std::vector<WriteBatch::Write> writes,
                      bool mayHaveBeenSent,
                      QObject* context,
                      std::function<void(Status, std::map<QString, Timestamp>)> answered);

    // As the listen stream says; always live without one.
    bool isLive() const override;
    Subscription watchLive(QObject* context, std::function<void(bool live)> changed) override;

    // The time limit of one request without progress (default 30 s).
    void setRequestTimeoutMs(int ms);
    // How failures that may pass are asked again (store_retry.h).
    void setRetryPolicy(const StoreRetryPolicy& policy);
    // Where a commit that finally failed is shown, naming what was not saved
    // (the app's snack bar); none by default. Must outlive the store.
    void setMessageSink(MessageSink* sink);
    // The signed-in user's uid (empty: nobody). A request made for one user
    // is never retried with another's token.
    void setSignedInUser(const QString& uid);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace tc::hosted
