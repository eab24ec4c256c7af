#pragma once

#include "core/search/search_service.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace tc {

// The app's search client: one query operation with the app's fixed
// parameters and access filters, on whichever SearchService the app wires in
// at start-up (the embedded index by default, the hosted service later).
//
// Every query asks for at most hitsPerPage hits, filters "is_deleted=0" and
// the facet filter "read_allowed:" + the signed-in uid, so only the user's
// own, undeleted records come back; the notes index ("markers") also filters
// "track_is_deleted=0". Nothing is cached.
class LKAlgoliaManager {
public:
    using HitsCallback = std::function<void(std::vector<SearchHit>)>;
    using OutcomeCallback = std::function<void(Result<std::vector<SearchHit>>)>;

    static constexpr int hitsPerPage = 10;
    // Sent by a hosted client in addition to its own identification.
    static QString userAgentEntry() { return QStringLiteral("Loomkit_3.1.0"); }

    // A manager without a service that reads the signed-in user from
    // currentUserUid(); instance() is the one the app uses.
    LKAlgoliaManager();

    // The manager of this run, created on first use (on the UI thread).
    static LKAlgoliaManager& instance();

    // The service queries go to; it must outlive its use here. Without one
    // every query fails (and answers an empty list).
    void setSearchService(SearchService* service) { m_service = service; }
    SearchService* searchService() const { return m_service; }

    // Where the signed-in user's uid comes from ("" when nobody is signed in);
    // must not be empty.
    void setCurrentUserUid(std::function<QString()> uid) { m_uid = std::move(uid); }

    // The query algoliaQuery sends for a non-empty term.
    SearchQuery buildQuery(const QString& indexName, const QString& term) const;

    // Queries one index with the term as typed (not trimmed, case kept) and
    // answers the hits in the service's order, each without the service's
    // "_highlightResult" and "_snippetResult" blocks. An empty term answers an
    // empty list without asking the service. Before sending, writes the debug
    // lines "filters: is_deleted=0" and "facetFilters: [read_allowed:<uid>]"
    // (category "tunecrate.search", debug off unless switched on).
    // A failure writes "Algolia error: " + the failure, a line break,
    // "Stack trace: " + where the query was made, and answers an empty list.
    // The answer always comes later, on context's thread (context must not be
    // null), and not at all once context is gone.
    void algoliaQuery(const QString& indexName,
                      const QString& term,
                      QObject* context,
                      HitsCallback done);

    // algoliaQuery for callers that tell "no hits" from "could not search":
    // the same query, debug lines and failure log, but a failure is answered
    // as its Error instead of an empty list.
    void algoliaQueryReportingFailure(const QString& indexName,
                                      const QString& term,
                                      QObject* context,
                                      OutcomeCallback done);

private:
    SearchService* m_service = nullptr;
    std::function<QString()> m_uid;
};

} // namespace tc
