#include "support/loopback_storage_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

namespace tc::testing {

namespace {

constexpr qint64 kUnit = qint64{256} << 10;

HttpResponse storageFailure(int status, const QString& message) {
    const QJsonObject error{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}};
    return HttpResponse::json(status,
                              QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                                  .toJson(QJsonDocument::Compact));
}

HttpResponse withStatus(HttpResponse response, const QByteArray& status) {
    response.headers.append({"X-Goog-Upload-Status", status});
    return response;
}

QString sessionIdOf(const HttpRequest& request) {
    return request.query().queryItemValue(QStringLiteral("upload_id"));
}

} // namespace

LoopbackStorageServer::LoopbackStorageServer(QString bucket, QObject* parent)
    : QObject(parent),
      m_http(this),
      m_bucket(std::move(bucket)) {
    m_http.setKeepBodies(false);
    m_http.setHandler([this](const HttpRequest& request) { return handle(request); });
    m_http.setBodyLimit([this](const HttpRequest& head) { return dropAfter(head); });
    m_http.setDroppedHandler([this](const HttpRequest& partial) { dropped(partial); });
}

QUrl LoopbackStorageServer::baseUrl() const {
    return QUrl(m_http.baseUrl().toString() + QStringLiteral("/v0"));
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

std::optional<qint64> LoopbackStorageServer::dropAfter(const HttpRequest& head) {
    const QMutexLocker lock(&m_mutex);
    if (!m_dropAt || !head.header("x-goog-upload-command").startsWith("upload"))
        return std::nullopt;
    const qint64 offset = head.header("x-goog-upload-offset").toLongLong();
    const qint64 length = head.header("content-length").toLongLong();
    if (*m_dropAt < offset || *m_dropAt >= offset + length)
        return std::nullopt;
    const qint64 after = *m_dropAt - offset + 1;
    m_dropAt.reset();
    return after;
}

void LoopbackStorageServer::dropped(const HttpRequest& partial) {
    const QMutexLocker lock(&m_mutex);
    m_uploadBytes += partial.body.size();
    m_offsets.append(partial.header("x-goog-upload-offset").toLongLong());
    const auto it = m_sessions.find(sessionIdOf(partial));
    if (it == m_sessions.end() ||
        partial.header("x-goog-upload-offset").toLongLong() != it->second.received)
        return;
    const qint64 kept = partial.body.size() / kUnit * kUnit;
    it->second.hash->addData(QByteArrayView(partial.body).first(kept));
    it->second.received += kept;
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

HttpResponse LoopbackStorageServer::handle(const HttpRequest& request) {
    const QMutexLocker lock(&m_mutex);
    const QByteArray authorization = request.header("authorization");
    const QString token = QString::fromUtf8(authorization.mid(9));
    m_tokens.append(token);
    if (!authorization.startsWith("Firebase ") || token.isEmpty() ||
        (m_accepted && !m_accepted->contains(token)))
        return storageFailure(401, QStringLiteral("Invalid token."));

    const qsizetype question = request.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? request.target : request.target.left(question);
    const QByteArray objects = "/v0/b/" + QUrl::toPercentEncoding(m_bucket) + "/o";
    if (request.method == "GET" && rawPath.startsWith(objects + "/")) {
        const QByteArray segment = rawPath.mid(objects.size() + 1);
        if (segment.contains('/'))
            return storageFailure(400, QStringLiteral("The object path must be one segment."));
        const auto it = m_objects.find(QUrl::fromPercentEncoding(segment));
        if (it == m_objects.end())
            return storageFailure(404, QStringLiteral("Not Found."));
        return HttpResponse::json(
            200, QJsonDocument(it->second.metadata).toJson(QJsonDocument::Compact));
    }
    if (request.method != "POST" || rawPath != objects)
        return storageFailure(404, QStringLiteral("Not Found."));

    const QString id = sessionIdOf(request);
    if (!id.isEmpty())
        return handleSession(request, id);
    const QString path = request.query().queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    if (path.isEmpty())
        return storageFailure(400, QStringLiteral("No object name."));
    if (request.header("x-goog-upload-protocol") != "resumable") {
        // One-request upload: the body is the object.
        Object stored;
        stored.size = request.body.size();
        stored.sha256 = QCryptographicHash::hash(request.body, QCryptographicHash::Sha256);
        stored.metadata =
            metadataFor(path, QString::fromUtf8(request.header("content-type")), stored.size);
        m_objects[path] = stored;
        return HttpResponse::json(200,
                                  QJsonDocument(stored.metadata).toJson(QJsonDocument::Compact));
    }
    if (request.header("x-goog-upload-command") != "start")
        return storageFailure(400, QStringLiteral("Expected a start command."));
    const QString sessionId = QString::number(m_nextSession++);
    Session& session = m_sessions[sessionId];
    session.path = path;
    session.contentType = QString::fromUtf8(request.header("x-goog-upload-header-content-type"));
    session.declared = request.header("x-goog-upload-header-content-length").toLongLong();
    session.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    HttpResponse response = withStatus(HttpResponse::json(200, "{}"), "active");
    const QByteArray sessionUrl =
        m_http.baseUrl().toEncoded() + objects + "?name=" + QUrl::toPercentEncoding(path) +
        "&upload_id=" + sessionId.toLatin1() + "&upload_protocol=resumable";
    response.headers.append({"X-Goog-Upload-URL", sessionUrl});
    return response;
}

HttpResponse LoopbackStorageServer::handleSession(const HttpRequest& request, const QString& id) {
    const QByteArray command = request.header("x-goog-upload-command");
    const bool upload = command.startsWith("upload");
    if (upload) {
        ++m_uploadRequests;
        m_uploadBytes += request.body.size();
        m_offsets.append(request.header("x-goog-upload-offset").toLongLong());
        if (const auto failure = m_failures.find(m_uploadRequests); failure != m_failures.end()) {
            const int status = failure->second;
            m_failures.erase(failure);
            return storageFailure(status, QStringLiteral("Planned failure."));
        }
    }
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return storageFailure(404, QStringLiteral("No such upload session."));
    Session& session = it->second;
    if (command == "cancel") {
        m_sessions.erase(it);
        ++m_cancelled;
        return withStatus(HttpResponse::json(200, "{}"), "cancelled");
    }
    if (command == "query") {
        ++m_queries;
        HttpResponse response = withStatus(HttpResponse::json(200, "{}"), "active");
        response.headers.append(
            {"X-Goog-Upload-Size-Received", QByteArray::number(session.received)});
        return response;
    }
    if (!upload)
        return storageFailure(400, QStringLiteral("Unknown command."));
    if (request.header("x-goog-upload-offset").toLongLong() != session.received)
        return storageFailure(400, QStringLiteral("The offset is not the received size."));
    session.hash->addData(request.body);
    session.received += request.body.size();
    if (!command.contains("finalize"))
        return withStatus(HttpResponse::json(200, "{}"), "active");
    return finalizeSession(id);
}

HttpResponse LoopbackStorageServer::finalizeSession(const QString& id) {
    Session& session = m_sessions.at(id);
    if (session.received != session.declared)
        return storageFailure(400,
                              QStringLiteral("The upload is shorter or longer than announced."));
    Object stored;
    stored.size = session.received;
    stored.sha256 = session.hash->result();
    stored.metadata = metadataFor(session.path, session.contentType, stored.size);
    m_objects[session.path] = stored;
    m_sessions.erase(id);
    return withStatus(
        HttpResponse::json(200, QJsonDocument(stored.metadata).toJson(QJsonDocument::Compact)),
        "final");
}

} // namespace tc::testing
