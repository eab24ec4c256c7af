/*
 * Fetches one record over HTTP and blocks on a local event loop until the reply finishes, so a
 * test can call it like a plain function.
 */
#include "search_standin_records.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tc::testing {

std::optional<QJsonObject>
standinRecord(const EmulatorEnv& env, const QString& index, const QString& objectID) {
    if (env.searchHost.isEmpty())
        return std::nullopt;
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(QStringLiteral("%1/1/indexes/%2/%3")
                                     .arg(env.searchHost,
                                          QString::fromLatin1(QUrl::toPercentEncoding(index)),
                                          QString::fromLatin1(QUrl::toPercentEncoding(objectID))))};
    request.setRawHeader("X-Algolia-Application-Id", env.searchAppId.toUtf8());
    request.setRawHeader("X-Algolia-API-Key", env.searchWriteKey.toUtf8());
    // Bounds the wait: a stalled transfer is aborted after 5 seconds, which also emits finished
    // and so ends the loop below.
    request.setTransferTimeout(5000);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    // A body that is not a JSON object gives an empty record here, not nullopt.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace tc::testing
