#pragma once

#include "core/search/search_service.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace tc::hosted {

// The JSON body of a query on the search service's query endpoint:
// {"query", "hitsPerPage", "filters"?, "facetFilters"?}, the facet filters as
// an array of OR-groups (outer array AND).
QByteArray searchRequestBody(const SearchQuery& query);

// The hits of a query answer ({"hits": [{"objectID", ...attributes}], ...}):
// each hit's objectID and its other attributes converted to Values (numbers
// written without a fraction or exponent stay integers, so millisecond
// timestamps read as integers; the service's "_highlightResult" blocks are
// kept for the reader to drop). Fails with internal when the body is not such
// an answer.
Result<SearchResponse> parseSearchAnswer(const QByteArray& body);

// A JSON value as a Value: null, bool, integer or double, string, list, map.
Value valueFromJson(const QJsonValue& json);

} // namespace tc::hosted
