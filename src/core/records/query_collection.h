#pragma once

#include "core/store/document_store.h"
#include "core/store/query.h"
#include "core/store/subscription.h"
#include "core/values/error.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The generic queries that turn documents into records. Views read lists of
// records only through these (or the per-collection wrappers in
// record_queries.h).
namespace tc {

// Makes a record of a document; throws when the document cannot become one
// (the record type's fromSnapshot).
template <typename R> using RecordBuilder = std::function<R(const DocumentSnapshot&)>;

// Adds filters, order and limit to the collection's query. An empty builder
// leaves the collection as it is.
using QueryBuilder = std::function<Query(Query)>;

template <typename R> using RecordListCallback = std::function<void(std::vector<R>)>;
template <typename R> using RecordListResultCallback = std::function<void(Result<std::vector<R>>)>;

namespace detail {

// The collection's textual form in the debug log: "CollectionReference(sets)"
// for a plain collection, the query's own form otherwise (a collection group:
// "Query(collection group user_audit_logs)"). It names the collection the
// caller asked for, before the query builder added its filters.
QString describeCollection(const Query& collection);

// Writes "Error serializing doc " + path + ":" + newline + failure.
void logUnbuildableDocument(const DocumentReference& reference, const std::exception& failure);

// Writes "Error querying " + the collection's textual form + ": " + failure.
void logQueryFailure(const Query& collection, const Error& failure);

inline Query buildQuery(const Query& collection, const QueryBuilder& queryBuilder) {
    return queryBuilder ? queryBuilder(collection) : collection;
}

// The records of the result's documents in the result's order; a document
// that cannot become a record is left out and logged.
template <typename R>
std::vector<R> buildRecords(const QuerySnapshot& snapshot, const RecordBuilder<R>& recordBuilder) {
    std::vector<R> records;
    records.reserve(snapshot.documents.size());
    for (const DocumentSnapshot& document : snapshot.documents) {
        try {
            records.push_back(recordBuilder(document));
        } catch (const std::exception& e) {
            logUnbuildableDocument(document.reference, e);
        }
    }
    return records;
}

} // namespace detail

// The query's records now and after every change of its result, each time the
// whole list in the query's order (an empty result is an empty list).
//
// A document that cannot become a record is left out of the list and logged
// ("Error serializing doc ..."). A failure of the query itself (a denied read,
// a malformed query) is logged ("Error querying ...") and dropped: onList
// receives nothing for it, and the stream ends (the store ends a failed
// stream). Deliveries happen on context's thread until the subscription is
// cancelled or context is destroyed.
template <typename R>
Subscription queryCollection(DocumentStore& store,
                             const Query& collection,
                             RecordBuilder<R> recordBuilder,
                             const QueryBuilder& queryBuilder,
                             QObject* context,
                             RecordListCallback<R> onList) {
    return store.watchQuery(detail::buildQuery(collection, queryBuilder),
                            context,
                            [collection,
                             recordBuilder = std::move(recordBuilder),
                             onList = std::move(onList)](Result<QuerySnapshot> snapshot) {
                                if (!snapshot) {
                                    detail::logQueryFailure(collection, snapshot.error());
                                    return;
                                }
                                onList(detail::buildRecords(snapshot.value(), recordBuilder));
                            });
}

template <typename R>
Subscription queryCollection(DocumentStore& store,
                             const CollectionReference& collection,
                             RecordBuilder<R> recordBuilder,
                             const QueryBuilder& queryBuilder,
                             QObject* context,
                             RecordListCallback<R> onList) {
    return queryCollection<R>(store,
                              Query(collection),
                              std::move(recordBuilder),
                              queryBuilder,
                              context,
                              std::move(onList));
}

// The query's records once. With singleRecord the query is limited to one
// document before it runs. Documents that cannot become records are left out
// and logged as in queryCollection; a failure of the query itself goes to
// callback. Delivered on context's thread.
template <typename R>
void queryCollectionOnce(DocumentStore& store,
                         const Query& collection,
                         RecordBuilder<R> recordBuilder,
                         const QueryBuilder& queryBuilder,
                         bool singleRecord,
                         QObject* context,
                         RecordListResultCallback<R> callback) {
    Query query = detail::buildQuery(collection, queryBuilder);
    if (singleRecord) {
        query = query.limit(1);
    }
    store.runQuery(query,
                   context,
                   [recordBuilder = std::move(recordBuilder),
                    callback = std::move(callback)](Result<QuerySnapshot> snapshot) {
                       if (!snapshot) {
                           callback(snapshot.error());
                           return;
                       }
                       callback(detail::buildRecords(snapshot.value(), recordBuilder));
                   });
}

template <typename R>
void queryCollectionOnce(DocumentStore& store,
                         const CollectionReference& collection,
                         RecordBuilder<R> recordBuilder,
                         const QueryBuilder& queryBuilder,
                         bool singleRecord,
                         QObject* context,
                         RecordListResultCallback<R> callback) {
    queryCollectionOnce<R>(store,
                           Query(collection),
                           std::move(recordBuilder),
                           queryBuilder,
                           singleRecord,
                           context,
                           std::move(callback));
}

} // namespace tc
