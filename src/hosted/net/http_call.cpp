#include "http_call.h"

#include <QPointer>
#include <QTimer>

namespace tc::hosted {

QByteArray HttpReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QNetworkRequest jsonRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

Error transportError(const HttpReply& reply) {
    if (reply.timedOut)
        return Error{ErrorCode::Unavailable, QStringLiteral("The service did not answer in time.")};
    return Error{ErrorCode::Unavailable,
                 QStringLiteral("The service cannot be reached: %1").arg(reply.networkErrorText)};
}

void sendHttp(QNetworkAccessManager& network,
              QNetworkRequest request,
              const QByteArray& verb,
              const QByteArray& body,
              const HttpOptions& options,
              QObject* context,
              std::function<void(HttpReply)> done) {
    if (options.timeoutMs > 0)
        request.setTransferTimeout(options.timeoutMs);
    QNetworkReply* reply =
        verb == "GET" ? network.get(request) : network.sendCustomRequest(request, verb, body);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(
        reply,
        &QNetworkReply::finished,
        reply,
        [reply, guard, hadContext, done = std::move(done)]() {
            reply->deleteLater();
            if (hadContext && !guard)
                return;
            HttpReply result;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.body = reply->readAll();
            result.headers = reply->rawHeaderPairs();
            result.networkError = reply->error();
            result.timedOut =
                reply->error() == QNetworkReply::OperationCanceledError && result.status == 0;
            if (result.status == 0)
                result.networkErrorText = reply->errorString();
            if (!done)
                return;
            if (guard)
                QMetaObject::invokeMethod(
                    guard, [done, result]() { done(result); }, Qt::QueuedConnection);
            else
                done(result);
        });
}

} // namespace tc::hosted
