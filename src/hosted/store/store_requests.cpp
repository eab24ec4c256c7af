/*
 * Builds document URLs and sends requests in two layers: sendWithToken gets one answer for one
 * request, replacing a refused token on the way, and attemptRead repeats that for reads. A read
 * goes through sendRead, attemptRead, send and sendWithToken, and its answer returns the same way
 * to done. The token lookup, the HTTP call and the retry timer all take m_owner as context, which
 * ties their callbacks to its lifetime.
 */
#include "hosted/store/store_requests.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace tc::hosted {

QUrl StoreRequests::documentsUrl(const QString& path, const QString& suffix) const {
    QByteArray encoded = m_config.firestoreRestBase().toEncoded();
    encoded += m_database.toUtf8() + QByteArrayLiteral("/documents");
    if (!path.isEmpty()) {
        // Split first and encoded after, so that the slashes stay separators: "sets/a b" becomes
        // "/sets/a%20b", while encoding it whole would turn the slash into %2F.
        for (const QString& segment : path.split(QLatin1Char('/')))
            encoded += '/' + QUrl::toPercentEncoding(segment);
    }
    encoded += suffix.toUtf8();
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void StoreRequests::send(
    const QByteArray& verb, const QUrl& url, const QByteArray& body, Done done, bool mayBeResent) {
    sendWithToken(verb, url, body, false, mayBeResent, std::move(done));
}

// The state of one read across its attempts, kept alive by the reply or timer callback that is
// pending.
struct StoreRequests::Read {
    QByteArray verb;
    QUrl url;
    QByteArray body;
    Done done;
    Backoff backoff;
    quint64 user = 0;
    int attempts = 0;
};

void StoreRequests::sendRead(const QByteArray& verb,
                             const QUrl& url,
                             const QByteArray& body,
                             Done done) {
    attemptRead(std::make_shared<Read>(
        Read{verb, url, body, std::move(done), newBackoff(), m_userGeneration}));
}

void StoreRequests::attemptRead(const std::shared_ptr<Read>& read) {
    ++read->attempts;
    send(read->verb, read->url, read->body, [this, read](Result<HttpReply> reply) {
        const StoreAttempt outcome = classifyAttempt(reply);
        const bool passing =
            outcome == StoreAttempt::NotApplied || outcome == StoreAttempt::MayHaveApplied;
        // attempts already counts the send just answered, so a limit of 4 allows three resends.
        if (!passing || read->attempts >= m_policy.readAttempts || read->user != m_userGeneration) {
            read->done(std::move(reply));
            return;
        }
        QTimer::singleShot(retryDelayMs(read->backoff, reply),
                           &m_owner,
                           [this, read, last = std::move(reply)]() mutable {
                               // Another user signed in meanwhile: not on their behalf.
                               if (read->user != m_userGeneration) {
                                   // The answer from before the wait, so that the caller still
                                   // learns why the read failed.
                                   read->done(std::move(last));
                                   return;
                               }
                               attemptRead(read);
                           });
    });
}

// Each call advances the backoff. The longer wait wins: with a backoff of 500 ms and a bound of
// 30000, a Retry-After of 10 s gives 10000 and one of 60 s gives 30000.
int StoreRequests::retryDelayMs(Backoff& backoff, const Result<HttpReply>& reply) const {
    int delay = backoff.nextDelayMs();
    if (reply)
        delay = std::max(delay, std::min(retryAfterMs(*reply), m_policy.maxRetryAfterMs));
    return delay;
}

void StoreRequests::sendWithToken(const QByteArray& verb,
                                  const QUrl& url,
                                  const QByteArray& body,
                                  bool refreshed,
                                  bool mayBeResent,
                                  Done done) {
    m_tokens.token(
        refreshed,
        &m_owner,
        [this, verb, url, body, refreshed, mayBeResent, done](Result<QString> token) {
            // With nobody signed in the request still goes out, without an Authorization header;
            // any other token failure ends it before anything is sent.
            const bool signedOut = !token && token.error().code == ErrorCode::Unauthenticated;
            if (!token && !signedOut) {
                done(token.error());
                return;
            }
            QNetworkRequest request = jsonRequest(url);
            if (token)
                request.setRawHeader(QByteArrayLiteral("Authorization"),
                                     "Bearer " + token->toUtf8());
            HttpOptions options = m_options;
            options.transportMayResend = mayBeResent;
            sendHttp(m_network,
                     request,
                     verb,
                     body,
                     options,
                     &m_owner,
                     [this, verb, url, body, refreshed, mayBeResent, hadToken = token.ok(), done](
                         HttpReply reply) {
                         // Refused unread: sent again with a fresh token.
                         if (reply.status == 401 && hadToken && !refreshed) {
                             // Passing true for refreshed ends the cycle: a second 401 goes to
                             // done. A false mayBeResent does not stop this resend, as it only
                             // sets the transport's option.
                             sendWithToken(verb, url, body, true, mayBeResent, done);
                             return;
                         }
                         done(std::move(reply));
                     });
        });
}

} // namespace tc::hosted
