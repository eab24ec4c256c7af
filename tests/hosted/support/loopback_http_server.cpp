/*
 * Parses HTTP/1.1 requests from loopback sockets and writes the answers a handler returns,
 * including planned faults. Each socket has a Connection in m_connections that buffers input
 * between readyRead signals; onReadyRead() takes complete requests from it one at a time and
 * passes each to the handler, then to respond(). Aborting a socket emits disconnected at once,
 * which deletes its Connection, so code that aborts must return without touching it again.
 */
#include "loopback_http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace tc::testing {

namespace {

// A chunked body at the start of `buffer` (RFC 9112, 7.1): its bytes and how
// much of the buffer it took, or none while it is not complete.
std::optional<std::pair<QByteArray, qsizetype>> chunkedBody(const QByteArray& buffer) {
    // Parsing restarts from the front of the buffer on each call, so no state is kept between
    // reads. For "5\r\nhello\r\n0\r\n\r\n" the result is "hello" and 15 bytes taken: 3 for the
    // size line, 7 for the data and its line end, 5 for the last chunk.
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // The size is hexadecimal and may be followed by extensions after a semicolon, which are
        // ignored.
        const qint64 size =
            buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return std::pair{body, buffer.size()}; // malformed: take what is there
        at = lineEnd + 2;
        if (size == 0) {
            // Trailer fields until an empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", at);
                if (end < 0)
                    return std::nullopt;
                const bool empty = end == at;
                at = end + 2;
                if (empty)
                    return std::pair{body, at};
            }
        }
        // Wait for the data and its closing line end together, so `at` lands on the next size
        // line.
        if (buffer.size() < at + size + 2)
            return std::nullopt;
        body.append(buffer.mid(at, size));
        at += size + 2;
    }
}

} // namespace

// The parsing state of one socket. `head` is set between reading a request's head and its whole
// body, so a body that arrives in several reads does not parse the head again.
struct LoopbackHttpServer::Connection {
    QByteArray buffer;
    std::optional<HttpRequest> head; // set once the head is read
    qint64 contentLength = 0;
    std::optional<qint64> dropAfter;
    bool chunked = false; // the body comes in chunks (no Content-Length)
    bool busy = false;    // an answer is pending (delay or stall)
};

QString HttpRequest::path() const {
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
    const qsizetype q = target.indexOf('?');
    return QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
}

QUrlQuery HttpRequest::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QUrlQuery() : QUrlQuery(QString::fromLatin1(target.mid(q + 1)));
}

HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    HttpResponse response;
    response.status = status;
    response.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    response.body = body;
    return response;
}

HttpResponse HttpResponse::dropped() {
    HttpResponse response;
    response.dropConnection = true;
    return response;
}

HttpResponse HttpResponse::stalled() {
    HttpResponse response;
    response.stall = true;
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent), m_server(this) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Disconnect the signals first: abort() would otherwise run the disconnected handler,
        // which removes the entry from the hash this loop walks.
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.value();
    }
    m_connections.clear();
}

bool LoopbackHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const {
    return m_server.serverPort();
}

QUrl LoopbackHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void LoopbackHttpServer::dropAllConnections() {
    // A copy of the keys, because each abort() removes its entry from m_connections.
    const auto sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

void LoopbackHttpServer::onNewConnection() {
    // One newConnection signal can stand for several waiting sockets, so take them until none is
    // left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // The socket is still emitting its signal here, so it is deleted later, from the event
            // loop; its Connection can go at once.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket) {
    Connection* c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer.append(socket->readAll());
    // One read can hold several requests, or only part of one. The loop goes on until the buffer
    // lacks a complete request or an answer is pending; while busy, new bytes are only collected.
    while (!c->busy) {
        if (!c->head) {
            const qsizetype end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = c->buffer.left(end).split('\n');
            c->buffer.remove(0, end + 4);
            HttpRequest head;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            head.method = requestLine.value(0);
            head.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    head.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                        lines[i].mid(colon + 1).trimmed());
            }
            // A missing header converts to 0, which means no body.
            c->contentLength = head.header("content-length").toLongLong();
            c->chunked = head.header("transfer-encoding").toLower().contains("chunked");
            c->dropAfter = m_bodyLimit ? m_bodyLimit(head) : std::nullopt;
            if (head.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            c->head = std::move(head);
        }
        // Drops only when the limit lies below the announced length: with limit 1000 and length
        // 5000, the connection goes once 1000 body bytes are buffered, and the partial request
        // holds exactly those 1000.
        if (c->dropAfter && c->buffer.size() >= *c->dropAfter && *c->dropAfter < c->contentLength) {
            HttpRequest partial = *c->head;
            partial.body = c->buffer.left(*c->dropAfter);
            if (m_dropped)
                m_dropped(partial);
            c->head.reset();
            c->buffer.clear();
            socket->abort();
            return;
        }
        QByteArray body;
        if (c->chunked) {
            const auto chunks = chunkedBody(c->buffer);
            if (!chunks)
                return;
            body = chunks->first;
            c->buffer.remove(0, chunks->second);
        } else {
            if (c->buffer.size() < c->contentLength)
                return;
            body = c->buffer.left(c->contentLength);
            c->buffer.remove(0, c->contentLength);
        }
        HttpRequest request = std::move(*c->head);
        // Cleared so that the next turn of the loop looks for a new head.
        c->head.reset();
        request.body = std::move(body);
        // The handler sees the body even when bodies are not kept; it is cleared only for the log.
        HttpResponse response = m_handler ? m_handler(request) : HttpResponse::json(404, "{}");
        if (!m_keepBodies)
            request.body.clear();
        m_requests.append(std::move(request));
        if (response.dropConnection) {
            socket->abort();
            return;
        }
        if (response.stall) {
            // Nothing clears `busy` after a stall, so later requests on this connection stay
            // unanswered too.
            c->busy = true;
            return;
        }
        if (response.delayMs > 0) {
            c->busy = true;
            // The socket is the timer's context, so the timer dies with it; the lookup covers a
            // connection that closed during the delay.
            QTimer::singleShot(response.delayMs, socket, [this, socket, response]() {
                if (Connection* open = m_connections.value(socket)) {
                    open->busy = false;
                    respond(socket, response);
                    // Requests that arrived during the delay are already in the buffer and may
                    // cause no further readyRead, so parse them now.
                    onReadyRead(socket);
                }
            });
            return;
        }
        respond(socket, response);
    }
}

void LoopbackHttpServer::respond(QTcpSocket* socket, const HttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        // A length set by the handler wins over the body's size. This lets a HEAD answer announce
        // a length while its body is empty.
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    if (response.chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        constexpr qsizetype kChunk = 64 * 1024;
        for (qsizetype at = 0; at < response.body.size(); at += kChunk) {
            // A body of 100000 bytes goes out as chunks of 65536 ("10000") and 34464 ("86a0"),
            // then the empty chunk that ends it.
            const QByteArray chunk = response.body.mid(at, kChunk);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        socket->write(out + "0\r\n\r\n");
        return;
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n";
    socket->write(out);
    socket->write(response.body);
}

} // namespace tc::testing
