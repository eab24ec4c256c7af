#include "support/loopback_storage_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>

namespace tc::testing {

namespace {

constexpr qint64 kUnit = qint64{256} << 10;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

struct LoopbackStorageServer::Exchange {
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
    qint64 hashed = 0;

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    QUrlQuery query() const {
        const qsizetype q = target.indexOf('?');
        return q < 0 ? QUrlQuery() : QUrlQuery(QString::fromLatin1(target.mid(q + 1)));
    }
    QByteArray rawPath() const {
        const qsizetype q = target.indexOf('?');
        return q < 0 ? target : target.left(q);
    }
};

struct LoopbackStorageServer::Connection {
    QByteArray head; // bytes of a request head not complete yet
    std::optional<Exchange> exchange;
};

LoopbackStorageServer::LoopbackStorageServer(QString bucket, QObject* parent)
    : QObject(parent),
      m_server(this),
      m_bucket(std::move(bucket)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackStorageServer::onNewConnection);
}

LoopbackStorageServer::~LoopbackStorageServer() {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.value();
    }
}

bool LoopbackStorageServer::listen() {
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
    return static_cast<int>(m_sessions.size());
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

QStringList LoopbackStorageServer::tokensSeen() const {
    const QMutexLocker lock(&m_mutex);
    return m_tokens;
}

void LoopbackStorageServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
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
            if (exchange.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            begin(exchange);
            c->exchange = std::move(exchange);
        }
        Exchange& exchange = *c->exchange;
        qint64 n = std::min<qint64>(exchange.length - exchange.consumed, data.size() - at);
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
            send(socket, finish(exchange));
            c->exchange.reset();
        }
    }
    // A request without a body whose head was the last bytes read.
    if (c->exchange && c->exchange->length == 0) {
        send(socket, finish(*c->exchange));
        c->exchange.reset();
    }
}

void LoopbackStorageServer::send(QTcpSocket* socket, const Reply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " +
           QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    socket->write(out);
}

void LoopbackStorageServer::begin(Exchange& exchange) {
    const auto refuse = [&exchange](int status, const QString& message) {
        const QJsonObject error{{QStringLiteral("code"), status},
                                {QStringLiteral("message"), message}};
        exchange.early = Reply{status, {}, compact(QJsonObject{{QStringLiteral("error"), error}})};
        exchange.kind = Exchange::Kind::Discard;
    };
    ++m_requests;
    const QByteArray authorization = exchange.header("authorization");
    const QString token = QString::fromUtf8(authorization.mid(9));
    m_tokens.append(token);
    exchange.sessionId = exchange.query().queryItemValue(QStringLiteral("upload_id"));
    exchange.upload = !exchange.sessionId.isEmpty() &&
                      exchange.header("x-goog-upload-command").startsWith("upload");
    const qint64 offset = exchange.header("x-goog-upload-offset").toLongLong();
    if (exchange.upload) {
        ++m_uploadRequests;
        m_offsets.append(offset);
    }
    if (!authorization.startsWith("Firebase ") || token.isEmpty() ||
        (m_accepted && !m_accepted->contains(token)))
        return refuse(401, QStringLiteral("Invalid token."));
    const QByteArray objects = "/v0/b/" + QUrl::toPercentEncoding(m_bucket) + "/o";
    const QByteArray path = exchange.rawPath();
    if (exchange.method == "GET" && path.startsWith(objects + "/"))
        return; // Small: answered by finish
    if (exchange.method != "POST" || path != objects)
        return refuse(404, QStringLiteral("Not Found."));
    if (exchange.sessionId.isEmpty()) {
        if (exchange.header("x-goog-upload-protocol") != "resumable") {
            exchange.kind = Exchange::Kind::SimpleUpload;
            exchange.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
        }
        return;
    }
    if (!exchange.upload)
        return;
    if (const auto failure = m_failures.find(m_uploadRequests); failure != m_failures.end()) {
        const int status = failure->second;
        m_failures.erase(failure);
        return refuse(status, QStringLiteral("Planned failure."));
    }
    const auto session = m_sessions.find(exchange.sessionId);
    if (session == m_sessions.end())
        return refuse(404, QStringLiteral("No such upload session."));
    // Bytes the session already has are skipped; a gap is refused.
    const qint64 received = session->second.received;
    if (offset > received || (offset + exchange.length < received))
        return refuse(400, QStringLiteral("The offset is not within the received size."));
    exchange.kind = Exchange::Kind::SessionUpload;
    exchange.skip = received - offset;
    if (m_dropAt && *m_dropAt >= offset && *m_dropAt < offset + exchange.length) {
        exchange.dropAfter = *m_dropAt - offset + 1;
        m_dropAt.reset();
    }
}

void LoopbackStorageServer::consume(Exchange& exchange, QByteArrayView bytes) {
    exchange.consumed += bytes.size();
    if (exchange.upload)
        m_uploadBytes += bytes.size();
    switch (exchange.kind) {
    case Exchange::Kind::Small:
        exchange.small.append(bytes);
        break;
    case Exchange::Kind::Discard:
        break;
    case Exchange::Kind::SessionUpload:
        if (exchange.dropAfter) {
            exchange.held.append(bytes);
        } else {
            const qint64 skipped = std::min<qint64>(exchange.skip, bytes.size());
            exchange.skip -= skipped;
            Session& session = m_sessions.at(exchange.sessionId);
            session.hash->addData(bytes.sliced(skipped));
            session.received += bytes.size() - skipped;
        }
        break;
    case Exchange::Kind::SimpleUpload:
        exchange.hash->addData(bytes);
        exchange.hashed += bytes.size();
        break;
    }
}

void LoopbackStorageServer::dropped(Exchange& exchange) {
    if (exchange.kind != Exchange::Kind::SessionUpload)
        return;
    // What arrived is kept up to the last whole 256 KiB unit of the object.
    Session& session = m_sessions.at(exchange.sessionId);
    const qint64 offset = session.received - exchange.skip;
    const qint64 upTo = (offset + exchange.held.size()) / kUnit * kUnit;
    if (upTo > session.received) {
        session.hash->addData(
            QByteArrayView(exchange.held).sliced(exchange.skip, upTo - session.received));
        session.received = upTo;
    }
}

QJsonObject
LoopbackStorageServer::metadataFor(const QString& path, const QString& type, qint64 size) const {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return QJsonObject{
        {QStringLiteral("name"), path},
        {QStringLiteral("bucket"), m_bucket},
        {QStringLiteral("contentType"), type},
        {QStringLiteral("size"), QString::number(size)},
        {QStringLiteral("timeCreated"), now},
        {QStringLiteral("updated"), now},
        {QStringLiteral("downloadTokens"),
         QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(',') +
             QUuid::createUuid().toString(QUuid::WithoutBraces)},
    };
}

LoopbackStorageServer::Reply LoopbackStorageServer::finish(Exchange& exchange) {
    if (exchange.early)
        return *exchange.early;
    const auto failure = [](int status, const QString& message) {
        const QJsonObject error{{QStringLiteral("code"), status},
                                {QStringLiteral("message"), message}};
        return Reply{status, {}, compact(QJsonObject{{QStringLiteral("error"), error}})};
    };
    const QString name =
        exchange.query().queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    switch (exchange.kind) {
    case Exchange::Kind::Discard:
        return failure(500, QStringLiteral("Unexpected."));
    case Exchange::Kind::SimpleUpload: {
        Object stored;
        stored.size = exchange.hashed;
        stored.sha256 = exchange.hash->result();
        stored.metadata =
            metadataFor(name, QString::fromUtf8(exchange.header("content-type")), stored.size);
        m_objects[name] = stored;
        return Reply{200, {}, compact(stored.metadata)};
    }
    case Exchange::Kind::SessionUpload:
    case Exchange::Kind::Small:
        break;
    }
    if (exchange.method == "GET") {
        const QByteArray objects = "/v0/b/" + QUrl::toPercentEncoding(m_bucket) + "/o/";
        const QByteArray segment = exchange.rawPath().mid(objects.size());
        if (segment.contains('/'))
            return failure(400, QStringLiteral("The object path must be one segment."));
        const auto it = m_objects.find(QUrl::fromPercentEncoding(segment));
        if (it == m_objects.end())
            return failure(404, QStringLiteral("Not Found."));
        return Reply{200, {}, compact(it->second.metadata)};
    }
    if (exchange.sessionId.isEmpty()) {
        if (name.isEmpty() || exchange.header("x-goog-upload-command") != "start")
            return failure(400, QStringLiteral("Expected a start command with a name."));
        const QString id = QString::number(m_nextSession++);
        Session& session = m_sessions[id];
        session.path = name;
        session.contentType =
            QString::fromUtf8(exchange.header("x-goog-upload-header-content-type"));
        session.declared = exchange.header("x-goog-upload-header-content-length").toLongLong();
        session.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) +
                               exchange.rawPath() + "?name=" + QUrl::toPercentEncoding(name) +
                               "&upload_id=" + id.toLatin1() + "&upload_protocol=resumable";
        return Reply{200, {{"X-Goog-Upload-Status", "active"}, {"X-Goog-Upload-URL", url}}, "{}"};
    }
    const auto session = m_sessions.find(exchange.sessionId);
    if (session == m_sessions.end())
        return failure(404, QStringLiteral("No such upload session."));
    const QByteArray command = exchange.header("x-goog-upload-command");
    if (command == "cancel") {
        m_sessions.erase(session);
        ++m_cancelled;
        return Reply{200, {{"X-Goog-Upload-Status", "cancelled"}}, "{}"};
    }
    if (command == "query") {
        ++m_queries;
        return Reply{
            200,
            {{"X-Goog-Upload-Status", "active"},
             {"X-Goog-Upload-Size-Received", QByteArray::number(session->second.received)}},
            "{}"};
    }
    if (!exchange.upload)
        return failure(400, QStringLiteral("Unknown command."));
    if (!command.contains("finalize"))
        return Reply{200, {{"X-Goog-Upload-Status", "active"}}, "{}"};
    return finalizeSession(exchange.sessionId);
}

LoopbackStorageServer::Reply LoopbackStorageServer::finalizeSession(const QString& id) {
    Session& session = m_sessions.at(id);
    if (session.received != session.declared) {
        const QJsonObject error{
            {QStringLiteral("code"), 400},
            {QStringLiteral("message"),
             QStringLiteral("The upload is shorter or longer than announced.")}};
        return Reply{400, {}, compact(QJsonObject{{QStringLiteral("error"), error}})};
    }
    Object stored;
    stored.size = session.received;
    stored.sha256 = session.hash->result();
    stored.metadata = metadataFor(session.path, session.contentType, stored.size);
    m_objects[session.path] = stored;
    m_sessions.erase(id);
    return Reply{200, {{"X-Goog-Upload-Status", "final"}}, compact(stored.metadata)};
}

} // namespace tc::testing
