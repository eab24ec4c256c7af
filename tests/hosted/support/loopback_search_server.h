#pragma once

#include "support/loopback_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

namespace tc::testing {

// One search host on 127.0.0.1 answering the query endpoint as the hosted
// search service documents it: POST /1/indexes/<index>/query with the
// application id and key headers and a JSON body {query, hitsPerPage,
// filters, facetFilters}; the answer {hits, nbHits, page, nbPages,
// hitsPerPage, processingTimeMS}, errors {message, status}.
//
// Matching is deliberately small: a record matches when every word of the
// query is a case-insensitive substring of one of its string attributes,
// "filters" supports "attr=number" (a boolean counts as 0 or 1), and
// facetFilters "attr:value" groups (outer AND, inner OR, "-" negates) match
// an attribute equal to the value or a list holding it. Hits are in the
// order the records were added, each with a "_highlightResult" block.
//
// `fault` replaces the answer with a failure (a status, a drop, a stall).
class LoopbackSearchServer {
public:
    LoopbackSearchServer(QString appId, QString apiKey);

    bool listen() { return server.listen(); }
    QUrl baseUrl() const { return server.baseUrl(); }

    void addRecord(const QString& index, const QJsonObject& record);

    // Answers every query with this instead, until cleared.
    std::optional<HttpResponse> fault;
    // Every answer waits this long.
    int delayMs = 0;

    LoopbackHttpServer server;

private:
    HttpResponse answer(const HttpRequest& request) const;

    QString m_appId;
    QString m_apiKey;
    QMap<QString, QJsonArray> m_indexes;
};

} // namespace tc::testing
