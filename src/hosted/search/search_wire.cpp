/*
 * Translates between the app's search types and the search service's JSON. searchRequestBody
 * writes a query as a compact body; parseSearchAnswer walks the hits of a reply and has
 * valueFromJson turn their attributes into Values, recursing through lists and maps. The functions
 * keep no state between calls.
 */
#include "hosted/search/search_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace tc::hosted {

QByteArray searchRequestBody(const SearchQuery& query) {
    QJsonObject body{{QStringLiteral("query"), query.query},
                     {QStringLiteral("hitsPerPage"), query.hitsPerPage}};
    if (!query.filters.isEmpty())
        body.insert(QStringLiteral("filters"), query.filters);
    if (!query.facetFilters.empty()) {
        // Groups {a, b} and {c} become [["a","b"],["c"]], which asks for (a or b) and c.
        QJsonArray groups;
        for (const QStringList& group : query.facetFilters)
            groups.append(QJsonArray::fromStringList(group));
        body.insert(QStringLiteral("facetFilters"), groups);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

Value valueFromJson(const QJsonValue& json) {
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        // The parser keeps a number written as an integer that fits 64 bits
        // as an integer; the variant tells which it was.
        const QVariant number = json.toVariant();
        // Going through double alone would round integers beyond 2^53: 9007199254740993 would come
        // back as 9007199254740992.
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        return json.toDouble();
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        ValueList list;
        const QJsonArray array = json.toArray();
        list.reserve(static_cast<size_t>(array.size()));
        for (const QJsonValue& element : array)
            list.push_back(valueFromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        ValueMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), valueFromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined both end up as the null Value.
    return nullptr;
}

Result<SearchResponse> parseSearchAnswer(const QByteArray& body) {
    const Error malformed{ErrorCode::Internal,
                          QStringLiteral("The search service sent an answer without hits.")};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Invalid JSON parses to a null document, so it is caught here along with a top-level array.
    if (!document.isObject())
        return malformed;
    const QJsonValue hits = document.object().value(QStringLiteral("hits"));
    if (hits.isUndefined() || hits.isNull())
        return SearchResponse{};
    if (!hits.isArray())
        return malformed;
    SearchResponse response;
    for (const QJsonValue& hit : hits.toArray()) {
        // One hit that is not an object fails the whole answer; the hits parsed before it are
        // discarded.
        if (!hit.isObject())
            return malformed;
        const QJsonObject object = hit.toObject();
        SearchHit parsed;
        parsed.objectID = object.value(QStringLiteral("objectID")).toString();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The id has its own field, so it is not repeated among the attributes.
            if (it.key() != QLatin1String("objectID"))
                parsed.attributes.insert(it.key(), valueFromJson(it.value()));
        }
        response.hits.push_back(std::move(parsed));
    }
    return response;
}

} // namespace tc::hosted
