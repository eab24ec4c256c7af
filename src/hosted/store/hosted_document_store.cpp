/*
 * Turns store calls into REST requests and their replies back into snapshots. A read goes out
 * through the private requests object; its reply is checked by failureOf, decoded, and has its
 * documents remembered by name before the callback gets the result. Writes are validated and
 * translated one at a time, then checked together against the commit limits, and reach the commits
 * object only when all of that has passed. The remembered names live in the commits object and
 * serve to name a write that fails, so reads and commits share that state.
 */
#include "hosted/store/hosted_document_store.h"

#include "core/store/write_transforms.h"
#include "hosted/store/hosted_document_store_private.h"
#include "hosted/store/rest_errors.h"
#include "hosted/store/rest_query.h"
#include "hosted/store/rest_write.h"
#include "hosted/store/value_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tc::hosted {

namespace {

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The reply's failure: the token source's, the transport's or the service's.
std::optional<Error> failureOf(const Result<HttpReply>& reply) {
    // Tested first, because the reply may be dereferenced only when the result holds one.
    if (!reply)
        return reply.error();
    if (!reply->success())
        return rest::errorOfReply(*reply);
    return std::nullopt;
}

// The documents of a runQuery answer, in the service's order (one that does
// not decode is left out and logged), or the first failure an element
// carries.
Result<QuerySnapshot> decodeQueryAnswer(const HttpReply& reply) {
    const QJsonDocument json = reply.json();
    // A body that is a single JSON object, for example, ends here as an internal error instead of
    // passing for an empty result.
    if (!json.isArray())
        return Error{ErrorCode::Internal,
                     QStringLiteral("The document database answered a query with no result list.")};
    std::vector<QJsonObject> documents;
    for (const QJsonValue& element : json.array()) {
        const QJsonObject object = element.toObject();
        // One error element fails the whole query: documents gathered from earlier elements are
        // dropped, so the caller gets no partial list.
        if (auto error = rest::errorOfElement(object))
            return *error;
        // An element may carry no document, only a read time for instance. It is passed over, so
        // an answer of just that element gives an empty snapshot and no error.
        if (object.contains(QStringLiteral("document")))
            documents.push_back(object.value(QStringLiteral("document")).toObject());
    }
    return QuerySnapshot{rest::decodeDocumentsLeavingOutBad(documents)};
}

} // namespace

HostedDocumentStore::HostedDocumentStore(HostedConfig config,
                                         TokenSource& tokens,
                                         QNetworkAccessManager& network,
                                         ListenTargets* listen)
    : d(std::make_unique<Private>(std::move(config), tokens, network, listen)) {}

// Defined here, where Private is a complete type; the public header only declares it, and
// unique_ptr needs the full type to delete it.
HostedDocumentStore::~HostedDocumentStore() = default;

void HostedDocumentStore::setRequestTimeoutMs(int ms) {
    d->requests.setTimeoutMs(ms);
}

void HostedDocumentStore::getDocument(const DocumentReference& reference,
                                      QObject* context,
                                      Callback<DocumentSnapshot> callback) {
    // Turns null when the context is destroyed, so a reply that arrives later is dropped without
    // calling back.
    QPointer<QObject> guard(context);
    // Points into this store's own commits object, so the reply handler may run only while the
    // store lives.
    DocumentNames* names = &d->commits.names();
    d->requests.sendRead(QByteArrayLiteral("GET"),
                         d->requests.documentsUrl(reference.path()),
                         {},
                         [guard, names, callback = std::move(callback)](Result<HttpReply> reply) {
                             if (!guard)
                                 return;
                             if (auto error = failureOf(reply)) {
                                 callback(*error);
                                 return;
                             }
                             Result<DocumentSnapshot> doc =
                                 rest::decodeDocument(reply->json().object());
                             // Has to come before the move below, which empties the snapshot. A
                             // decoding error is not remembered and goes to the callback as it is.
                             if (doc)
                                 names->remember(doc->reference, doc->data);
                             callback(std::move(doc));
                         });
}

void HostedDocumentStore::runQuery(const Query& query,
                                   QObject* context,
                                   Callback<QuerySnapshot> callback) {
    Result<rest::RestQuery> restQuery = rest::toRestQuery(query, d->requests.database());
    if (!restQuery) {
        // Posted to the context, so that even a query refused at once does not call back from
        // inside runQuery.
        postTo(context,
               [callback = std::move(callback), error = restQuery.error()] { callback(error); });
        return;
    }
    // The parent is a full resource name, while documentsUrl takes a path relative to the
    // documents root. A parent that yields no path becomes an empty one.
    const QString relative = rest::pathOfName(restQuery->parent).value_or(QString());
    QPointer<QObject> guard(context);
    DocumentNames* names = &d->commits.names();
    d->requests.sendRead(
        QByteArrayLiteral("POST"),
        d->requests.documentsUrl(relative, QStringLiteral(":runQuery")),
        jsonBody({{QStringLiteral("structuredQuery"), restQuery->structuredQuery}}),
        [guard, names, callback = std::move(callback)](Result<HttpReply> reply) {
            if (!guard)
                return;
            if (auto error = failureOf(reply)) {
                callback(*error);
                return;
            }
            Result<QuerySnapshot> result = decodeQueryAnswer(*reply);
            if (result) {
                for (const DocumentSnapshot& doc : result->documents)
                    names->remember(doc.reference, doc.data);
            }
            callback(std::move(result));
        });
}

// All or nothing: if the second of three writes is invalid, the loop stops there, the third is not
// looked at and the whole batch is refused.
void HostedDocumentStore::commit(WriteBatch batch, QObject* context, StatusCallback callback) {
    std::vector<WriteBatch::Write> writes = batch.takeWrites();
    // Everything that can be refused here is refused before anything is sent.
    QJsonArray restWrites;
    for (const WriteBatch::Write& write : writes) {
        Status valid = validateWrite(write);
        // Only a valid write is translated. A validation error is put into the same Result type,
        // so the one check below covers both steps.
        Result<QJsonObject> rest = valid ? rest::toRestWrite(write, d->requests.database())
                                         : Result<QJsonObject>(valid.error());
        if (!rest)
            return d->commits.refuse(writes, rest.error(), context, std::move(callback));
        restWrites.append(*rest);
    }
    // The limits concern the batch as a whole, so they are checked once the loop has accepted
    // every write.
    if (Status s = checkCommitLimits(writes, {}); !s)
        return d->commits.refuse(writes, s.error(), context, std::move(callback));
    // Both lists have the same length and order: restWrites[i] is the translation of writes[i].
    d->commits.commit(std::move(writes), std::move(restWrites), context, std::move(callback));
}

// Makes the same checks as commit, but a refusal goes straight to the answer with an empty map of
// update times, not through the commits object.
void HostedDocumentStore::commitQueued(
    std::vector<WriteBatch::Write> writes,
    bool mayHaveBeenSent,
    QObject* context,
    std::function<void(Status, std::map<QString, Timestamp>)> answered) {
    QJsonArray restWrites;
    // Moves the answer out through the reference capture, so it may run only once; both uses below
    // return immediately.
    auto refuse = [&](const Error& error) {
        postTo(context, [answered = std::move(answered), error] { answered(error, {}); });
    };
    for (const WriteBatch::Write& write : writes) {
        Status valid = validateWrite(write);
        Result<QJsonObject> rest = valid ? rest::toRestWrite(write, d->requests.database())
                                         : Result<QJsonObject>(valid.error());
        if (!rest)
            return refuse(rest.error());
        restWrites.append(*rest);
    }
    if (Status s = checkCommitLimits(writes, {}); !s)
        return refuse(s.error());
    d->commits.commitQueued(
        std::move(writes), std::move(restWrites), mayHaveBeenSent, context, std::move(answered));
}

void HostedDocumentStore::setRetryPolicy(const StoreRetryPolicy& policy) {
    d->requests.setRetryPolicy(policy);
}

void HostedDocumentStore::setMessageSink(MessageSink* sink) {
    d->commits.setMessageSink(sink);
}

void HostedDocumentStore::setSignedInUser(const QString& uid) {
    d->requests.setSignedInUser(uid);
}

} // namespace tc::hosted
