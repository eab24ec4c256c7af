#include "support/loopback_search_server.h"

#include <QJsonDocument>

namespace tc::testing {

namespace {

HttpResponse failure(int status, const QString& message) {
    const QJsonObject body{{QStringLiteral("message"), message},
                           {QStringLiteral("status"), status}};
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool matchesWords(const QJsonObject& record, const QString& query) {
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        bool found = false;
        for (auto it = record.begin(); it != record.end() && !found; ++it)
            found =
                it.value().isString() && it.value().toString().contains(word, Qt::CaseInsensitive);
        if (!found)
            return false;
    }
    return true;
}

bool matchesFacet(const QJsonObject& record, QString facet) {
    const bool negated = facet.startsWith(QLatin1Char('-'));
    if (negated)
        facet.remove(0, 1);
    const qsizetype colon = facet.indexOf(QLatin1Char(':'));
    const QJsonValue attribute = record.value(facet.left(colon));
    const QString wanted = facet.mid(colon + 1);
    const bool has =
        attribute.isArray() ? attribute.toArray().contains(wanted) : attribute.toString() == wanted;
    return has != negated;
}

bool matchesFilters(const QJsonObject& record, const QString& filters) {
    if (filters.isEmpty())
        return true;
    const QStringList parts = filters.split(QLatin1Char('='));
    const QJsonValue attribute = record.value(parts.value(0).trimmed());
    const double number =
        attribute.isBool() ? (attribute.toBool() ? 1 : 0) : attribute.toDouble(-1);
    return number == parts.value(1).trimmed().toDouble();
}

} // namespace

LoopbackSearchServer::LoopbackSearchServer(QString appId, QString apiKey)
    : m_appId(std::move(appId)),
      m_apiKey(std::move(apiKey)) {
    server.setHandler([this](const HttpRequest& request) {
        HttpResponse response = answer(request);
        response.delayMs = delayMs;
        return response;
    });
}

void LoopbackSearchServer::addRecord(const QString& index, const QJsonObject& record) {
    m_indexes[index].append(record);
}

HttpResponse LoopbackSearchServer::answer(const HttpRequest& request) const {
    if (fault)
        return *fault;
    const QStringList path = request.path().split(QLatin1Char('/'));
    if (request.method != "POST" || path.size() != 5 || path[1] != QLatin1String("1") ||
        path[2] != QLatin1String("indexes") || path[4] != QLatin1String("query"))
        return failure(404, QStringLiteral("Path not found"));
    if (QString::fromUtf8(request.header("x-algolia-application-id")) != m_appId ||
        QString::fromUtf8(request.header("x-algolia-api-key")) != m_apiKey)
        return failure(403, QStringLiteral("Invalid Application-ID or API key"));
    if (!m_indexes.contains(path[3]))
        return failure(404, QStringLiteral("Index does not exist"));
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return failure(400, QStringLiteral("Invalid JSON"));
    const QJsonObject params = document.object();
    const QString query = params.value(QStringLiteral("query")).toString();
    const QString filters = params.value(QStringLiteral("filters")).toString();
    const int hitsPerPage = params.value(QStringLiteral("hitsPerPage")).toInt(20);
    const QJsonArray facetGroups = params.value(QStringLiteral("facetFilters")).toArray();

    QJsonArray hits;
    for (const QJsonValue& value : m_indexes[path[3]]) {
        const QJsonObject record = value.toObject();
        bool matches = matchesWords(record, query) && matchesFilters(record, filters);
        for (const QJsonValue& group : facetGroups) {
            bool any = false;
            for (const QJsonValue& facet : group.toArray())
                any = any || matchesFacet(record, facet.toString());
            matches = matches && any;
        }
        if (!matches)
            continue;
        QJsonObject hit = record;
        hit.insert(QStringLiteral("_highlightResult"), QJsonObject{});
        if (hits.size() < hitsPerPage)
            hits.append(hit);
    }
    const QJsonObject body{{QStringLiteral("hits"), hits},
                           {QStringLiteral("nbHits"), hits.size()},
                           {QStringLiteral("page"), 0},
                           {QStringLiteral("nbPages"), 1},
                           {QStringLiteral("hitsPerPage"), hitsPerPage},
                           {QStringLiteral("processingTimeMS"), 1}};
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace tc::testing
