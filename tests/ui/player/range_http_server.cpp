/*
 * Parses HTTP requests from loopback sockets and answers them from files, all in event loop
 * callbacks. onConnection() wires up each socket, serve() gathers its bytes until a header block
 * is complete and records the request, and respond() writes the reply. listen() has to come before
 * urlOf(), which reads the port from the listening server.
 */
#include "range_http_server.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

namespace tc::test {

namespace {

QByteArray contentType(const QString& path) {
    if (path.endsWith(QLatin1String(".wav")))
        return "audio/wav";
    if (path.endsWith(QLatin1String(".mp3")))
        return "audio/mpeg";
    if (path.endsWith(QLatin1String(".aac")))
        return "audio/aac";
    if (path.endsWith(QLatin1String(".m4a")))
        return "audio/mp4";
    return "application/octet-stream";
}

} // namespace

RangeHttpServer::RangeHttpServer(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {
    connect(&m_server, &QTcpServer::newConnection, this, &RangeHttpServer::onConnection);
}

// Members are destroyed in reverse order, so m_buffers is gone before m_server closes its child
// sockets. Without this disconnect, a socket's disconnected handler would then touch the destroyed
// hash.
RangeHttpServer::~RangeHttpServer() {
    // The connections close with the server, after this object's members.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

// Port 0 lets the system choose a free port, so parallel runs do not collide.
bool RangeHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString RangeHttpServer::urlOf(const QString& name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(name);
}

qsizetype RangeHttpServer::requestsFor(const QString& name) const {
    return std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) {
        return r.path == QLatin1Char('/') + name;
    });
}

// Leaves out ranges that begin at byte 0, as "bytes=0-" asks for the whole file. "bytes=5000-"
// counts, which shows that a client jumped into the file.
qsizetype RangeHttpServer::rangeRequestsFor(const QString& name) const {
    return std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) {
        return r.path == QLatin1Char('/') + name && !r.range.isEmpty() &&
               !r.range.startsWith("bytes=0-");
    });
}

void RangeHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // The socket is the sender of this signal, so it may only be deleted later, from the event
        // loop.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void RangeHttpServer::serve(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read can hold part of a request or several at once. Complete header blocks are answered
    // in order, and an unfinished rest stays in the buffer for the next readyRead.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        // Splitting at '\n' leaves a '\r' on the line, which trimmed() removes. value() yields an
        // empty array for a missing part, so a short request line does not index out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request{first.value(0), QString::fromUtf8(first.value(1)), {}};
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                request.range = line.mid(colon + 1).trimmed();
        }
        // Recorded before the answer is chosen, so requests that end in 404 or 416 count too.
        m_requests.append(request);
        respond(socket, request);
    }
}

void RangeHttpServer::respond(QTcpSocket* socket, const Request& request) {
    QFile file(QDir(m_folder).filePath(request.path.mid(1)));
    if (request.path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const QByteArray body = file.readAll();
    const qint64 size = body.size();
    // Both bounds are inclusive. For a 1000-byte file, "bytes=200-" gives 200 to 999, a length of
    // 800, and "bytes=200-5000" is cut to the same end. An empty file without a range has `to` at
    // -1 and so a length of 0.
    qint64 from = 0;
    qint64 to = size - 1;
    bool partial = false;
    if (request.range.startsWith("bytes=")) {
        const QList<QByteArray> bounds = request.range.mid(6).split('-');
        from = bounds.value(0).toLongLong();
        if (!bounds.value(1).isEmpty())
            to = std::min(to, bounds.value(1).toLongLong());
        partial = true;
        if (from >= size) {
            socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                          QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
    }
    QByteArray head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: " + contentType(request.path) + "\r\n";
    head += "Accept-Ranges: bytes\r\n";
    head += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\n";
    if (partial) {
        head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) +
                '/' + QByteArray::number(size) + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    // HEAD gets the same headers, with the length of the body it does not receive.
    if (request.method != "HEAD")
        socket->write(body.mid(from, to - from + 1));
}

} // namespace tc::test
