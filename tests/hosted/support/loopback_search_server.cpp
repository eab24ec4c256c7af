/*
 * Imitates the index part of a search service's REST API in memory. answer() splits the path,
 * works out what the key permits through accessOf(), and hands the request to query(), to a read
 * by id, or to write(). Queries pass records through the word, filter and facet checks, with the
 * filterable attributes taken from the index's settings. Writes go through put() and apply() on
 * the records in m_indexes and answer with a task number, although the change is already done.
 */
#include "support/loopback_search_server.h"

#include "support/search_filter_expression.h"
#include "support/secured_search_key.h"

#include <QDateTime>
#include <QJsonDocument>

namespace tc::testing {

namespace {

HttpResponse failure(int status, const QString& message) {
    const QJsonObject body{{QStringLiteral("message"), message},
                           {QStringLiteral("status"), status}};
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse ok(const QJsonObject& body) {
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// "filterOnly(read_allowed)" -> "read_allowed"; `wrapper` names the kind.
QString unwrapped(const QString& entry, QString* wrapper = nullptr) {
    // "equalOnly(is_deleted)" has 21 characters with the bracket at 9, so 10 characters from
    // position 10 are taken. An entry without brackets is returned trimmed and leaves `wrapper`
    // untouched.
    const qsizetype open = entry.indexOf(QLatin1Char('('));
    if (open < 0 || !entry.endsWith(QLatin1Char(')')))
        return entry.trimmed();
    if (wrapper)
        *wrapper = entry.left(open).trimmed();
    return entry.mid(open + 1, entry.size() - open - 2).trimmed();
}

// Turns the settings into the lists that the filter checks consult. Facet entries lose their
// wrapper whatever it is; for numeric entries "equalOnly" selects the separate list.
FilterableAttributes filterableOf(const QJsonObject& settings) {
    FilterableAttributes allowed;
    for (const QJsonValue& entry :
         settings.value(QStringLiteral("attributesForFaceting")).toArray())
        allowed.facets.append(unwrapped(entry.toString()));
    for (const QJsonValue& entry :
         settings.value(QStringLiteral("numericAttributesForFiltering")).toArray()) {
        QString wrapper;
        const QString name = unwrapped(entry.toString(), &wrapper);
        (wrapper == QLatin1String("equalOnly") ? allowed.equalOnly : allowed.numeric).append(name);
    }
    return allowed;
}

bool matchesWords(const QJsonObject& record, const QString& query, const QJsonObject& settings) {
    QStringList searchable;
    for (const QJsonValue& entry : settings.value(QStringLiteral("searchableAttributes")).toArray())
        searchable.append(unwrapped(entry.toString()));
    // Each word must occur, in any case, inside some top-level string attribute, but different
    // words may match in different attributes. A query without words matches each record.
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        bool found = false;
        for (auto it = record.begin(); it != record.end() && !found; ++it) {
            // With no searchable attributes configured, all string attributes are searched.
            if (!searchable.isEmpty() && !searchable.contains(it.key()))
                continue;
            found =
                it.value().isString() && it.value().toString().contains(word, Qt::CaseInsensitive);
        }
        if (!found)
            return false;
    }
    return true;
}

// One "attr:value" of facetFilters ("-" negates), matched as a filter term.
bool matchesFacet(const QJsonObject& record, QString facet, const FilterableAttributes& allowed) {
    const bool negated = facet.startsWith(QLatin1Char('-'));
    if (negated)
        facet.remove(0, 1);
    // The first colon separates name and value, so the value may contain colons: "a:b:c" asks for
    // "b:c" in "a".
    const qsizetype colon = facet.indexOf(QLatin1Char(':'));
    const QString name = facet.left(colon);
    const QString wanted = facet.mid(colon + 1);
    // Returned before the negation is applied: a facet on an undeclared attribute matches nothing,
    // also with "-".
    if (colon < 0 || !allowed.facets.contains(name))
        return false;
    const QJsonValue attribute = record.value(name);
    // An array matches when it contains the value, and a boolean is compared by its spelling, so
    // "is_public:true" matches a stored true.
    const bool has = attribute.isArray()  ? attribute.toArray().contains(wanted)
                     : attribute.isBool() ? wanted == (attribute.toBool() ? QLatin1String("true")
                                                                          : QLatin1String("false"))
                                          : attribute.toString() == wanted;
    return has != negated;
}

bool matchesFacetFilters(const QJsonObject& record,
                         const QJsonValue& facetFilters,
                         const FilterableAttributes& allowed) {
    // The outer list is an AND and each inner list an OR: ["a:1", ["b:2", "b:3"]] needs a:1 and
    // one of the other two. A single string is treated as a list of one.
    const QJsonArray groups =
        facetFilters.isString() ? QJsonArray{facetFilters.toString()} : facetFilters.toArray();
    for (const QJsonValue& group : groups) {
        if (group.isString()) {
            if (!matchesFacet(record, group.toString(), allowed))
                return false;
            continue;
        }
        // Starts false, so an empty inner list matches no record.
        bool any = false;
        for (const QJsonValue& facet : group.toArray())
            any = any || matchesFacet(record, facet.toString(), allowed);
        if (!any)
            return false;
    }
    return true;
}

// The raw path's segments, each percent-decoded ("/1/indexes/a%2Fb" gives
// "1", "indexes", "a/b").
QStringList segmentsOf(const HttpRequest& request) {
    // Split before decoding, since an encoded slash inside an index name or record id must not
    // start a new segment. Empty parts, such as the one before the leading slash, are dropped.
    QByteArray path = request.target;
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    QStringList segments;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty())
            segments.append(QUrl::fromPercentEncoding(part));
    }
    return segments;
}

} // namespace

// What one request may do. The defaults grant nothing, so accessOf() can return early with a fresh
// value to refuse.
struct LoopbackSearchServer::Access {
    bool known = false;    // a key of this application
    bool mayWrite = false; // the write key
    bool mayRead = false;  // the write key or the search key (records by id)
    bool expired = false;  // a secured key past its validUntil
    std::optional<SecuredKeyRestrictions> restrictions; // a secured key's
};

LoopbackSearchServer::LoopbackSearchServer(QString appId, QString searchKey)
    : m_appId(std::move(appId)),
      m_searchKey(std::move(searchKey)),
      m_nowSeconds([] { return QDateTime::currentSecsSinceEpoch(); }) {
    // The delay is read for each request, so a test can change it between requests; it replaces
    // the delay of whatever answer() returned, a set fault included.
    server.setHandler([this](const HttpRequest& request) {
        HttpResponse response = answer(request);
        response.delayMs = delayMs;
        return response;
    });
}

void LoopbackSearchServer::addRecord(const QString& index, const QJsonObject& record) {
    // The index is created when it does not exist yet.
    put(m_indexes[index], record);
}

void LoopbackSearchServer::applyAppSettings() {
    // These three indexes differ only in the attribute that is searched.
    const std::pair<const char*, const char*> names[] = {
        {"sets", "set_name"}, {"playlists", "playlist_name"}, {"tracks", "track_name"}};
    for (const auto& [index, name] : names) {
        setSettings(
            QLatin1String(index),
            QJsonObject{{QStringLiteral("searchableAttributes"), QJsonArray{QLatin1String(name)}},
                        {QStringLiteral("attributesForFaceting"),
                         QJsonArray{QStringLiteral("filterOnly(read_allowed)")}},
                        {QStringLiteral("numericAttributesForFiltering"),
                         QJsonArray{QStringLiteral("equalOnly(is_deleted)")}}});
    }
    // The notes: the note searchable, deletion of marker and track to filter.
    setSettings(QStringLiteral("markers"),
                QJsonObject{{QStringLiteral("searchableAttributes"),
                             QJsonArray{QStringLiteral("note_as_markdown")}},
                            {QStringLiteral("attributesForFaceting"),
                             QJsonArray{QStringLiteral("filterOnly(read_allowed)")}},
                            {QStringLiteral("numericAttributesForFiltering"),
                             QJsonArray{QStringLiteral("equalOnly(is_deleted)"),
                                        QStringLiteral("equalOnly(track_is_deleted)")}}});
}

void LoopbackSearchServer::setSettings(const QString& index, const QJsonObject& settings) {
    // Merges by key: settings that are not named keep their value, while a named list is replaced
    // whole. An unknown index is created.
    QJsonObject& current = m_indexes[index].settings;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        current.insert(it.key(), it.value());
}

QList<QJsonObject> LoopbackSearchServer::records(const QString& index) const {
    // An unknown index gives an empty list and is not created.
    return m_indexes.value(index).records;
}

std::optional<QJsonObject> LoopbackSearchServer::record(const QString& index,
                                                        const QString& objectID) const {
    const auto found = m_indexes.find(index);
    if (found == m_indexes.end())
        return std::nullopt;
    const qsizetype at = find(*found, objectID);
    return at < 0 ? std::nullopt : std::optional(found->records.at(at));
}

// Position of the record with that objectID, or -1. A linear scan, which also keeps the records in
// insertion order.
qsizetype LoopbackSearchServer::find(const Index& index, const QString& objectID) {
    for (qsizetype i = 0; i < index.records.size(); ++i) {
        if (index.records.at(i).value(QStringLiteral("objectID")).toString() == objectID)
            return i;
    }
    return -1;
}

void LoopbackSearchServer::put(Index& index, const QJsonObject& record) {
    // Replaces the whole record and keeps its position, or appends a new one. Attributes missing
    // from the new record are lost; merging is left to apply().
    const qsizetype at = find(index, record.value(QStringLiteral("objectID")).toString());
    if (at < 0)
        index.records.append(record);
    else
        index.records[at] = record;
}

QJsonObject LoopbackSearchServer::taskAnswer(const QJsonObject& extra) {
    QJsonObject body = extra;
    // Each call uses up one number, so no two writes answer with the same taskID.
    body.insert(QStringLiteral("taskID"), m_nextTask++);
    return body;
}

LoopbackSearchServer::Access LoopbackSearchServer::accessOf(const HttpRequest& request) const {
    Access access;
    // The key is not looked at when the application id differs.
    if (QString::fromUtf8(request.header("x-algolia-application-id")) != m_appId)
        return access;
    const QString key = QString::fromUtf8(request.header("x-algolia-api-key"));
    if (key.isEmpty())
        return access;
    // The write key is compared only when one is set, so an unset one can never grant access.
    if (!m_writeKey.isEmpty() && key == m_writeKey) {
        access.known = access.mayWrite = access.mayRead = true;
    } else if (key == m_searchKey) {
        access.known = access.mayRead = true;
    } else if (auto restrictions = verifySecuredKey(key, m_searchKey)) {
        // A secured key gets neither mayRead nor mayWrite: it can query, within its restrictions,
        // but cannot fetch records by id or change them.
        access.known = true;
        // The last second still counts: with validUntil 1000 the key works at 1000 and is expired
        // at 1001.
        access.expired = restrictions->validUntil && *restrictions->validUntil < m_nowSeconds();
        access.restrictions = std::move(restrictions);
    }
    return access;
}

HttpResponse LoopbackSearchServer::answer(const HttpRequest& request) {
    // A set fault answers before path and key are checked, so such requests do not count as
    // refused queries.
    if (fault)
        return *fault;
    const QStringList path = segmentsOf(request);
    if (path.size() < 3 || path[0] != QLatin1String("1") || path[1] != QLatin1String("indexes"))
        return failure(404, QStringLiteral("Path not found"));
    const Access access = accessOf(request);
    const QString index = path[2];
    const QStringList rest = path.mid(3);
    // Only POST with exactly one further segment, "query", counts as a query.
    const bool isQuery = request.method == "POST" && rest == QStringList{QStringLiteral("query")};
    if (!access.known || access.expired) {
        if (isQuery)
            ++m_refusedQueries;
        return failure(403,
                       access.expired ? QStringLiteral("The API key has expired (validUntil).")
                                      : QStringLiteral("Invalid Application-ID or API key"));
    }
    // Handled before the read and write checks, because a query needs only a known key that has
    // not expired.
    if (isQuery)
        return query(index, request, access);
    // Writes take effect before they are answered, so a task is reported as published whatever its
    // number.
    if (request.method == "GET" && rest.size() == 2 && rest[0] == QLatin1String("task"))
        return ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("published")},
                              {QStringLiteral("pendingTask"), false}});
    if (request.method == "GET" && rest.size() == 1) {
        // A record by id, or the settings.
        if (!access.mayRead)
            return failure(403, QStringLiteral("Method not allowed with this API key"));
        if (!m_indexes.contains(index))
            return failure(404, QStringLiteral("Index does not exist"));
        // "settings" is taken as the settings route before any record lookup, so a record with
        // that id cannot be fetched this way.
        if (rest[0] == QLatin1String("settings"))
            return ok(m_indexes.value(index).settings);
        const auto found = record(index, rest[0]);
        return found ? ok(*found) : failure(404, QStringLiteral("ObjectID does not exist"));
    }
    // Whatever is left is treated as a change and needs the write key, including paths that
    // write() then answers with 404.
    if (!access.mayWrite)
        return failure(403, QStringLiteral("Method not allowed with this API key"));
    return write(index, rest, request);
}

HttpResponse LoopbackSearchServer::query(const QString& indexName,
                                         const HttpRequest& request,
                                         const Access& access) {
    if (access.restrictions && !access.restrictions->allowsIndex(indexName)) {
        ++m_refusedQueries;
        return failure(403, QStringLiteral("Index not allowed with this API key"));
    }
    // Checked before the operator[] below, which would otherwise create the index for a mere
    // query.
    if (!m_indexes.contains(indexName))
        return failure(404, QStringLiteral("Index does not exist"));
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return failure(400, QStringLiteral("Invalid JSON"));
    const QJsonObject params = document.object();
    QString problem;
    // The request's filters and those bound to the key are parsed apart and must both match a
    // record. A request can therefore narrow what its key shows but not widen it.
    const auto filters =
        FilterExpression::parse(params.value(QStringLiteral("filters")).toString(), &problem);
    const auto keyFilters = FilterExpression::parse(
        access.restrictions ? access.restrictions->filters : QString(), &problem);
    // A filter that does not parse refuses the query instead of being ignored.
    if (!filters || !keyFilters)
        return failure(400, problem);
    const Index& index = m_indexes[indexName];
    const FilterableAttributes allowed = filterableOf(index.settings);
    const QString words = params.value(QStringLiteral("query")).toString();
    // 20 hits when the request gives no number.
    const int hitsPerPage = params.value(QStringLiteral("hitsPerPage")).toInt(20);

    QJsonArray hits;
    int found = 0;
    for (const QJsonObject& record : index.records) {
        if (!matchesWords(record, words, index.settings) || !filters->matches(record, allowed) ||
            !keyFilters->matches(record, allowed) ||
            !matchesFacetFilters(record, params.value(QStringLiteral("facetFilters")), allowed))
            continue;
        // Counts each match, while the list stops at hitsPerPage: 25 matches with the default give
        // 20 hits and an nbHits of 25.
        ++found;
        // A copy, so the highlight field does not end up in the stored record.
        QJsonObject hit = record;
        hit.insert(QStringLiteral("_highlightResult"), QJsonObject{});
        if (hits.size() < hitsPerPage)
            hits.append(hit);
    }
    return ok(QJsonObject{{QStringLiteral("hits"), hits},
                          {QStringLiteral("nbHits"), found},
                          {QStringLiteral("page"), 0},
                          {QStringLiteral("nbPages"), 1},
                          {QStringLiteral("hitsPerPage"), hitsPerPage},
                          {QStringLiteral("processingTimeMS"), 1}});
}

HttpResponse LoopbackSearchServer::write(const QString& indexName,
                                         const QStringList& rest,
                                         const HttpRequest& request) {
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.object();
    const QUrlQuery query = request.query();
    // Creates the index if needed, so the first write to a new name brings it into being.
    Index& index = m_indexes[indexName];
    const QString method = QString::fromLatin1(request.method);
    // Sets the id from the path or a generated one, over any objectID the body carries.
    const auto withId = [](QJsonObject record, const QString& id) {
        record.insert(QStringLiteral("objectID"), id);
        return record;
    };

    if (method == QLatin1String("PUT") && rest == QStringList{QStringLiteral("settings")}) {
        setSettings(indexName, body);
        return ok(taskAnswer({{QStringLiteral("updatedAt"), now()}}));
    }
    if (method == QLatin1String("POST") && rest == QStringList{QStringLiteral("clear")}) {
        index.records.clear();
        return ok(taskAnswer({{QStringLiteral("updatedAt"), now()}}));
    }
    if (method == QLatin1String("POST") && rest == QStringList{QStringLiteral("batch")}) {
        QJsonArray ids;
        // Operations run in order and stop at the first refusal; those before it stay applied.
        // They get an empty query, so partialUpdateObject creates missing records here.
        for (const QJsonValue& entry : body.value(QStringLiteral("requests")).toArray()) {
            const QJsonObject operation = entry.toObject();
            const QJsonObject record = operation.value(QStringLiteral("body")).toObject();
            if (auto refused = apply(index,
                                     operation.value(QStringLiteral("action")).toString(),
                                     record,
                                     QUrlQuery()))
                return *refused;
            ids.append(record.value(QStringLiteral("objectID")));
        }
        return ok(taskAnswer({{QStringLiteral("objectIDs"), ids}}));
    }
    if (method == QLatin1String("POST") && rest.isEmpty()) {
        // The generated id borrows the number that taskAnswer() is about to hand out: with 7 next,
        // the record becomes "auto-7" and the task 7. That call moves the counter on, so the next
        // id differs.
        const QString id = body.contains(QStringLiteral("objectID"))
                               ? body.value(QStringLiteral("objectID")).toString()
                               : QStringLiteral("auto-%1").arg(m_nextTask);
        put(index, withId(body, id));
        return ok(
            taskAnswer({{QStringLiteral("createdAt"), now()}, {QStringLiteral("objectID"), id}}));
    }
    // DELETE is let through because it needs no body. Settings, clear, batch and new-record
    // requests have been answered by now.
    if (!document.isObject() && method != QLatin1String("DELETE"))
        return failure(400, QStringLiteral("Invalid JSON"));
    if (rest.size() == 1 && method == QLatin1String("PUT")) {
        put(index, withId(body, rest[0]));
        return ok(taskAnswer(
            {{QStringLiteral("updatedAt"), now()}, {QStringLiteral("objectID"), rest[0]}}));
    }
    if (rest.size() == 1 && method == QLatin1String("DELETE")) {
        // The result can be ignored: deleteObject is refused only for an empty id, and
        // segmentsOf() yields no empty segments.
        apply(index, QStringLiteral("deleteObject"), withId({}, rest[0]), query);
        return ok(taskAnswer({{QStringLiteral("deletedAt"), now()}}));
    }
    if (rest.size() == 2 && rest[1] == QLatin1String("partial") &&
        (method == QLatin1String("POST") || method == QLatin1String("PUT"))) {
        // The query is passed on because it may carry createIfNotExists.
        if (auto refused =
                apply(index, QStringLiteral("partialUpdateObject"), withId(body, rest[0]), query))
            return *refused;
        return ok(taskAnswer(
            {{QStringLiteral("updatedAt"), now()}, {QStringLiteral("objectID"), rest[0]}}));
    }
    return failure(404, QStringLiteral("Path not found"));
}

// Applies one operation to one record. An empty result means it was accepted, even if nothing
// changed; a response means it was refused. Partial updates work on a copy that is stored only at
// the end, so a refused one leaves the index as it was.
std::optional<HttpResponse> LoopbackSearchServer::apply(Index& index,
                                                        const QString& action,
                                                        const QJsonObject& body,
                                                        const QUrlQuery& query) {
    const QString id = body.value(QStringLiteral("objectID")).toString();
    if (id.isEmpty() && action != QLatin1String("addObject"))
        return failure(400, QStringLiteral("objectID is required"));
    const qsizetype at = find(index, id);
    // Both actions replace the record whole or add it.
    if (action == QLatin1String("addObject") || action == QLatin1String("updateObject")) {
        put(index, body);
        return std::nullopt;
    }
    if (action == QLatin1String("deleteObject")) {
        // Deleting a record that does not exist is accepted without effect.
        if (at >= 0)
            index.records.removeAt(at);
        return std::nullopt;
    }
    if (action != QLatin1String("partialUpdateObject") &&
        action != QLatin1String("partialUpdateObjectNoCreate"))
        return failure(400, QStringLiteral("Unknown action: %1").arg(action));

    // partialUpdateObject creates a missing record unless the query says "false";
    // partialUpdateObjectNoCreate never does.
    const bool create =
        action == QLatin1String("partialUpdateObject") &&
        query.queryItemValue(QStringLiteral("createIfNotExists")) != QLatin1String("false");
    // Accepted without effect, so the caller sees the same answer as for an update that was
    // applied.
    if (at < 0 && !create)
        return std::nullopt;
    QJsonObject record =
        at >= 0 ? index.records.at(at) : QJsonObject{{QStringLiteral("objectID"), id}};
    // The conditional operations decide for the whole update first.
    for (auto it = body.begin(); it != body.end(); ++it) {
        // IncrementSet requires a value above the stored one: with 5 stored, 5 skips the entire
        // update, other attributes included, and 6 lets it go on. IncrementFrom requires the
        // stored value exactly. A missing attribute counts as 0, and a plain value has no kind, so
        // it sets no condition.
        const QJsonObject operation = it.value().toObject();
        const QString kind = operation.value(QStringLiteral("_operation")).toString();
        const double value = operation.value(QStringLiteral("value")).toDouble();
        const double current = record.value(it.key()).toDouble(0);
        if (kind == QLatin1String("IncrementSet") && !(value > current))
            return std::nullopt;
        if (kind == QLatin1String("IncrementFrom") && value != current)
            return std::nullopt;
    }
    for (auto it = body.begin(); it != body.end(); ++it) {
        // The record already has its id, from the stored copy or from the new one made above.
        if (it.key() == QLatin1String("objectID"))
            continue;
        const QJsonObject operation = it.value().toObject();
        const QString kind = operation.value(QStringLiteral("_operation")).toString();
        // A plain value, or an object without "_operation", replaces the stored value whole
        // instead of being merged into it.
        if (!it.value().isObject() || kind.isEmpty()) {
            record.insert(it.key(), it.value());
            continue;
        }
        const QJsonValue value = operation.value(QStringLiteral("value"));
        const QJsonValue current = record.value(it.key());
        // A missing attribute, or one that is not an array, gives an empty list, so Add and
        // AddUnique start a new one.
        QJsonArray list = current.toArray();
        if (kind == QLatin1String("IncrementSet")) {
            // The first pass has shown that this value is larger than the stored one.
            record.insert(it.key(), value);
        } else if (kind == QLatin1String("IncrementFrom") || kind == QLatin1String("Increment")) {
            // IncrementFrom adds 1, not its value, which was only the expected old number: from 4
            // with value 4 the result is 5. Increment with value 4 would give 8.
            record.insert(it.key(),
                          current.toDouble(0) +
                              (kind == QLatin1String("Increment") ? value.toDouble() : 1));
        } else if (kind == QLatin1String("Decrement")) {
            record.insert(it.key(), current.toDouble(0) - value.toDouble());
        } else if (kind == QLatin1String("Add") ||
                   (kind == QLatin1String("AddUnique") && !list.contains(value))) {
            // AddUnique comes here only when the list lacks the value; Add also appends
            // duplicates.
            list.append(value);
            record.insert(it.key(), list);
        } else if (kind == QLatin1String("Remove")) {
            // Drops each element equal to the value, not just the first. An attribute that was
            // missing becomes an empty list.
            QJsonArray kept;
            for (const QJsonValue& element : std::as_const(list)) {
                if (element != value)
                    kept.append(element);
            }
            record.insert(it.key(), kept);
        } else if (kind != QLatin1String("AddUnique")) {
            // AddUnique for a value already present falls through to this point and is kept out by
            // the condition, so it changes nothing and is not reported as unknown.
            return failure(400, QStringLiteral("Unknown operation: %1").arg(kind));
        }
    }
    // The single place where a partial update reaches the index, after all its attributes were
    // accepted.
    put(index, record);
    return std::nullopt;
}

} // namespace tc::testing
