// The live half of the hosted store: targets on the shared listen stream,
// whose whole document sets are decoded, ordered as the query orders them and
// delivered when they differ from the last delivery.

#include "hosted/store/hosted_document_store.h"
#include "hosted/store/hosted_document_store_private.h"
#include "hosted/store/rest_query.h"
#include "hosted/store/value_codec.h"

#include <QPointer>

namespace tc::hosted {

namespace {

Error noLiveStream() {
    return Error{ErrorCode::Unimplemented,
                 QStringLiteral("Live queries need the document database's listen stream.")};
}

// Two deliveries show the same when they hold the same documents with the
// same data in the same order (times are left out: a write that changes
// nothing is no change).
bool sameDocuments(const std::vector<DocumentSnapshot>& a, const std::vector<DocumentSnapshot>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].reference != b[i].reference || !(a[i].data == b[i].data))
            return false;
    }
    return true;
}

// One live target's state, shared by its stream callback and its
// subscription.
struct LiveTarget {
    ListenTargets* listen = nullptr;
    QPointer<QObject> storeOwner;   // null once the store is gone
    DocumentNames* names = nullptr; // the store's; only while it lives
    int id = 0;
    bool ended = false;
    // The last delivery's documents (none delivered yet); a document target
    // delivers not-found for an empty set, remembered as an empty list.
    std::optional<std::vector<DocumentSnapshot>> last;

    // Keeps the documents' names, to name a write that fails.
    void rememberNames(const std::vector<DocumentSnapshot>& documents) const {
        if (!storeOwner)
            return;
        for (const DocumentSnapshot& doc : documents)
            names->remember(doc.reference, doc.data);
    }

    void end() {
        if (ended)
            return;
        ended = true;
        // Not from inside the stream's callback: the removal is posted.
        if (storeOwner) {
            postTo(storeOwner.data(), [listen = listen, id = id, owner = storeOwner] {
                if (owner)
                    listen->remove(id);
            });
        }
    }
};

Subscription subscriptionOf(const std::shared_ptr<LiveTarget>& target) {
    return Subscription([target] { target->end(); });
}

template <typename T>
Subscription failNow(QObject* context, std::function<void(Result<T>)> callback, Error error) {
    postTo(context,
           [callback = std::move(callback), error = std::move(error)] { callback(error); });
    return Subscription();
}

} // namespace

Subscription HostedDocumentStore::watchQuery(const Query& query,
                                             QObject* context,
                                             Callback<QuerySnapshot> callback) {
    if (!d->listen)
        return failNow(context, std::move(callback), noLiveStream());
    Result<rest::RestQuery> restQuery = rest::toRestQuery(query, d->requests.database());
    if (!restQuery)
        return failNow(context, std::move(callback), restQuery.error());

    auto target = std::make_shared<LiveTarget>();
    target->listen = d->listen;
    target->storeOwner = d->requests.owner();
    target->names = &d->commits.names();
    ListenStream::Target listenTarget;
    listenTarget.parent = restQuery->parent;
    listenTarget.structuredQuery = restQuery->structuredQuery;
    target->id = d->listen->add(
        listenTarget,
        context,
        [target, query, callback = std::move(callback)](Result<std::vector<QJsonObject>> snapshot) {
            if (target->ended)
                return;
            if (!snapshot) {
                target->end();
                callback(snapshot.error());
                return;
            }
            // A document that does not decode is left out (and logged); the
            // others are delivered and the query stays live.
            std::vector<DocumentSnapshot> documents = rest::decodeDocumentsLeavingOutBad(*snapshot);
            target->rememberNames(documents);
            rest::sortAsQueryResult(query, documents);
            if (target->last && sameDocuments(*target->last, documents))
                return;
            target->last = documents;
            callback(QuerySnapshot{std::move(documents)});
        });
    return subscriptionOf(target);
}

Subscription HostedDocumentStore::watchDocument(const DocumentReference& reference,
                                                QObject* context,
                                                Callback<DocumentSnapshot> callback) {
    if (!d->listen)
        return failNow(context, std::move(callback), noLiveStream());

    auto target = std::make_shared<LiveTarget>();
    target->listen = d->listen;
    target->storeOwner = d->requests.owner();
    target->names = &d->commits.names();
    ListenStream::Target listenTarget;
    listenTarget.documentName = rest::documentName(d->requests.database(), reference.path());
    target->id = d->listen->add(
        listenTarget,
        context,
        [target, reference, callback = std::move(callback)](
            Result<std::vector<QJsonObject>> snapshot) {
            if (target->ended)
                return;
            std::optional<Error> failure;
            if (!snapshot)
                failure = snapshot.error();
            else if (snapshot->size() > 1)
                failure = Error{ErrorCode::Internal,
                                QStringLiteral("The listen stream delivered several documents "
                                               "for %1.")
                                    .arg(reference.path())};
            if (failure) {
                target->end();
                callback(*failure);
                return;
            }
            std::vector<DocumentSnapshot> documents = rest::decodeDocumentsLeavingOutBad(*snapshot);
            if (documents.size() < snapshot->size()) {
                // Logged; the stream stays open for a version that decodes.
                target->last.reset();
                callback(
                    Error{ErrorCode::DataLoss,
                          QStringLiteral("The document %1 cannot be read.").arg(reference.path())});
                return;
            }
            target->rememberNames(documents);
            if (target->last && sameDocuments(*target->last, documents))
                return;
            target->last = documents;
            if (documents.empty()) {
                callback(
                    Error{ErrorCode::NotFound,
                          QStringLiteral("The document %1 does not exist.").arg(reference.path())});
                return;
            }
            callback(std::move(documents.front()));
        });
    return subscriptionOf(target);
}

bool HostedDocumentStore::isLive() const {
    return !d->listen || d->listen->isLive();
}

Subscription HostedDocumentStore::watchLive(QObject* context,
                                            std::function<void(bool live)> changed) {
    if (!d->listen)
        return Subscription();
    return d->listen->watchLive(context, std::move(changed));
}

} // namespace tc::hosted
