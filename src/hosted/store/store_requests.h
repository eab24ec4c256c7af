#pragma once

#include "hosted/config/hosted_config.h"
#include "hosted/net/http_call.h"
#include "hosted/net/token_source.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace tc::hosted {

// The REST requests of the hosted document store, each with the signed-in
// user's token: a 401 refreshes the token once and sends again. Answers come
// on the thread of the owner object this lives in, never after it is gone.
class StoreRequests {
public:
    using Done = std::function<void(Result<HttpReply>)>;

    StoreRequests(HostedConfig config, TokenSource& tokens, QNetworkAccessManager& network)
        : m_config(std::move(config)),
          m_database(m_config.databaseName()),
          m_tokens(tokens),
          m_network(network) {}

    const QString& database() const { return m_database; }
    QObject* owner() { return &m_owner; }
    void setTimeoutMs(int ms) { m_options.timeoutMs = ms; }

    // "<rest base><database>/documents/<path, each segment percent-encoded>"
    // followed by suffix (":runQuery"). An empty path names documents itself.
    QUrl documentsUrl(const QString& path, const QString& suffix = {}) const;

    // Sends the request; done gets the answer whatever its status, or the
    // token source's failure other than nobody signed in.
    void send(const QByteArray& verb, const QUrl& url, const QByteArray& body, Done done);

private:
    void sendWithToken(
        const QByteArray& verb, const QUrl& url, const QByteArray& body, bool refreshed, Done done);

    HostedConfig m_config;
    QString m_database;
    TokenSource& m_tokens;
    QNetworkAccessManager& m_network;
    HttpOptions m_options;
    QObject m_owner;
};

// Calls fn on context's thread later, unless context is gone by then.
template <typename F> void postTo(QObject* context, F fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace tc::hosted
