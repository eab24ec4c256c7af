/*
 * Cleans up on the storage service after an upload was given up, by cancelling its session or
 * deleting its object. Whatever starts a cleanup takes a hold on a counter owned by the network
 * manager, and the callbacks carry that hold until the last step is over. When the fate of the
 * final chunk is unknown, settle first finds it out and then picks one of the two ways.
 * finishUploadCleanups waits for the same counter to reach zero, so it needs the same manager,
 * still alive.
 */
#include "hosted/storage/upload_cleanup.h"

#include "hosted/net/http_call.h"
#include "hosted/storage/storage_wire.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tc::hosted {

Q_DECLARE_LOGGING_CATEGORY(lcHostedUpload)

namespace {

// Counts the cleanups under way on one network manager (a child of it, so
// it goes with it).
class CleanupCount final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Has no lock, so holds must be taken and let go on the network manager's thread.
    int running = 0;
signals:
    // Emitted when a hold ends, not when one begins: a waiter only needs to see the count fall.
    void changed();
};

// Looks the counter up by object name among the manager's direct children and makes it on first
// use, so that all cleanups on one manager share one count.
CleanupCount* countOf(QNetworkAccessManager& network) {
    static const char* const name = "tunecrate-upload-cleanups";
    if (auto* count =
            network.findChild<CleanupCount*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return count;
    auto* count = new CleanupCount(&network);
    count->setObjectName(QLatin1String(name));
    return count;
}

// Held while one cleanup is under way, in every step of it.
using Hold = std::shared_ptr<void>;

Hold hold(QNetworkAccessManager& network) {
    QPointer<CleanupCount> count(countOf(network));
    ++count->running;
    // A shared_ptr to null still runs its deleter when the last copy goes. Ten copies of one hold
    // therefore count as one cleanup, and the count falls once. The QPointer covers a manager
    // destroyed first: its counter is gone by then and the deleter does nothing.
    return Hold(nullptr, [count](void*) {
        if (count) {
            // Lowered before the signal, because the waiting slot reads the new value.
            --count->running;
            emit count->changed();
        }
    });
}

void dropSession(QNetworkAccessManager& network,
                 const QUrl& session,
                 const QString& token,
                 const Hold& held) {
    QNetworkRequest request = storageRequest(session, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("X-Goog-Upload-Command", "cancel");
    QNetworkReply* dropping = network.post(request, QByteArray());
    // The outcome is not looked at. `held` is captured only to stay alive with this connection, so
    // the count falls when the reply object is deleted, shortly after it finished.
    QObject::connect(dropping, &QNetworkReply::finished, dropping, [dropping, held] {
        dropping->deleteLater();
    });
}

void deleteObject(QNetworkAccessManager& network,
                  const QUrl& object,
                  const QString& token,
                  const Hold& held) {
    sendHttp(network,
             storageRequest(object, token),
             "DELETE",
             QByteArray(),
             HttpOptions{},
             &network,
             [object, held](const HttpReply& reply) {
                 // A 404 counts as done, since the object is not there, which is the state wanted.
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
            const QString& token,
            const Hold& held) {
    if (isFinal(answer)) {
        deleteObject(network, object, token, held);
        return;
    }
    // Only a failed answer leads to a query, and the query passes askAgain as false, so there is
    // at most one. For example, a 503 for the chunk leads to a query; "final" then deletes the
    // object, while another 503 falls through to the cancel below.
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
                 [manager, session, object, token, held](const HttpReply& queried) {
                     if (manager)
                         settle(*manager, queried, false, session, object, token, held);
                 });
        return;
    }
    // Reached when the session answered that it is not final, or when the query failed too.
    dropSession(network, session, token, held);
}

} // namespace

void dropUploadSession(QNetworkAccessManager& network, const QUrl& session, const QString& token) {
    dropSession(network, session, token, hold(network));
}

void deleteStoredObject(QNetworkAccessManager& network, const QUrl& object, const QString& token) {
    deleteObject(network, object, token, hold(network));
}

void settleFinalChunk(QNetworkAccessManager& network,
                      QNetworkReply* finalChunk,
                      const QUrl& session,
                      const QUrl& object,
                      const QString& token) {
    // Taken before anything is sent or awaited, so that a finishUploadCleanups called right
    // afterwards already counts this one.
    const Hold held = hold(network);
    if (finalChunk == nullptr) {
        settle(network, HttpReply{}, true, session, object, token, held);
        return;
    }
    // As a child of the manager the reply no longer goes with its former parent and can still
    // deliver its answer.
    finalChunk->setParent(&network);
    QPointer<QNetworkAccessManager> manager(&network);
    // The signal comes once, so the reply must still be running here; for one already finished
    // this slot would not be called.
    QObject::connect(finalChunk,
                     &QNetworkReply::finished,
                     &network,
                     [manager, finalChunk, session, object, token, held] {
                         // Only schedules the deletion, so replyOf can still read the reply below.
                         finalChunk->deleteLater();
                         if (manager)
                             settle(
                                 *manager, replyOf(finalChunk), true, session, object, token, held);
                     });
}

void finishUploadCleanups(QNetworkAccessManager& network, int timeoutMs) {
    CleanupCount* count = countOf(network);
    if (count->running == 0 || timeoutMs <= 0)
        return;
    QEventLoop loop;
    // With the loop as its context, the timer does nothing once the loop is gone, as when the
    // cleanups end early.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // No events run between the check of the count and this connection, so no fall is missed. With
    // two cleanups the first signal finds 1 and waiting goes on.
    QObject::connect(count, &CleanupCount::changed, &loop, [&loop, count] {
        if (count->running == 0)
            loop.quit();
    });
    loop.exec();
    // Running out of time only logs; the requests are not aborted here.
    if (count->running > 0)
        qCWarning(lcHostedUpload) << count->running
                                  << "clean-ups of given-up uploads were still under way";
}

} // namespace tc::hosted

#include "upload_cleanup.moc"
