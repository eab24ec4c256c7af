#include "hosted/storage/upload_cleanup.h"

#include "hosted/net/http_call.h"
#include "hosted/storage/storage_wire.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tc::hosted {

Q_DECLARE_LOGGING_CATEGORY(lcHostedUpload)

namespace {

bool isFinal(const HttpReply& reply) {
    return reply.success() && reply.header("X-Goog-Upload-Status") == "final";
}

// What the session says after a final chunk: delete the object it made, or
// drop what it holds; without a clear answer, ask it once more.
void settle(QNetworkAccessManager& network,
            const HttpReply& answer,
            bool askAgain,
            const QUrl& session,
            const QUrl& object,
            const QString& token) {
    if (isFinal(answer)) {
        deleteStoredObject(network, object, token);
        return;
    }
    if (!answer.success() && askAgain) {
        QNetworkRequest request = storageRequest(session, token);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/octet-stream"));
        request.setRawHeader("X-Goog-Upload-Command", "query");
        QPointer<QNetworkAccessManager> manager(&network);
        sendHttp(network,
                 request,
                 "POST",
                 QByteArray(),
                 HttpOptions{},
                 &network,
                 [manager, session, object, token](const HttpReply& queried) {
                     if (manager)
                         settle(*manager, queried, false, session, object, token);
                 });
        return;
    }
    dropUploadSession(network, session, token);
}

} // namespace

void dropUploadSession(QNetworkAccessManager& network, const QUrl& session, const QString& token) {
    QNetworkRequest request = storageRequest(session, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("X-Goog-Upload-Command", "cancel");
    QNetworkReply* dropping = network.post(request, QByteArray());
    QObject::connect(dropping, &QNetworkReply::finished, dropping, &QObject::deleteLater);
}

void deleteStoredObject(QNetworkAccessManager& network, const QUrl& object, const QString& token) {
    sendHttp(network,
             storageRequest(object, token),
             "DELETE",
             QByteArray(),
             HttpOptions{},
             &network,
             [object](const HttpReply& reply) {
                 if (reply.success() || reply.status == 404) {
                     qCInfo(lcHostedUpload).noquote()
                         << "removed" << object.path() << "stored as its upload was given up";
                     return;
                 }
                 qCWarning(lcHostedUpload).noquote()
                     << "could not remove" << object.path() << "after its upload was given up:"
                     << storageError(reply, object.path()).toString();
             });
}

void settleFinalChunk(QNetworkAccessManager& network,
                      QNetworkReply* finalChunk,
                      const QUrl& session,
                      const QUrl& object,
                      const QString& token) {
    if (finalChunk == nullptr) {
        settle(network, HttpReply{}, true, session, object, token);
        return;
    }
    finalChunk->setParent(&network);
    QPointer<QNetworkAccessManager> manager(&network);
    QObject::connect(finalChunk,
                     &QNetworkReply::finished,
                     &network,
                     [manager, finalChunk, session, object, token] {
                         finalChunk->deleteLater();
                         if (manager)
                             settle(*manager, replyOf(finalChunk), true, session, object, token);
                     });
}

} // namespace tc::hosted
