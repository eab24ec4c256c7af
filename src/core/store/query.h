#pragma once

#include "core/values/document_reference.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace tc {

enum class FilterOperator {
    Equal,         // the field equals the value (same kind; numbers compare numerically)
    ArrayContains, // the field is a list that holds the value
};

struct FieldFilter {
    QString fieldPath; // dotted for a field inside a map
    FilterOperator op = FilterOperator::Equal;
    Value value;
    friend bool operator==(const FieldFilter&, const FieldFilter&) = default;
};

// A query over one collection, or over every collection with one id (a
// collection group): equality and array-contains filters, ascending order by
// one field, and a limit. Immutable; each builder returns a new query.
//
// As in the hosted database, ordering by a field leaves out the documents that
// lack it, and documents without an order come in id order.
class Query {
public:
    explicit Query(CollectionReference collection);
    // Every collection named collectionId, at any depth.
    static Query collectionGroup(const QString& collectionId);

    Query whereEqualTo(const QString& fieldPath, Value value) const;
    Query whereArrayContains(const QString& fieldPath, Value value) const;
    Query orderBy(const QString& fieldPath) const;
    Query limit(int count) const;

    bool isCollectionGroup() const { return !m_collection.has_value(); }
    // The collection id: the last segment of the collection path ("markers").
    const QString& collectionId() const { return m_collectionId; }
    // The queried collection; none for a collection group.
    const std::optional<CollectionReference>& collection() const { return m_collection; }
    const std::vector<FieldFilter>& filters() const { return m_filters; }
    const std::optional<QString>& orderField() const { return m_orderField; }
    const std::optional<int>& limitCount() const { return m_limit; }

    // The textual form for logs: "Query(tracks where playlist_ref == ... order by order limit 1)".
    QString toString() const;

    friend bool operator==(const Query&, const Query&) = default;

private:
    Query() = default;

    std::optional<CollectionReference> m_collection;
    QString m_collectionId;
    std::vector<FieldFilter> m_filters;
    std::optional<QString> m_orderField;
    std::optional<int> m_limit;
};

} // namespace tc
