/*
 * Sends each search to a list of hosts in turn until one gives a final answer. A search gets a key
 * first, then posts to one host at a time; each reply's handler either delivers a result, asks for
 * a new key or moves on to the next host. The state of one search travels in a shared Attempt,
 * while the host pool is shared by all searches and remembers which hosts failed. Replies belong
 * to m_self, so destroying the service can find and end them.
 */
#include "hosted/search/hosted_search_service.h"

#include "core/app/app_version.h"
#include "core/search/lk_algolia_manager.h"
#include "hosted/search/search_wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace tc::hosted {

Q_LOGGING_CATEGORY(lcHostedSearch, "tunecrate.hosted.search")

namespace {

// The failure a final (4xx) answer stands for; the service's message when it
// sent one ({"message", "status"}).
Error clientError(int status, const QByteArray& body) {
    // A body that is not a JSON object, such as a proxy's HTML page, yields an empty message here
    // and gets the text with the status instead.
    QString message =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = QStringLiteral("The search service refused the query (HTTP %1).").arg(status);
    // Stands for the 4xx codes not listed below, for instance 413.
    ErrorCode code = ErrorCode::FailedPrecondition;
    switch (status) {
    case 400:
        code = ErrorCode::InvalidArgument;
        break;
    case 401:
    case 403:
        code = ErrorCode::PermissionDenied;
        break;
    case 404:
        code = ErrorCode::NotFound;
        break;
    case 429:
        code = ErrorCode::ResourceExhausted;
        break;
    default:
        break;
    }
    return Error{code, message};
}

} // namespace

// The state of one search across its key requests and host tries. The pending callbacks hold it by
// shared_ptr, so it lives until the last of them is gone.
struct HostedSearchService::Attempt {
    QString indexName;
    QByteArray body;
    QList<QUrl> hosts;
    // Index in hosts of the next one to try; equal to the size once all have been used.
    int next = 0;
    QPointer<QObject> context;
    // A QPointer turns null when its object dies, so this flag tells a caller that has gone from
    // one that never gave a context.
    bool hadContext = false;
    Callback callback;
    QStringList failures; // "<host>: <reason>", for the final message
    QString key;
    bool keyRefreshed = false; // asked for a new key after a refusal
};

// The initialisers run in the order the members are declared: m_ownNetwork must stay before
// m_network, which reads it.
HostedSearchService::HostedSearchService(const HostedConfig& config,
                                         SearchKeySource& keys,
                                         QNetworkAccessManager* network,
                                         const SteadyClock& clock,
                                         SearchTimeouts timeouts,
                                         quint32 shuffleSeed)
    : m_appId(config.searchAppId),
      m_keys(keys),
      m_timeouts(timeouts),
      m_hosts(config.searchHostOrder(), clock, shuffleSeed),
      m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_network(network ? network : m_ownNetwork.get()) {}

HostedSearchService::~HostedSearchService() {
    // Replies still running: no answer may follow, so cut them loose first.
    const auto replies = m_self.findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        // Aborting emits finished at once; without the disconnect its handler would start a
        // request on the next host while the service is being destroyed.
        reply->disconnect();
        reply->abort();
        delete reply;
    }
}

QString HostedSearchService::userAgent() {
    return QStringLiteral("Tunecrate (%1); Qt (%2); %3")
        .arg(getAppVersion(), QString::fromLatin1(qVersion()), LKAlgoliaManager::userAgentEntry());
}

void HostedSearchService::search(const SearchQuery& query, QObject* context, Callback callback) {
    auto attempt = std::make_shared<Attempt>();
    attempt->indexName = query.indexName;
    attempt->body = searchRequestBody(query);
    // A copy taken now: hosts marked down later by other searches do not change the list this one
    // walks through.
    attempt->hosts = m_hosts.hostsToTry();
    attempt->context = context;
    attempt->hadContext = context != nullptr;
    attempt->callback = std::move(callback);
    // The key answers later, never from inside this call.
    withKey(attempt, false);
}

// Used for the first key and for the one after a refusal. A key failure ends the search without
// contacting a host.
void HostedSearchService::withKey(std::shared_ptr<Attempt> attempt, bool forceRefresh) {
    m_keys.key(forceRefresh, &m_self, [this, attempt](Result<QString> key) {
        if (!key) {
            finish(attempt, key.error());
            return;
        }
        attempt->key = *key;
        tryNext(attempt);
    });
}

void HostedSearchService::finish(const std::shared_ptr<Attempt>& attempt,
                                 Result<SearchResponse> result) {
    // The caller's object has been destroyed, so its callback must not run.
    if (attempt->hadContext && !attempt->context)
        return;
    if (attempt->context) {
        // Queued, so the callback runs from the context's event loop and is dropped if the context
        // dies before then. Without a context it is called directly.
        QMetaObject::invokeMethod(
            attempt->context,
            [callback = attempt->callback, result = std::move(result)] { callback(result); },
            Qt::QueuedConnection);
    } else {
        attempt->callback(std::move(result));
    }
}

// Starts one request and returns; the finished handler calls it again after a host failure. With
// three hosts, next goes 0, 1, 2, and the call that finds it at 3 reports every collected reason.
void HostedSearchService::tryNext(std::shared_ptr<Attempt> attempt) {
    if (attempt->hadContext && !attempt->context)
        return;
    if (attempt->next >= attempt->hosts.size()) {
        finish(attempt,
               Error{ErrorCode::Unavailable,
                     QStringLiteral("No search host answered (%1).")
                         .arg(attempt->failures.join(QStringLiteral("; ")))});
        return;
    }
    const QUrl host = attempt->hosts.at(attempt->next++);
    QUrl url = host;
    // The name is encoded before it enters the path, so that an index called a/b becomes a%2Fb and
    // stays one segment.
    url.setPath(QStringLiteral("/1/indexes/%1/query")
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(attempt->indexName))),
                QUrl::TolerantMode);
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("x-algolia-agent"), userAgent());
    url.setQuery(parameters);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Algolia-Application-Id", m_appId.toUtf8());
    request.setRawHeader("X-Algolia-API-Key", attempt->key.toUtf8());
    QNetworkReply* reply = m_network->post(request, attempt->body);
    // Moves the reply from the network manager to m_self, where the destructor looks for it.
    reply->setParent(&m_self);

    // Connect limit until the request is out, then the read limit.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // Set before the abort, because abort runs the finished handler immediately and that handler
    // reads the flag to name the reason.
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // Starting a running timer restarts it. With the default limits, a request sent after 300 ms
    // has until 5300 ms to be answered, not until 2000 ms.
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [this, timer] {
        timer->start(m_timeouts.readMs);
    });
    timer->start(m_timeouts.connectMs);

    QObject::connect(
        reply, &QNetworkReply::finished, &m_self, [this, reply, host, attempt, timedOut] {
            // Deleted later because this code runs inside the reply's own signal; the timer, its
            // child, goes with it.
            reply->deleteLater();
            // Zero when no HTTP status arrived, as after a refused connection.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = status != 0 ? reply->readAll() : QByteArray();
            if (status >= 200 && status < 300) {
                // Marked up before the body is parsed: a 2xx answer ends the search even if
                // parsing yields an error.
                m_hosts.markUp(host);
                finish(attempt, parseSearchAnswer(body));
                return;
            }
            // keyRefreshed allows this once per search. A second 401 or 403 falls through to the
            // 4xx case below and ends as permission-denied.
            if ((status == 401 || status == 403) && m_keys.refreshes() && !attempt->keyRefreshed) {
                // The key may have run out: the same query once more, with a
                // new one, from the first host.
                qCInfo(lcHostedSearch).noquote()
                    << "the search key was refused (HTTP" << status << "); asking for a new one";
                attempt->keyRefreshed = true;
                // Asked for again, since hosts may have been marked down since the search began.
                attempt->hosts = m_hosts.hostsToTry();
                attempt->next = 0;
                attempt->failures.clear();
                withKey(attempt, true);
                return;
            }
            // The host did answer, so it is neither marked down nor followed by another.
            if (status >= 400 && status < 500) {
                finish(attempt, clientError(status, body));
                return;
            }
            const QString reason = *timedOut     ? QStringLiteral("no answer in time")
                                   : status != 0 ? QStringLiteral("HTTP %1").arg(status)
                                                 : reply->errorString();
            qCWarning(lcHostedSearch).noquote()
                << "search host" << host.host() << "failed:" << reason << "- trying the next";
            attempt->failures.append(host.host() + QStringLiteral(": ") + reason);
            // Affects the order for later searches and for a key refresh; this search moves on
            // through its own copy.
            m_hosts.markDown(host);
            tryNext(attempt);
        });
}

} // namespace tc::hosted
