#include "hosted/store/store_retry.h"

#include "hosted/store/rest_errors.h"

namespace tc::hosted {

namespace {

// Transport failures that happen before a request is written: no connection
// was made, so the service never saw it.
bool neverSent(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace

StoreAttempt classifyAttempt(const Result<HttpReply>& reply) {
    if (!reply) {
        // The token could not be had for now (the identity service is
        // unreachable): nothing was sent. Anything else is for the user.
        return reply.error().code == ErrorCode::Unavailable ? StoreAttempt::NotApplied
                                                            : StoreAttempt::Final;
    }
    if (reply->success())
        return StoreAttempt::Succeeded;
    if (reply->tooLarge)
        return StoreAttempt::Final;
    if (!reply->answered()) {
        if (neverSent(reply->networkError))
            return StoreAttempt::NotApplied;
        // A TLS handshake that fails will fail again.
        if (reply->networkError == QNetworkReply::SslHandshakeFailedError)
            return StoreAttempt::Final;
        return StoreAttempt::MayHaveApplied;
    }
    switch (rest::errorOfReply(*reply).code) {
    case ErrorCode::ResourceExhausted: // refused for load: a 429
    case ErrorCode::Aborted:           // contention: the commit did not happen
        return StoreAttempt::NotApplied;
    case ErrorCode::Unavailable: // 502, 503, 504, deadline exceeded
    case ErrorCode::Internal:
    case ErrorCode::Unknown:
        return reply->status >= 500 || reply->status == 408 ? StoreAttempt::MayHaveApplied
                                                            : StoreAttempt::Final;
    default:
        return StoreAttempt::Final;
    }
}

Error failureOfAttempt(const Result<HttpReply>& reply) {
    if (!reply)
        return reply.error();
    return rest::errorOfReply(*reply);
}

int retryAfterMs(const HttpReply& reply) {
    bool ok = false;
    const int seconds = reply.header(QByteArrayLiteral("Retry-After")).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds * 1000 : 0;
}

} // namespace tc::hosted
