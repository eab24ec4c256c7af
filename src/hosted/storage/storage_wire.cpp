/*
 * Builds the addresses and signed requests for the object storage and turns its answers into
 * values or errors. The addresses build on one another: the bucket's objects URL is the stem of an
 * object's URL, which is the stem of its download URL. A finished reply is first copied into an
 * HttpReply, by whose status storageError and isRetryable judge it. Nothing is kept between calls,
 * so the functions need no set order.
 */
#include "hosted/storage/storage_wire.h"

#include <QDateTime>
#include <QJsonDocument>

namespace tc::hosted {

namespace {

// A time that is absent or not in ISO form gives a default Timestamp, so a bad time does not fail
// the whole object.
Timestamp timeOf(const QJsonObject& object, const QString& key) {
    const QDateTime time = QDateTime::fromString(object.value(key).toString(), Qt::ISODateWithMs);
    return time.isValid() ? Timestamp::fromDateTime(time) : Timestamp();
}

// Encoding keeps the bucket one segment whatever it holds: "a/b" gives "/b/a%2Fb/o".
QString bucketPath(const HostedConfig& config) {
    return QStringLiteral("/b/") +
           QString::fromLatin1(QUrl::toPercentEncoding(config.storageBucket)) +
           QStringLiteral("/o");
}

} // namespace

QByteArray encodeObjectPath(const QString& path) {
    return QUrl::toPercentEncoding(path);
}

QUrl objectsUrl(const HostedConfig& config) {
    QString base = config.storageBaseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The text is percent-encoded by now and must be parsed as such. StrictMode makes a malformed
    // address an invalid URL instead of mending it.
    return QUrl::fromEncoded((base + bucketPath(config)).toLatin1(), QUrl::StrictMode);
}

QUrl objectUrl(const HostedConfig& config, const QString& path) {
    // Joined as encoded bytes so that the escapes survive: the object "a/b" ends in "/o/a%2Fb",
    // one segment after "/o".
    return QUrl::fromEncoded(objectsUrl(config).toEncoded() + '/' + encodeObjectPath(path),
                             QUrl::StrictMode);
}

QNetworkRequest storageRequest(const QUrl& url, const QString& token) {
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Firebase " + token.toUtf8());
    return request;
}

HttpReply replyOf(QNetworkReply* reply) {
    HttpReply result;
    // Without an HTTP answer the attribute is unset and toInt() gives 0, which the lines below
    // take as "no answer".
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.networkError = reply->error();
    result.headers = reply->rawHeaderPairs();
    // readAll() drains the reply, so a second replyOf on the same reply would find no body.
    if (result.status != 0)
        result.body = reply->readAll();
    else
        result.networkErrorText = reply->errorString();
    // Any cancelled request without a status counts as timed out, whoever cancelled it.
    result.timedOut = result.status == 0 && reply->error() == QNetworkReply::OperationCanceledError;
    return result;
}

Result<StoredObject> parseObjectMetadata(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    // Broken JSON gives a null document with an empty object, so this one check covers bad syntax,
    // an array at the top and a missing name.
    if (!document.isObject() || !object.value(QStringLiteral("name")).isString())
        return Error{ErrorCode::Internal,
                     QStringLiteral("The storage service sent no object metadata.")};
    StoredObject stored;
    stored.metadata.path = object.value(QStringLiteral("name")).toString();
    if (object.contains(QStringLiteral("contentType")))
        stored.metadata.contentType = object.value(QStringLiteral("contentType")).toString();
    const QJsonValue size = object.value(QStringLiteral("size"));
    // A string such as "1048576" is read as a whole number; a JSON number passes through a double,
    // exact up to 2^53. A missing or unreadable size becomes 0.
    stored.metadata.size =
        size.isString() ? size.toString().toLongLong() : static_cast<qint64>(size.toDouble());
    stored.md5Hash = object.value(QStringLiteral("md5Hash")).toString().trimmed().toLatin1();
    stored.metadata.timeCreated = timeOf(object, QStringLiteral("timeCreated"));
    stored.metadata.updated = timeOf(object, QStringLiteral("updated"));
    // "t1, t2," gives "t1" and " t2", which the loop trims to "t2". A missing field gives an empty
    // list, which downloadUrlFor refuses.
    stored.downloadTokens = object.value(QStringLiteral("downloadTokens"))
                                .toString()
                                .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& token : stored.downloadTokens)
        token = token.trimmed();
    return stored;
}

Result<QUrl> downloadUrlFor(const HostedConfig& config, const StoredObject& object) {
    if (object.downloadTokens.isEmpty())
        return Error{ErrorCode::FailedPrecondition,
                     QStringLiteral("\"%1\" has no download token.").arg(object.metadata.path)};
    return QUrl::fromEncoded(
        objectUrl(config, object.metadata.path).toEncoded() +
            "?alt=media&token=" + QUrl::toPercentEncoding(object.downloadTokens.front()),
        QUrl::StrictMode);
}

// Meant for replies that failed: a status outside 400 to 499 that has no case of its own ends as
// Unavailable, even a 200.
Error storageError(const HttpReply& reply, const QString& path) {
    if (!reply.answered())
        return transportError(reply);
    const QString said = reply.json()
                             .object()
                             .value(QStringLiteral("error"))
                             .toObject()
                             .value(QStringLiteral("message"))
                             .toString();
    // The space belongs to the detail, so that a message without one ends at "(HTTP 409)." with
    // nothing trailing.
    const QString detail = said.isEmpty() ? QString() : QStringLiteral(" ") + said;
    switch (reply.status) {
    case 401:
        return Error{ErrorCode::Unauthenticated,
                     QStringLiteral("Your sign-in has expired; sign in again (unauthenticated).")};
    case 402:
        return Error{ErrorCode::ResourceExhausted,
                     QStringLiteral("The storage quota is used up; \"%1\" was not uploaded "
                                    "(quota-exceeded).")
                         .arg(path)};
    case 403:
        return Error{ErrorCode::PermissionDenied,
                     QStringLiteral("You may not store or read \"%1\" (unauthorized).").arg(path)};
    case 404:
        return Error{ErrorCode::NotFound,
                     QStringLiteral("There is no object at \"%1\" (object-not-found).").arg(path)};
    default:
        break;
    }
    // 408 and 429 end here as InvalidArgument although isRetryable accepts them, so a caller must
    // ask isRetryable about the reply and not go by the error code.
    if (reply.status >= 400 && reply.status < 500)
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The storage service refused \"%1\" (HTTP %2).%3")
                         .arg(path)
                         .arg(reply.status)
                         .arg(detail)};
    return Error{
        ErrorCode::Unavailable,
        QStringLiteral("The storage service failed (HTTP %1).%2").arg(reply.status).arg(detail)};
}

bool isRetryable(const HttpReply& reply) {
    return !reply.answered() || reply.status >= 500 || reply.status == 408 || reply.status == 429;
}

} // namespace tc::hosted
