#pragma once

#include "core/store/document_store.h"
#include "core/store/query.h"
#include "core/values/error.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace tc::hosted::rest {

// Where a query runs and what it asks, in the REST API's terms.
struct RestQuery {
    // "<database>/documents" for a top-level collection or a collection
    // group, or the name of the document that holds a sub-collection.
    QString parent;
    QJsonObject structuredQuery;
};

// The query as a structured query: its filters (one as it is, several under
// an AND), its order (ascending) and its limit; a collection group reads from
// every collection with its id (allDescendants). Fails with invalid-argument,
// before anything is sent, on what the embedded store refuses too: an empty
// field path segment, a limit below 1, a value that cannot be stored.
Result<RestQuery> toRestQuery(const Query& query, const QString& database);

// Orders documents as the service orders a query's result: by the order
// field (value_order.h) when there is one, then by document path.
void sortAsQueryResult(const Query& query, std::vector<DocumentSnapshot>& documents);

} // namespace tc::hosted::rest
