#pragma once

#include "core/storage/object_storage.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/http_call.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace tc::hosted {

// The object storage's REST addresses and answers (v0 API):
//   objects      <base>/b/<bucket>/o
//   one object   <base>/b/<bucket>/o/<path as one percent-encoded segment>
//   download     the object's address + "?alt=media&token=<first download token>"

// The path as one URL segment: every "/" as %2F, a space as %20, and every
// other byte outside the unreserved set percent-encoded.
QByteArray encodeObjectPath(const QString& path);
QUrl objectsUrl(const HostedConfig& config);
QUrl objectUrl(const HostedConfig& config, const QString& path);

// A request with "Authorization: Firebase <token>".
QNetworkRequest storageRequest(const QUrl& url, const QString& token);

// What a finished reply of the network manager says (the body is read).
HttpReply replyOf(QNetworkReply* reply);

// What the service says about one object.
struct StoredObject {
    ObjectMetadata metadata;
    QStringList downloadTokens; // "tok1,tok2" split, in order
    QByteArray md5Hash;         // base64 of the content's MD5, as the service gives it
};

// Reads {name, bucket, contentType, size (a string), md5Hash, timeCreated,
// updated, downloadTokens}; internal when it is not such an object.
Result<StoredObject> parseObjectMetadata(const QByteArray& body);

// The download URL of an object from its first download token;
// failed-precondition when it has none.
Result<QUrl> downloadUrlFor(const HostedConfig& config, const StoredObject& object);

// The failure an error answer stands for, with a message the upload card can
// show and the service's own code in brackets:
//   401 unauthenticated, 402 resource-exhausted (quota-exceeded),
//   403 permission-denied (unauthorized), 404 not-found (object-not-found),
//   other 4xx invalid-argument, 5xx and no answer unavailable.
Error storageError(const HttpReply& reply, const QString& path);

// Worth trying again after asking the session where it stands: no answer, a
// 5xx, 408 or 429.
bool isRetryable(const HttpReply& reply);

} // namespace tc::hosted
