#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace tc::testing {

// The object storage's v0 REST API on 127.0.0.1, as its public documentation
// describes it, for testing the hosted storage client (base URL
// baseUrl(), bucket as given):
//   POST <base>/b/<bucket>/o?name=P with X-Goog-Upload-Command: start opens a
//     resumable session (X-Goog-Upload-URL); "upload" / "upload, finalize"
//     with X-Goog-Upload-Offset append to it (bytes the session already has
//     are skipped, as after a chunk sent again; a gap is refused with 400);
//     "query" answers X-Goog-Upload-Size-Received; "cancel" drops the
//     session. A finalized session stays final: a query, or a chunk sent
//     again, answers status final with the size and the object's metadata,
//     and a cancel leaves the object in place.
//   POST <base>/b/<bucket>/o?name=P without the resumable headers stores the
//     body as the object in one request (for comparing with curl).
//   GET <base>/b/<bucket>/o/<path as one encoded segment> answers the
//     object's metadata {name, bucket, contentType, size, md5Hash,
//     timeCreated, updated, downloadTokens}; 404 when there is none. With "?alt=media" it
//     answers the object's bytes, whole or a "Range: bytes=..." part (206).
//   DELETE <base>/b/<bucket>/o/<path> removes the object (204).
// Every request needs "Authorization: Firebase <token>" with a token that
// acceptOnly allows (any, by default), else 401; except a download by token,
// "?alt=media&token=<one of the object's download tokens>", which anyone
// holding the URL may make without a header (another token: 403).
//
// Upload bodies are streamed into a SHA-256 as they arrive: objects and
// sessions keep byte counts and hashes, and the bytes themselves only for
// objects of up to kKeptBytes (a download of a larger one answers 501), so a
// 200 MB upload is never held (nor a request that is planned to be dropped,
// beyond the drop). HTTP/1.1 with Content-Length bodies, keep-alive and
// "Expect: 100-continue". The server can run on a thread of its own (move it
// there before listen()); its state is guarded.
//
// Faults, each once: drop the connection of the upload request that carries
// the byte at an object offset, right after that byte (the session keeps what
// arrived in whole 256 KiB units, as the service does); answer the n-th
// upload request (1-based, counted over the server's life) with a status
// instead of storing it; store the object of the next finalizing request and
// then drop its connection unanswered, or hold its answer until
// releaseHeldAnswer(), or answer it with another body; store the next
// finalized object with its first byte changed (its size and MD5 then say
// so, as a copy damaged on the service's side would). Objects stored while
// issueDownloadTokens(false) holds get no download token. While an outage
// holds, every connection is closed as soon as a request's head has
// arrived. Sessions can be opened with an upload address on another server
// (as a service that was tampered with would name one).
class LoopbackStorageServer : public QObject {
public:
    static constexpr qint64 kKeptBytes = qint64{32} << 20;

    struct Object {
        QJsonObject metadata;
        qint64 size = 0;
        QByteArray sha256;
        QByteArray md5;
        std::optional<QByteArray> bytes; // kept up to kKeptBytes
    };
    // One GET of an object's bytes.
    struct Download {
        QString path;
        QByteArray range;        // the Range header as sent; empty without one
        bool withHeader = false; // it carried an Authorization header
        int status = 0;
    };

    explicit LoopbackStorageServer(QString bucket, QObject* parent = nullptr);
    ~LoopbackStorageServer() override;

    bool listen();
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/v0"

    // Which tokens are accepted; all when unset.
    void acceptOnly(QStringList tokens);
    void dropConnectionAt(qint64 objectOffset);
    void failUploadRequest(int number, int status);
    void dropAnswerOfFinalize();
    void holdAnswerOfFinalize();
    // Sends the held answer (nothing when none is held or its connection
    // has gone); safe from any thread.
    void releaseHeldAnswer();
    bool holdsAnswer() const;
    void replaceAnswerOfFinalize(QByteArray body);
    void issueDownloadTokens(bool issue);
    void corruptNextObject();
    void setOutage(bool down);
    // The upload address of sessions opened from now on: `base` (another
    // server's "http://127.0.0.1:<port>") in place of this server's.
    void answerSessionsOn(const QUrl& base);

    std::optional<Object> object(const QString& path) const;
    int objectCount() const;
    // Sessions neither finalized nor cancelled.
    int openSessions() const;
    int cancelledSessions() const;
    // Every request whose head arrived.
    int requestCount() const;
    // Body bytes of every upload request that reached the server, those of
    // dropped requests included.
    qint64 uploadBytesReceived() const;
    // X-Goog-Upload-Offset of each upload request, in order.
    QList<qint64> uploadOffsets() const;
    int uploadRequests() const; // upload requests seen (for failUploadRequest)
    int queries() const;
    int deletes() const;
    int sessionsStarted() const;
    QList<Download> downloads() const;
    // The Authorization tokens seen, in order of the requests.
    QStringList tokensSeen() const;

private:
    struct Session {
        QString path;
        QString contentType;
        qint64 declared = 0;
        qint64 received = 0;
        std::unique_ptr<QCryptographicHash> hash;
        std::unique_ptr<QCryptographicHash> md5;
        std::optional<QByteArray> bytes;  // while the declared size is kept
        std::optional<QJsonObject> final; // the object's metadata once final
    };
    enum class FinalizeFault { None, DropAnswer, HoldAnswer, ReplaceAnswer };
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    // One request on one connection, as it arrives.
    struct Exchange {
        enum class Kind { Small, Discard, SessionUpload, SimpleUpload };

        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 length = 0;
        qint64 consumed = 0;
        Kind kind = Kind::Small;
        std::optional<Reply> early; // decided from the head; the body is read and dropped
        QString sessionId;
        bool upload = false;
        std::optional<qint64> dropAfter;
        qint64 skip = 0; // leading bytes of an upload the session already has
        QByteArray held; // an upload that is planned to be dropped, up to the drop
        QByteArray small;
        std::unique_ptr<QCryptographicHash> hash; // a one-request upload
        std::unique_ptr<QCryptographicHash> md5;
        qint64 hashed = 0;
        std::optional<QByteArray> bytes;           // of a one-request upload, when kept
        FinalizeFault fault = FinalizeFault::None; // planned for this request's answer

        QByteArray header(const QByteArray& name) const { return headers.value(name); }
        QUrlQuery query() const;
        QByteArray rawPath() const;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Called with the lock held.
    void begin(Exchange& exchange);
    void consume(Exchange& exchange, QByteArrayView bytes);
    Reply finish(Exchange& exchange);
    void dropped(Exchange& exchange);
    // GET (metadata or bytes) and DELETE of one object.
    Reply objectRequest(const Exchange& exchange);
    Reply sessionCommand(Exchange& exchange);
    Reply finalizeSession(Exchange& exchange, Session& session);
    QJsonObject
    metadataFor(const QString& path, const QString& type, qint64 size, const QByteArray& md5) const;
    // Answers the request on its connection, or drops or holds the answer
    // as a planned fault says; false when the connection is gone.
    bool answer(QTcpSocket* socket, Exchange& exchange);
    static void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    QString m_bucket;
    QHash<QTcpSocket*, Connection*> m_connections;

    mutable QMutex m_mutex;
    std::optional<QStringList> m_accepted;
    std::optional<qint64> m_dropAt;
    std::map<int, int> m_failures; // upload request number -> status
    FinalizeFault m_finalizeFault = FinalizeFault::None;
    QByteArray m_replacedAnswer;
    QPointer<QTcpSocket> m_heldSocket;
    std::optional<Reply> m_heldAnswer;
    bool m_issueTokens = true;
    bool m_corruptNext = false;
    bool m_outage = false;
    QUrl m_sessionBase;
    int m_starts = 0;
    std::map<QString, Session> m_sessions;
    std::map<QString, Object> m_objects;
    int m_nextSession = 1;
    int m_cancelled = 0;
    int m_requests = 0;
    int m_uploadRequests = 0;
    int m_queries = 0;
    int m_deletes = 0;
    QList<Download> m_downloads;
    qint64 m_uploadBytes = 0;
    QList<qint64> m_offsets;
    QStringList m_tokens;
};

} // namespace tc::testing
