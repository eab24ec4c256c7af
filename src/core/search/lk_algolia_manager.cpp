/*
 * Builds access-filtered queries and passes them to the configured search service, handing the
 * hits back through a callback. algoliaQuery only wraps algoliaQueryReportingFailure, which gets
 * its query from buildQuery and does the logging and clean-up. The two paths that never reach the
 * service answer through answerLater, so a caller is not called back while still inside its own
 * call. The service pointer and the uid source are the only state, and both are read when a query
 * is made.
 */
#include "core/search/lk_algolia_manager.h"

#include "core/auth/firebase_auth_manager.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace tc {

namespace {

// The query's filters, shown only when asked for:
// QT_LOGGING_RULES="tunecrate.search.debug=true".
Q_LOGGING_CATEGORY(lcSearch, "tunecrate.search", QtInfoMsg)

void answerLater(QObject* context,
                 LKAlgoliaManager::OutcomeCallback done,
                 Result<std::vector<SearchHit>> answer) {
    // A zero timer fires on a later pass of the event loop in context's thread, and Qt drops it if
    // context is destroyed first. It fires once, so the answer can be moved out; that is why the
    // lambda is mutable.
    QTimer::singleShot(0, context, [done = std::move(done), answer = std::move(answer)]() mutable {
        done(std::move(answer));
    });
}

} // namespace

// The lambda asks for the uid at each query, so a change of user takes effect with the next
// search.
LKAlgoliaManager::LKAlgoliaManager() : m_uid([] { return currentUserUid(); }) {}

LKAlgoliaManager& LKAlgoliaManager::instance() {
    static LKAlgoliaManager manager;
    return manager;
}

SearchQuery LKAlgoliaManager::buildQuery(const QString& indexName, const QString& term) const {
    SearchQuery query;
    query.indexName = indexName;
    query.query = term;
    query.hitsPerPage = hitsPerPage;
    // A name that matches none of the branches keeps only the term and the hit limit; an index
    // that needs access filters must be added here.
    if (indexName == QLatin1String("sets") || indexName == QLatin1String("playlists") ||
        indexName == QLatin1String("tracks")) {
        query.filters = QStringLiteral("is_deleted=0");
        // One group with one entry: uid "u1" gives [["read_allowed:u1"]].
        query.facetFilters = {QStringList{QStringLiteral("read_allowed:") + m_uid()}};
    } else if (indexName == QLatin1String("markers")) {
        // A note is found only while neither its marker nor its track is
        // deleted; its readers are its track's.
        query.filters = QStringLiteral("is_deleted=0 AND track_is_deleted=0");
        query.facetFilters = {QStringList{QStringLiteral("read_allowed:") + m_uid()}};
    }
    return query;
}

void LKAlgoliaManager::algoliaQuery(const QString& indexName,
                                    const QString& term,
                                    QObject* context,
                                    HitsCallback done) {
    algoliaQueryReportingFailure(
        indexName, term, context, [done = std::move(done)](Result<std::vector<SearchHit>> hits) {
            done(hits ? std::move(hits).value() : std::vector<SearchHit>{});
        });
}

void LKAlgoliaManager::algoliaQueryReportingFailure(const QString& indexName,
                                                    const QString& term,
                                                    QObject* context,
                                                    OutcomeCallback done) {
    // Only a term without characters stops here; a term of blanks is sent on.
    if (term.isEmpty()) {
        answerLater(context, std::move(done), std::vector<SearchHit>{});
        return;
    }
    const SearchQuery query = buildQuery(indexName, term);
    if (!query.filters.isEmpty()) {
        QStringList facets;
        for (const QStringList& group : query.facetFilters) {
            facets << group;
        }
        qCDebug(lcSearch).noquote() << QStringLiteral("filters: ") + query.filters;
        qCDebug(lcSearch).noquote() << QStringLiteral("facetFilters: [") +
                                           facets.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    const QString where =
        QStringLiteral("LKAlgoliaManager::algoliaQuery (index \"%1\")").arg(indexName);
    // The text in where is captured by value because the service may answer after this function
    // has returned.
    const auto fail = [where](const Error& error) {
        qDebug().noquote() << QStringLiteral("Algolia error: ") + error.toString() +
                                  QStringLiteral("\nStack trace: ") + where;
    };
    if (!m_service) {
        const Error error{ErrorCode::Unavailable,
                          QStringLiteral("No search service is configured.")};
        fail(error);
        answerLater(context, std::move(done), error);
        return;
    }
    // The callback captures no this, so a late answer does not touch the manager.
    m_service->search(
        query, context, [fail, done = std::move(done)](Result<SearchResponse> response) {
            if (!response) {
                fail(response.error());
                done(response.error());
                return;
            }
            std::vector<SearchHit> hits = std::move(response).value().hits;
            for (SearchHit& hit : hits) {
                hit.attributes.remove(QStringLiteral("_highlightResult"));
                hit.attributes.remove(QStringLiteral("_snippetResult"));
            }
            done(std::move(hits));
        });
}

} // namespace tc
