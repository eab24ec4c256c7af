#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

namespace tc::hosted {

// What is left to do on the service when a put is given up (cancelled,
// failed, or its storage gone), so that no object and no partial object
// stays. Each runs on its own, on the network manager's thread, and ends with
// the network manager at the latest; `token` is the put's last identity token.

// The session holds part of the object: "X-Goog-Upload-Command: cancel"
// makes the service drop it.
void dropUploadSession(QNetworkAccessManager& network, const QUrl& session, const QString& token);

// The object is stored (the final answer came): DELETE it.
void deleteStoredObject(QNetworkAccessManager& network, const QUrl& object, const QString& token);

// The final chunk was sent and its answer is not known: the service may have
// stored the object. Waits for `finalChunk` (the request still on its way;
// null when there is none) and asks the session for its status when that
// answer says nothing clear; deletes the object if the session is final,
// else drops the session. The reply passes to the network manager.
void settleFinalChunk(QNetworkAccessManager& network,
                      QNetworkReply* finalChunk,
                      const QUrl& session,
                      const QUrl& object,
                      const QString& token);

// Runs the event loop until the clean-ups above on `network` are done, for
// at most timeoutMs: the last thing before the network manager goes (a quit
// would cut them off, leaving a session or an object behind).
void finishUploadCleanups(QNetworkAccessManager& network, int timeoutMs);

} // namespace tc::hosted
