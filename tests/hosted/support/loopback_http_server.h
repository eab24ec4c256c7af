#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpSocket;

namespace tc::testing {

// One request as the loopback server read it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QString path() const; // percent-decoded path
    QUrlQuery query() const;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// What the server does with a request.
struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Faults: close the connection without an answer; answer after a delay;
    // never answer (the connection stays open until the client gives up).
    bool dropConnection = false;
    int delayMs = 0;
    bool stall = false;
    // Send the body in chunks, without a Content-Length.
    bool chunked = false;

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse dropped();
    static HttpResponse stalled();
};

// A small HTTP/1.1 server on 127.0.0.1 for testing the hosted clients against
// answers shaped as the services' public APIs document, failures included.
// Requests with a Content-Length body, keep-alive, "Expect: 100-continue"
// (curl sends it for large bodies). It runs on the thread it lives on; move
// it to a thread of its own (before listen) to measure throughput.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Called once a request's head is read: a number of body bytes after
    // which the server drops the connection (a connection lost mid-upload),
    // or none to read the whole body.
    using BodyLimit = std::function<std::optional<qint64>(const HttpRequest& head)>;
    // Called with the part of a request received before a planned drop.
    using Dropped = std::function<void(const HttpRequest& partial)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listen();
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setDroppedHandler(Dropped dropped) { m_dropped = std::move(dropped); }
    // Keep each request's body in requests() (off for large uploads).
    void setKeepBodies(bool keep) { m_keepBodies = keep; }

    // Every request handled so far, in order (bodies as setKeepBodies says).
    QList<HttpRequest> requests() const { return m_requests; }
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Closes every open connection (a server that went away mid-exchange).
    void dropAllConnections();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const HttpResponse& response);

    QTcpServer m_server;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    Dropped m_dropped;
    bool m_keepBodies = true;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, Connection*> m_connections;
};

} // namespace tc::testing
