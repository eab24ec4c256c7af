/*
 * Translates a Query into the service's structured query and repeats the service's ordering
 * locally. toRestQuery fills in the parent first, then the where, orderBy and limit parts, and
 * returns at the first part that is invalid, so a caller gets a whole query or an error. Parts the
 * query does not use are left out of the JSON. sortAsQueryResult works apart from that, on
 * documents already decoded.
 */
#include "hosted/store/rest_query.h"

#include "core/store/field_paths.h"
#include "core/store/value_order.h"
#include "hosted/store/value_codec.h"

#include <QJsonArray>

#include <algorithm>

namespace tc::hosted::rest {

namespace {

// Splits the dotted path and encodes its segments, for filters and order field alike; the reason
// splitFieldPath gives ends up in the message.
Result<QString> fieldPathOf(const QString& dotted) {
    QString reason;
    const auto segments = splitFieldPath(dotted, &reason);
    if (!segments)
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("Invalid field path \"%1\": %2").arg(dotted, reason)};
    return encodeFieldPath(*segments);
}

QJsonObject fieldReference(const QString& path) {
    return QJsonObject{{QStringLiteral("fieldPath"), path}};
}

} // namespace

Result<RestQuery> toRestQuery(const Query& query, const QString& database) {
    RestQuery rest;
    rest.parent = database + QStringLiteral("/documents");
    QJsonObject from{{QStringLiteral("collectionId"), query.collectionId()}};
    // A collection group keeps the database-wide parent set above and widens the search with
    // allDescendants. A collection inside a document moves the parent down to that document; a
    // top-level one has no holder and keeps the default.
    if (query.isCollectionGroup()) {
        from.insert(QStringLiteral("allDescendants"), true);
    } else if (const auto holder = query.collection()->parent()) {
        rest.parent = documentName(database, holder->path());
    }
    QJsonObject structured{{QStringLiteral("from"), QJsonArray{from}}};

    QJsonArray filters;
    for (const FieldFilter& filter : query.filters()) {
        Result<QString> path = fieldPathOf(filter.fieldPath);
        if (!path)
            return path.error();
        if (!isStorableValue(filter.value))
            return Error{
                ErrorCode::InvalidArgument,
                QStringLiteral("A query cannot compare with %1.").arg(filter.value.debugString())};
        Result<QJsonObject> value = encodeValue(filter.value, database);
        if (!value)
            return value.error();
        // The choice has two ways: whatever is not Equal goes out as ARRAY_CONTAINS, so a further
        // operator needs a case here.
        const QString op = filter.op == FilterOperator::Equal ? QStringLiteral("EQUAL")
                                                              : QStringLiteral("ARRAY_CONTAINS");
        filters.append(QJsonObject{{QStringLiteral("fieldFilter"),
                                    QJsonObject{{QStringLiteral("field"), fieldReference(*path)},
                                                {QStringLiteral("op"), op},
                                                {QStringLiteral("value"), *value}}}});
    }
    // Without filters there is no where at all, and a single one stands unwrapped; compositeFilter
    // starts at two.
    if (filters.size() == 1) {
        structured.insert(QStringLiteral("where"), filters.first());
    } else if (filters.size() > 1) {
        structured.insert(QStringLiteral("where"),
                          QJsonObject{{QStringLiteral("compositeFilter"),
                                       QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")},
                                                   {QStringLiteral("filters"), filters}}}});
    }
    if (const auto& order = query.orderField()) {
        Result<QString> path = fieldPathOf(*order);
        if (!path)
            return path.error();
        structured.insert(
            QStringLiteral("orderBy"),
            QJsonArray{QJsonObject{{QStringLiteral("field"), fieldReference(*path)},
                                   {QStringLiteral("direction"), QStringLiteral("ASCENDING")}}});
    }
    // An absent limit adds no key, while a limit of 0 is refused rather than read as "no limit".
    if (const auto& limit = query.limitCount()) {
        if (*limit < 1)
            return Error{ErrorCode::InvalidArgument,
                         QStringLiteral("A query's limit must be at least 1, not %1.").arg(*limit)};
        structured.insert(QStringLiteral("limit"), *limit);
    }
    rest.structuredQuery = structured;
    return rest;
}

// Sorts in place. Ordered by n, the documents a {n: 2}, b {n: 1}, c {} and d {n: 1} come out as c,
// b, d, a: c lacks the field, and b and d tie on 1, so their paths decide.
void sortAsQueryResult(const Query& query, std::vector<DocumentSnapshot>& documents) {
    const auto& order = query.orderField();
    std::stable_sort(documents.begin(),
                     documents.end(),
                     [&order](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                         if (order) {
                             const Value* va = lookupField(a.data, *order);
                             const Value* vb = lookupField(b.data, *order);
                             // The pointers differ in the other branch when exactly one field is
                             // missing. When both are missing they are equal nulls, and the paths
                             // decide, which keeps the comparison consistent in both directions,
                             // as stable_sort requires.
                             if (va && vb) {
                                 if (const int c = compareValues(*va, *vb); c != 0)
                                     return c < 0;
                             } else if (va != vb) {
                                 return va == nullptr; // a missing field first, as null
                             }
                         }
                         return compareDocumentPaths(a.reference.path(), b.reference.path()) < 0;
                     });
}

} // namespace tc::hosted::rest
