#include "http_call.h"

#include <QIODevice>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tc::hosted {

namespace {

// A request body that can be read once only: the transport cannot rewind it
// to send the request again.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override {
        return m_bytes.size() - m_at + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

} // namespace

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
    if (reply.tooLarge)
        return Error{ErrorCode::ResourceExhausted, reply.networkErrorText};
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
    QNetworkReply* reply = nullptr;
    if (verb == "GET") {
        reply = network.get(request);
    } else if (!options.transportMayResend) {
        auto* device = new OneShotBody(body);
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        reply = network.sendCustomRequest(request, verb, device);
        device->setParent(reply);
    } else {
        reply = network.sendCustomRequest(request, verb, body);
    }
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    // An answer over the limit is abandoned as soon as it shows, so that it
    // is never held whole.
    auto tooLarge = std::make_shared<bool>(false);
    if (const qint64 limit = options.maxReplyBytes; limit > 0) {
        const auto check = [reply, tooLarge, limit](qint64 received) {
            const qint64 announced =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (*tooLarge || (received <= limit && announced <= limit))
                return;
            *tooLarge = true;
            reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
        QObject::connect(reply,
                         &QNetworkReply::downloadProgress,
                         reply,
                         [check](qint64 received, qint64) { check(received); });
    }
    QObject::connect(
        reply,
        &QNetworkReply::finished,
        reply,
        [reply,
         guard,
         hadContext,
         tooLarge,
         limit = options.maxReplyBytes,
         done = std::move(done)]() {
            reply->deleteLater();
            if (hadContext && !guard)
                return;
            HttpReply result;
            result.networkError = reply->error();
            if (*tooLarge) {
                result.tooLarge = true;
                result.networkErrorText =
                    QStringLiteral("The service's answer is longer than the %1 bytes this "
                                   "client reads.")
                        .arg(limit);
            } else {
                result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                result.body = reply->readAll();
                result.headers = reply->rawHeaderPairs();
                result.timedOut =
                    reply->error() == QNetworkReply::OperationCanceledError && result.status == 0;
                if (result.status == 0)
                    result.networkErrorText = reply->errorString();
            }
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
