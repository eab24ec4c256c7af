#pragma once

#include "core/search/search_service.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/search/search_host_pool.h"
#include "hosted/search/search_key_source.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tc::hosted {

// The time limits of one attempt on one host: connectMs until the request
// has been sent (connection, TLS and request), then readMs for the answer.
// An attempt that runs out is aborted and counts as a failing host.
struct SearchTimeouts {
    int connectMs = 2000;
    int readMs = 5000;
};

// The search service over the hosted search service's REST query endpoint
// (POST <host>/1/indexes/<index>/query, a JSON body with the query's
// parameters as SearchQuery holds them).
//
// Hosts: HostedConfig::searchHostOrder(), the read host first and the
// fallbacks shuffled (SearchHostPool). A timeout, a network error or a status
// that is neither 2xx nor 4xx marks the host down and moves to the next one;
// a 4xx is final (invalid-argument for 400, permission-denied for 401/403 (a
// wrong or restricted key), not-found for 404 (no such index),
// resource-exhausted for 429). After the last host the query fails with
// unavailable. A failure is never answered as "no hits"; the key is never
// logged (failovers are logged in "tunecrate.hosted.search" by host).
//
// Every request carries X-Algolia-Application-Id and X-Algolia-API-Key, and
// the user-agent segments in the x-algolia-agent query parameter:
// "Tunecrate (<app version>); Qt (<Qt version>); Loomkit_3.1.0".
//
// Access: the key comes from a SearchKeySource, per query: the signed-in
// user's own key from the deployment (UserSearchKeys), whose restrictions
// the service enforces whatever the query says, or a single-user
// installation's configured key. The caller's facet filters are sent as
// given (LKAlgoliaManager adds the signed-in user's read_allowed filter).
// When the service refuses a per-user key (401 or 403: it may have expired
// while this computer slept), the query is sent once more with a freshly
// fetched key, so the user sees the answer, not the refusal; a second
// refusal is final. A query without a key (nobody signed in, the function
// out of reach) fails with the key's failure and sends nothing.
//
// Threading as SearchService; destroying the service aborts its requests and
// no answer follows.
class HostedSearchService final : public SearchService {
public:
    // keys: where each query's key comes from; it must outlive the service.
    // network: used when given (it must outlive the service), else one of
    // the service's own. clock: for the time a host stays down; it must
    // outlive the service.
    HostedSearchService(const HostedConfig& config,
                        SearchKeySource& keys,
                        QNetworkAccessManager* network,
                        const SteadyClock& clock,
                        SearchTimeouts timeouts = {},
                        quint32 shuffleSeed = QRandomGenerator::global()->generate());
    ~HostedSearchService() override;

    void search(const SearchQuery& query, QObject* context, Callback callback) override;

    // The user-agent segments sent with every request.
    static QString userAgent();
    const SearchHostPool& hostPool() const { return m_hosts; }

private:
    struct Attempt;
    void withKey(std::shared_ptr<Attempt> attempt, bool forceRefresh);
    void tryNext(std::shared_ptr<Attempt> attempt);
    void finish(const std::shared_ptr<Attempt>& attempt, Result<SearchResponse> result);

    QString m_appId;
    SearchKeySource& m_keys;
    SearchTimeouts m_timeouts;
    SearchHostPool m_hosts;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager* m_network;
    // Context of the reply connections: they die with the service.
    QObject m_self;
};

} // namespace tc::hosted
