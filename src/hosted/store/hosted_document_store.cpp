#include "hosted/store/hosted_document_store.h"

#include "core/store/document_limits.h"
#include "core/store/write_transforms.h"
#include "hosted/store/hosted_document_store_private.h"
#include "hosted/store/rest_errors.h"
#include "hosted/store/rest_query.h"
#include "hosted/store/rest_write.h"
#include "hosted/store/value_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>

namespace tc::hosted {

namespace {

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The reply's failure: the token source's, the transport's or the service's.
std::optional<Error> failureOf(const Result<HttpReply>& reply) {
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
    if (!json.isArray())
        return Error{ErrorCode::Internal,
                     QStringLiteral("The document database answered a query with no result list.")};
    std::vector<QJsonObject> documents;
    for (const QJsonValue& element : json.array()) {
        const QJsonObject object = element.toObject();
        if (auto error = rest::errorOfElement(object))
            return *error;
        if (object.contains(QStringLiteral("document")))
            documents.push_back(object.value(QStringLiteral("document")).toObject());
    }
    return QuerySnapshot{rest::decodeDocumentsLeavingOutBad(documents)};
}

// What the store knows of the documents a batch touches: their data as read
// before the commit, or nothing (missing or unreadable).
using KnownDocuments = std::map<QString, ValueMap>;

// Checks every write's resulting document against the limits, applying the
// batch in order to what is known (an unknown document counts as empty).
Status checkLimits(const std::vector<WriteBatch::Write>& writes, KnownDocuments known) {
    const Timestamp now = Timestamp::now();
    for (const WriteBatch::Write& write : writes) {
        const QString& path = write.reference.path();
        ValueMap after;
        if (write.kind == WriteBatch::Write::Kind::Set) {
            after = applySet(write.data, now);
        } else {
            const auto found = known.find(path);
            after = applyUpdate(found == known.end() ? ValueMap{} : found->second, write.data, now);
        }
        if (Status s = document_limits::check(write.reference, after); !s)
            return s;
        known[path] = std::move(after);
    }
    return Done{};
}

} // namespace

HostedDocumentStore::HostedDocumentStore(HostedConfig config,
                                         TokenSource& tokens,
                                         QNetworkAccessManager& network,
                                         ListenTargets* listen)
    : d(std::make_unique<Private>(std::move(config), tokens, network, listen)) {}

HostedDocumentStore::~HostedDocumentStore() = default;

void HostedDocumentStore::setRequestTimeoutMs(int ms) {
    d->requests.setTimeoutMs(ms);
}

void HostedDocumentStore::getDocument(const DocumentReference& reference,
                                      QObject* context,
                                      Callback<DocumentSnapshot> callback) {
    QPointer<QObject> guard(context);
    d->requests.send(QByteArrayLiteral("GET"),
                     d->requests.documentsUrl(reference.path()),
                     {},
                     [guard, callback = std::move(callback)](Result<HttpReply> reply) {
                         if (!guard)
                             return;
                         if (auto error = failureOf(reply)) {
                             callback(*error);
                             return;
                         }
                         callback(rest::decodeDocument(reply->json().object()));
                     });
}

void HostedDocumentStore::runQuery(const Query& query,
                                   QObject* context,
                                   Callback<QuerySnapshot> callback) {
    Result<rest::RestQuery> restQuery = rest::toRestQuery(query, d->requests.database());
    if (!restQuery) {
        postTo(context,
               [callback = std::move(callback), error = restQuery.error()] { callback(error); });
        return;
    }
    const QString relative = rest::pathOfName(restQuery->parent).value_or(QString());
    QPointer<QObject> guard(context);
    d->requests.send(QByteArrayLiteral("POST"),
                     d->requests.documentsUrl(relative, QStringLiteral(":runQuery")),
                     jsonBody({{QStringLiteral("structuredQuery"), restQuery->structuredQuery}}),
                     [guard, callback = std::move(callback)](Result<HttpReply> reply) {
                         if (!guard)
                             return;
                         if (auto error = failureOf(reply)) {
                             callback(*error);
                             return;
                         }
                         callback(decodeQueryAnswer(*reply));
                     });
}

void HostedDocumentStore::commit(WriteBatch batch, QObject* context, StatusCallback callback) {
    auto writes = std::make_shared<std::vector<WriteBatch::Write>>(batch.takeWrites());
    const QString& database = d->requests.database();
    auto fail = [&](Error error) {
        postTo(context, [callback, error = std::move(error)] { callback(error); });
    };

    // Everything that can be refused here is refused before anything is sent.
    QJsonArray restWrites;
    for (const WriteBatch::Write& write : *writes) {
        if (Status s = validateWrite(write); !s)
            return fail(s.error());
        Result<QJsonObject> rest = rest::toRestWrite(write, database);
        if (!rest)
            return fail(rest.error());
        restWrites.append(*rest);
    }
    if (Status s = checkLimits(*writes, {}); !s)
        return fail(s.error());

    // An update's resulting document depends on the stored one: read the
    // documents whose first write here is an update.
    QStringList toRead;
    std::set<QString> seen;
    for (const WriteBatch::Write& write : *writes) {
        if (seen.insert(write.reference.path()).second &&
            write.kind == WriteBatch::Write::Kind::Update)
            toRead << rest::documentName(database, write.reference.path());
    }

    QPointer<QObject> guard(context);
    StoreRequests* requests = &d->requests;
    auto send =
        [requests, guard, callback, body = jsonBody({{QStringLiteral("writes"), restWrites}})] {
            requests->send(QByteArrayLiteral("POST"),
                           requests->documentsUrl({}, QStringLiteral(":commit")),
                           body,
                           [guard, callback](Result<HttpReply> reply) {
                               if (!guard)
                                   return;
                               if (auto error = failureOf(reply)) {
                                   callback(*error);
                                   return;
                               }
                               callback(Done{});
                           });
        };
    if (toRead.isEmpty()) {
        send();
        return;
    }
    requests->send(QByteArrayLiteral("POST"),
                   requests->documentsUrl({}, QStringLiteral(":batchGet")),
                   jsonBody({{QStringLiteral("documents"), QJsonArray::fromStringList(toRead)}}),
                   [guard, callback, writes, send](Result<HttpReply> reply) {
                       if (!guard)
                           return;
                       // A read the user may not make leaves the documents unknown: the
                       // commit is refused by the service then, or checked as far as the
                       // writes go.
                       KnownDocuments known;
                       if (reply && reply->success()) {
                           for (const QJsonValue& element : reply->json().array()) {
                               const QJsonObject found =
                                   element.toObject().value(QStringLiteral("found")).toObject();
                               if (found.isEmpty())
                                   continue;
                               Result<DocumentSnapshot> doc = rest::decodeDocument(found);
                               if (doc)
                                   known[doc->reference.path()] = doc->data;
                           }
                       }
                       if (Status s = checkLimits(*writes, std::move(known)); !s) {
                           callback(s.error());
                           return;
                       }
                       send();
                   });
}

} // namespace tc::hosted
