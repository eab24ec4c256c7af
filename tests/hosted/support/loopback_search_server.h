#pragma once

#include "support/loopback_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <functional>

namespace tc::testing {

// One search host on 127.0.0.1 answering the hosted search service's REST
// API as its documentation describes it, for the app's search client and for
// the deployment's functions (through the service's official client):
//
//   POST /1/indexes/<index>/query            a query {query, hitsPerPage,
//                                            filters, facetFilters}
//   GET  /1/indexes/<index>/<objectID>       one record
//   PUT  /1/indexes/<index>/<objectID>       add or replace a record
//   POST /1/indexes/<index>                  add a record
//   POST /1/indexes/<index>/<objectID>/partial[?createIfNotExists=false]
//                                            a partial update, with the
//                                            built-in operations (IncrementSet
//                                            and IncrementFrom apply or drop
//                                            the whole update, atomically)
//   DELETE /1/indexes/<index>/<objectID>     delete a record
//   POST /1/indexes/<index>/batch            {requests: [{action, body}]}
//   POST /1/indexes/<index>/clear            delete every record
//   GET/PUT /1/indexes/<index>/settings      the index's settings
//   GET  /1/indexes/<index>/task/<taskID>    always "published"
// Answers {..., taskID}; errors {message, status}.
//
// Keys (X-Algolia-Application-Id, X-Algolia-API-Key): the write key may do
// everything; the search key (search-only) may query and read records; a
// secured key derived from the search key (base64 of the hex HMAC-SHA256 of
// its restrictions under the search key, followed by the restrictions as a
// query string) may only query, within its restrictions, checked on every
// query whatever the query says: "filters" is ANDed with the query's own,
// "restrictIndices" (comma-separated, "*" wildcards) names the only indexes
// it may query, and after "validUntil" (Unix seconds) it is refused. A key
// whose HMAC does not match, or any other key, is refused with 403.
//
// Settings the queries honour: "searchableAttributes" (the attributes query
// words are matched in; all text attributes when unset),
// "attributesForFaceting" (the only attributes a facet filter can match,
// with or without "filterOnly(...)") and "numericAttributesForFiltering"
// (when set, the only numeric attributes a filter can compare;
// "equalOnly(...)" allows = and != only). Matching is deliberately small: a
// record matches when every word of the query is a case-insensitive
// substring of one of its searchable attributes; facetFilters groups
// "attr:value" (outer AND, inner OR, "-" negates) and the filters syntax of
// FilterExpression. Hits come in the order the records were added, each with
// a "_highlightResult" block.
//
// `fault` replaces every answer with a failure (a status, a drop, a stall).
class LoopbackSearchServer {
public:
    LoopbackSearchServer(QString appId, QString searchKey);

    bool listen() { return server.listen(); }
    QUrl baseUrl() const { return server.baseUrl(); }

    // The key that may write records and settings (none by default).
    void setWriteKey(QString key) { m_writeKey = std::move(key); }
    // The clock secured keys' validUntil is compared with (Unix seconds).
    void setClock(std::function<qint64()> nowSeconds) { m_nowSeconds = std::move(nowSeconds); }

    void addRecord(const QString& index, const QJsonObject& record);
    // The settings the app's deployment gives each of its indexes
    // (deploy/functions/src/settings.ts).
    void applyAppSettings();
    void setSettings(const QString& index, const QJsonObject& settings);

    QJsonObject settings(const QString& index) const { return m_indexes.value(index).settings; }
    QList<QJsonObject> records(const QString& index) const;
    std::optional<QJsonObject> record(const QString& index, const QString& objectID) const;
    // Queries refused for their key (HTTP 403), so far.
    int refusedQueries() const { return m_refusedQueries; }

    // Answers every request with this instead, until cleared.
    std::optional<HttpResponse> fault;
    // Every answer waits this long.
    int delayMs = 0;

    LoopbackHttpServer server;

private:
    struct Index {
        QList<QJsonObject> records; // in the order they were first added
        QJsonObject settings;
    };
    struct Access; // what the request's key allows

    HttpResponse answer(const HttpRequest& request);
    Access accessOf(const HttpRequest& request) const;
    HttpResponse query(const QString& index, const HttpRequest& request, const Access& access);
    HttpResponse write(const QString& index, const QStringList& rest, const HttpRequest& request);
    // Applies one write; false (with the answer) when it is refused.
    std::optional<HttpResponse>
    apply(Index& index, const QString& action, const QJsonObject& body, const QUrlQuery& query);
    static void put(Index& index, const QJsonObject& record);
    static qsizetype find(const Index& index, const QString& objectID);
    QJsonObject taskAnswer(const QJsonObject& extra = {});

    QString m_appId;
    QString m_searchKey;
    QString m_writeKey;
    std::function<qint64()> m_nowSeconds;
    QMap<QString, Index> m_indexes;
    qint64 m_nextTask = 1;
    int m_refusedQueries = 0;
};

} // namespace tc::testing
