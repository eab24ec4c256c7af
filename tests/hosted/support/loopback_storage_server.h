#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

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
//     are skipped, as after a chunk sent again; a gap is refused with 400); "query" answers
//     X-Goog-Upload-Size-Received; "cancel" drops the session.
//   POST <base>/b/<bucket>/o?name=P without the resumable headers stores the
//     body as the object in one request (for comparing with curl).
//   GET <base>/b/<bucket>/o/<path as one encoded segment> answers the
//     object's metadata {name, bucket, contentType, size, timeCreated,
//     updated, downloadTokens}; 404 when there is none.
// Every request needs "Authorization: Firebase <token>" with a token that
// acceptOnly allows (any, by default), else 401.
//
// Upload bodies are streamed into a SHA-256 as they arrive: objects and
// sessions keep only byte counts and hashes, so a 200 MB upload is never held
// (only a request that is planned to be dropped is held, up to the drop).
// HTTP/1.1 with Content-Length bodies, keep-alive and "Expect:
// 100-continue". The server can run on a thread of its own (move it there
// before listen()); its state is guarded.
//
// Faults, each once: drop the connection of the upload request that carries
// the byte at an object offset, right after that byte (the session keeps what
// arrived in whole 256 KiB units, as the service does); answer the n-th
// upload request (1-based, counted over the server's life) with a status
// instead of storing it.
class LoopbackStorageServer : public QObject {
public:
    struct Object {
        QJsonObject metadata;
        qint64 size = 0;
        QByteArray sha256;
    };

    explicit LoopbackStorageServer(QString bucket, QObject* parent = nullptr);
    ~LoopbackStorageServer() override;

    bool listen();
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/v0"

    // Which tokens are accepted; all when unset.
    void acceptOnly(QStringList tokens);
    void dropConnectionAt(qint64 objectOffset);
    void failUploadRequest(int number, int status);

    std::optional<Object> object(const QString& path) const;
    int objectCount() const;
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
    // The Authorization tokens seen, in order of the requests.
    QStringList tokensSeen() const;

private:
    struct Session {
        QString path;
        QString contentType;
        qint64 declared = 0;
        qint64 received = 0;
        std::unique_ptr<QCryptographicHash> hash;
    };
    struct Exchange; // one request on one connection, as it arrives
    struct Connection;
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Called with the lock held.
    void begin(Exchange& exchange);
    void consume(Exchange& exchange, QByteArrayView bytes);
    Reply finish(Exchange& exchange);
    void dropped(Exchange& exchange);
    Reply sessionCommand(Exchange& exchange);
    Reply finalizeSession(const QString& id);
    QJsonObject metadataFor(const QString& path, const QString& type, qint64 size) const;
    static void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    QString m_bucket;
    QHash<QTcpSocket*, Connection*> m_connections;

    mutable QMutex m_mutex;
    std::optional<QStringList> m_accepted;
    std::optional<qint64> m_dropAt;
    std::map<int, int> m_failures; // upload request number -> status
    std::map<QString, Session> m_sessions;
    std::map<QString, Object> m_objects;
    int m_nextSession = 1;
    int m_cancelled = 0;
    int m_requests = 0;
    int m_uploadRequests = 0;
    int m_queries = 0;
    qint64 m_uploadBytes = 0;
    QList<qint64> m_offsets;
    QStringList m_tokens;
};

} // namespace tc::testing
