#pragma once

#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/net/http_call.h"
#include "hosted/net/token_source.h"
#include "hosted/store/store_retry.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace tc::hosted {

// The REST requests of the hosted document store, each with the signed-in
// user's token: a 401 refreshes the token once and sends again. Answers come
// on the thread of the owner object this lives in, never after it is gone.
class StoreRequests {
public:
    using Done = std::function<void(Result<HttpReply>)>;

    // The longest answer read: a query of thousands of documents fits.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;

    StoreRequests(HostedConfig config, TokenSource& tokens, QNetworkAccessManager& network)
        : m_config(std::move(config)),
          m_database(m_config.databaseName()),
          m_tokens(tokens),
          m_network(network) {
        m_options.maxReplyBytes = kMaxReplyBytes;
    }

    const QString& database() const { return m_database; }
    QObject* owner() { return &m_owner; }
    void setTimeoutMs(int ms) { m_options.timeoutMs = ms; }
    const StoreRetryPolicy& retryPolicy() const { return m_policy; }
    void setRetryPolicy(const StoreRetryPolicy& policy) { m_policy = policy; }

    // Bumped when the signed-in user changes: a retry never carries a
    // request made for one user on with another's token.
    quint64 userGeneration() const { return m_userGeneration; }
    void setSignedInUser(const QString& uid) {
        if (uid != m_uid)
            ++m_userGeneration;
        m_uid = uid;
    }

    // "<rest base><database>/documents/<path, each segment percent-encoded>"
    // followed by suffix (":runQuery"). An empty path names documents itself.
    QUrl documentsUrl(const QString& path, const QString& suffix = {}) const;

    // Sends the request once; done gets the answer whatever its status, or
    // the token source's failure other than nobody signed in. A commit goes
    // with mayBeResent false: the transport must not send it again by
    // itself (HttpOptions::transportMayResend).
    void send(const QByteArray& verb,
              const QUrl& url,
              const QByteArray& body,
              Done done,
              bool mayBeResent = true);

    // A read (get, query, batch get): sent again after a failure that may
    // pass (store_retry.h), with backoff, up to the policy's read attempts,
    // while the same user is signed in; done gets the last answer.
    void sendRead(const QByteArray& verb, const QUrl& url, const QByteArray& body, Done done);

    // The delay before the next attempt: the backoff's, or longer when the
    // service asked for a pause (Retry-After, within the policy's bound).
    int retryDelayMs(Backoff& backoff, const Result<HttpReply>& reply) const;
    Backoff newBackoff() const { return Backoff(m_policy.initialDelayMs, m_policy.maxDelayMs); }

private:
    struct Read;
    void attemptRead(const std::shared_ptr<Read>& read);
    void sendWithToken(const QByteArray& verb,
                       const QUrl& url,
                       const QByteArray& body,
                       bool refreshed,
                       bool mayBeResent,
                       Done done);

    HostedConfig m_config;
    QString m_database;
    TokenSource& m_tokens;
    QNetworkAccessManager& m_network;
    HttpOptions m_options;
    StoreRetryPolicy m_policy;
    QString m_uid;
    quint64 m_userGeneration = 0;
    QObject m_owner;
};

// Calls fn on context's thread later, unless context is gone by then.
template <typename F> void postTo(QObject* context, F fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace tc::hosted
