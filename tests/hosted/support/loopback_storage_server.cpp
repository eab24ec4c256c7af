/*
 * Serves HTTP/1.1 requests on loopback sockets, parsing them by hand and spoiling chosen ones on
 * demand. onReadyRead gathers a head, passes it to begin, feeds the body to consume as it arrives,
 * and lets answer turn the result of finish into a reply, or withhold it. Calls that plan a fault
 * or read a counter do so under m_mutex, so a test may make them from another thread, while the
 * sockets and m_connections belong to the server's own thread.
 */
#include "support/loopback_storage_server.h"

#include <QTcpSocket>

#include <algorithm>

namespace tc::testing {

// Parsing state of one socket between reads. While exchange is empty, incoming bytes belong to a
// head; once it is set, they are the body of that request.
struct LoopbackStorageServer::Connection {
    QByteArray head; // bytes of a request head not complete yet
    std::optional<Exchange> exchange;
};

// Being a child of this object, m_server moves along when the object is moved to another thread.
LoopbackStorageServer::LoopbackStorageServer(QString bucket, QObject* parent)
    : QObject(parent),
      m_server(this),
      m_bucket(std::move(bucket)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackStorageServer::onNewConnection);
}

LoopbackStorageServer::~LoopbackStorageServer() {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Disconnecting comes first: abort() emits disconnected, and the handler set in
        // onNewConnection would otherwise remove entries from m_connections during this loop and
        // delete the same Connection.
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.value();
    }
}

bool LoopbackStorageServer::listen() {
    // Port 0 lets the system pick a free port, so baseUrl() is usable only after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackStorageServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v0").arg(m_server.serverPort()));
}

void LoopbackStorageServer::acceptOnly(QStringList tokens) {
    const QMutexLocker lock(&m_mutex);
    m_accepted = std::move(tokens);
}

void LoopbackStorageServer::dropConnectionAt(qint64 objectOffset) {
    const QMutexLocker lock(&m_mutex);
    m_dropAt = objectOffset;
}

void LoopbackStorageServer::failUploadRequest(int number, int status) {
    const QMutexLocker lock(&m_mutex);
    m_failures[number] = status;
}

void LoopbackStorageServer::dropAnswerOfFinalize() {
    const QMutexLocker lock(&m_mutex);
    // One slot holds the planned fault: planning another kind before a finalizing request has used
    // it replaces this one.
    m_finalizeFault = FinalizeFault::DropAnswer;
}

void LoopbackStorageServer::holdAnswerOfFinalize() {
    const QMutexLocker lock(&m_mutex);
    m_finalizeFault = FinalizeFault::HoldAnswer;
}

void LoopbackStorageServer::releaseHeldAnswer() {
    // Sockets may be used only on their own thread, so the work is posted there. Called from
    // another thread, this returns before the answer is sent, and holdsAnswer() may stay true for
    // a moment.
    QMetaObject::invokeMethod(this, [this] {
        const QMutexLocker lock(&m_mutex);
        if (m_heldSocket && m_heldAnswer)
            send(m_heldSocket, *m_heldAnswer);
        m_heldAnswer.reset();
        m_heldSocket.clear();
    });
}

bool LoopbackStorageServer::holdsAnswer() const {
    const QMutexLocker lock(&m_mutex);
    return m_heldAnswer.has_value();
}

void LoopbackStorageServer::replaceAnswerOfFinalize(QByteArray body) {
    const QMutexLocker lock(&m_mutex);
    m_finalizeFault = FinalizeFault::ReplaceAnswer;
    m_replacedAnswer = std::move(body);
}

void LoopbackStorageServer::issueDownloadTokens(bool issue) {
    const QMutexLocker lock(&m_mutex);
    m_issueTokens = issue;
}

void LoopbackStorageServer::corruptNextObject() {
    const QMutexLocker lock(&m_mutex);
    m_corruptNext = true;
}

void LoopbackStorageServer::setOutage(bool down) {
    const QMutexLocker lock(&m_mutex);
    m_outage = down;
}

void LoopbackStorageServer::answerSessionsOn(const QUrl& base) {
    const QMutexLocker lock(&m_mutex);
    m_sessionBase = base;
}

int LoopbackStorageServer::sessionsStarted() const {
    const QMutexLocker lock(&m_mutex);
    return m_starts;
}

std::optional<LoopbackStorageServer::Object>
LoopbackStorageServer::object(const QString& path) const {
    const QMutexLocker lock(&m_mutex);
    const auto it = m_objects.find(path);
    return it == m_objects.end() ? std::nullopt : std::optional<Object>(it->second);
}

int LoopbackStorageServer::objectCount() const {
    const QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_objects.size());
}

int LoopbackStorageServer::openSessions() const {
    const QMutexLocker lock(&m_mutex);
    // Finalized sessions stay in the map with final set, so its size alone would count too many.
    return static_cast<int>(std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto& s) {
        return !s.second.final.has_value();
    }));
}

int LoopbackStorageServer::cancelledSessions() const {
    const QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

int LoopbackStorageServer::requestCount() const {
    const QMutexLocker lock(&m_mutex);
    return m_requests;
}

qint64 LoopbackStorageServer::uploadBytesReceived() const {
    const QMutexLocker lock(&m_mutex);
    return m_uploadBytes;
}

QList<qint64> LoopbackStorageServer::uploadOffsets() const {
    const QMutexLocker lock(&m_mutex);
    return m_offsets;
}

int LoopbackStorageServer::uploadRequests() const {
    const QMutexLocker lock(&m_mutex);
    return m_uploadRequests;
}

int LoopbackStorageServer::queries() const {
    const QMutexLocker lock(&m_mutex);
    return m_queries;
}

int LoopbackStorageServer::deletes() const {
    const QMutexLocker lock(&m_mutex);
    return m_deletes;
}

QList<LoopbackStorageServer::Download> LoopbackStorageServer::downloads() const {
    const QMutexLocker lock(&m_mutex);
    return m_downloads;
}

QStringList LoopbackStorageServer::tokensSeen() const {
    const QMutexLocker lock(&m_mutex);
    return m_tokens;
}

void LoopbackStorageServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Runs inside abort() too, while onReadyRead holds m_mutex; taking that non-recursive lock
        // here would deadlock. The socket is still emitting its signal, hence deleteLater() and
        // not delete.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackStorageServer::onReadyRead(QTcpSocket* socket) {
    Connection* c = m_connections.value(socket);
    if (!c)
        return;
    const QMutexLocker lock(&m_mutex);
    QByteArray data = socket->readAll();
    qsizetype at = 0;
    while (at < data.size()) {
        if (!c->exchange) {
            c->head.append(QByteArrayView(data).sliced(at));
            at = data.size();
            // The search covers everything gathered so far, so a blank line split between two
            // reads is still found.
            const qsizetype end = c->head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Exchange exchange;
            const QList<QByteArray> lines = c->head.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            exchange.method = requestLine.value(0);
            exchange.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    exchange.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                            lines[i].mid(colon + 1).trimmed());
            }
            exchange.length = exchange.header("content-length").toLongLong();
            data = c->head.mid(end + 4);
            at = 0;
            c->head.clear();
            // A client that sent this header may hold its body back until the interim answer
            // arrives.
            if (exchange.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            begin(exchange);
            if (m_outage) {
                // abort() runs the disconnected handler at once, which deletes c. Nothing may
                // touch c or its exchange afterwards, so each abort in this method and in answer
                // leads straight to a return.
                socket->abort(); // the service is away: no answer at all
                return;
            }
            c->exchange = std::move(exchange);
        }
        Exchange& exchange = *c->exchange;
        // Takes no more than this request still lacks. With a length of 5 and 12 bytes at hand, 5
        // are consumed and the other 7 start the next head on the same connection.
        qint64 n = std::min<qint64>(exchange.length - exchange.consumed, data.size() - at);
        // The read that reaches the drop point is cut there: with dropAfter 100, 60 consumed and
        // 70 at hand, 40 more are consumed before the connection goes.
        if (exchange.dropAfter && exchange.consumed + n >= *exchange.dropAfter) {
            consume(exchange,
                    QByteArrayView(data).sliced(at, *exchange.dropAfter - exchange.consumed));
            dropped(exchange);
            c->exchange.reset();
            socket->abort();
            return;
        }
        consume(exchange, QByteArrayView(data).sliced(at, n));
        at += n;
        if (exchange.consumed == exchange.length) {
            const bool open = answer(socket, exchange);
            if (!open)
                return;
            c->exchange.reset();
        }
    }
    // A request without a body whose head was the last bytes read.
    if (c->exchange && c->exchange->length == 0) {
        if (!answer(socket, *c->exchange))
            return;
        c->exchange.reset();
    }
}

bool LoopbackStorageServer::answer(QTcpSocket* socket, Exchange& exchange) {
    // finish runs before the fault is looked at, so a fault changes what the client hears and not
    // what the request did.
    Reply reply = finish(exchange);
    switch (exchange.fault) {
    case FinalizeFault::None:
        break;
    case FinalizeFault::DropAnswer:
        socket->abort(); // the object is stored; the client never hears so
        return false;
    case FinalizeFault::HoldAnswer:
        // The connection stays open and the request counts as done; the reply waits until
        // releaseHeldAnswer. The socket pointer turns null if the socket is deleted meanwhile.
        m_heldSocket = socket;
        m_heldAnswer = std::move(reply);
        return true;
    case FinalizeFault::ReplaceAnswer:
        // Status and headers of the real reply are kept; send works out the length from the new
        // body.
        reply.body = std::exchange(m_replacedAnswer, QByteArray());
        break;
    }
    send(socket, reply);
    return true;
}

void LoopbackStorageServer::send(QTcpSocket* socket, const Reply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!typed)
        out += "Content-Type: application/json\r\n";
    // The connection is kept open after a reply, so this length is what tells the client where the
    // body ends.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    socket->write(out);
}

} // namespace tc::testing
