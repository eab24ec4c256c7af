// What LoopbackStorageServer does with each request: sessions, chunks,
// queries, cancels, metadata, downloads and deletes. Everything here runs
// with the server's lock held.

#include "support/byte_ranges.h"
#include "support/loopback_storage_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

namespace tc::testing {

namespace {

// Size of one upload unit, 262144 bytes. An interrupted chunk is rounded down to a multiple of it
// in dropped.
constexpr qint64 kUnit = qint64{256} << 10;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Wraps the status and message as {"error": {"code": ..., "message": ...}}, so the body repeats
// the HTTP status.
QByteArray errorBody(int status, const QString& message) {
    const QJsonObject error{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}};
    return compact(QJsonObject{{QStringLiteral("error"), error}});
}

// The answer of a finalized session, to the final chunk and to every later
// query or chunk.
QList<QPair<QByteArray, QByteArray>> finalHeaders(qint64 size) {
    return {{"X-Goog-Upload-Status", "final"},
            {"X-Goog-Upload-Size-Received", QByteArray::number(size)}};
}

} // namespace

// Parses what follows the first '?' of the request target. A target without one gives an empty
// query, so lookups on it come back empty instead of failing.
QUrlQuery LoopbackStorageServer::Exchange::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QUrlQuery() : QUrlQuery(QString::fromLatin1(target.mid(q + 1)));
}

// The path stays percent-encoded. begin compares it with an encoded bucket name, and objectRequest
// relies on "%2F" inside an object name not yet being a slash.
QByteArray LoopbackStorageServer::Exchange::rawPath() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Works from the request line and headers alone, before the body: it picks the kind that tells
// consume what to do with the bytes, and may set an early answer that finish returns unchanged. A
// plain return leaves the kind as it was, for finish to answer.
void LoopbackStorageServer::begin(Exchange& exchange) {
    const auto refuse = [&exchange](int status, const QString& message) {
        exchange.early = Reply{status, {}, errorBody(status, message)};
        exchange.kind = Exchange::Kind::Discard;
    };
    ++m_requests;
    const QByteArray authorization = exchange.header("authorization");
    // "Firebase " is 9 characters, so "Firebase abc" gives "abc". The token is logged before it is
    // checked, so refused requests show up in m_tokens too.
    const QString token = QString::fromUtf8(authorization.mid(9));
    if (!authorization.isEmpty())
        m_tokens.append(token);
    const QUrlQuery query = exchange.query();
    exchange.sessionId = query.queryItemValue(QStringLiteral("upload_id"));
    // Matches "upload" and "upload, finalize", but not "query", "cancel" or a bare "finalize". A
    // request without an upload_id is not counted as a chunk, whatever its command.
    exchange.upload = !exchange.sessionId.isEmpty() &&
                      exchange.header("x-goog-upload-command").startsWith("upload");
    const qint64 offset = exchange.header("x-goog-upload-offset").toLongLong();
    if (exchange.upload) {
        // Counted before authorization is checked, so a chunk refused with 401 still uses up a
        // number, and planned failures are keyed by that number.
        ++m_uploadRequests;
        m_offsets.append(offset);
    }
    const QByteArray objects = "/v0/b/" + QUrl::toPercentEncoding(m_bucket) + "/o";
    const QByteArray path = exchange.rawPath();
    const bool oneObject = path.startsWith(objects + "/");
    // A download by token needs no header: whoever holds the URL may read.
    const bool byToken = exchange.method == "GET" && oneObject &&
                         query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media") &&
                         query.hasQueryItem(QStringLiteral("token"));
    // Without a list of accepted tokens, any non-empty Firebase token passes. A download by token
    // skips this check and has its token compared with the object's own in objectRequest.
    if (!byToken && (!authorization.startsWith("Firebase ") || token.isEmpty() ||
                     (m_accepted && !m_accepted->contains(token))))
        return refuse(401, QStringLiteral("Invalid token."));
    if ((exchange.method == "GET" || exchange.method == "DELETE") && oneObject)
        return; // Small: answered by finish
    if (exchange.method != "POST" || path != objects)
        return refuse(404, QStringLiteral("Not Found."));
    if (exchange.sessionId.isEmpty()) {
        // A resumable start keeps its kind and is handled in finish; any other POST without a
        // session carries the whole object in its body. Both digests are fed as the body arrives,
        // and the bytes are kept as well only when the announced length is at most kKeptBytes.
        if (exchange.header("x-goog-upload-protocol") != "resumable") {
            exchange.kind = Exchange::Kind::SimpleUpload;
            exchange.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
            exchange.md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
            if (exchange.length <= kKeptBytes)
                exchange.bytes.emplace();
        }
        return;
    }
    if (!exchange.upload)
        return;
    // Numbers start at 1, so a failure stored under 2 hits the second chunk request. It is checked
    // before the session is looked up and leaves the session untouched, so the client can resume
    // from the same received size.
    if (const auto failure = m_failures.find(m_uploadRequests); failure != m_failures.end()) {
        // Copied out first, because erasing the entry invalidates the iterator.
        const int status = failure->second;
        m_failures.erase(failure);
        return refuse(status, QStringLiteral("Planned failure."));
    }
    const auto session = m_sessions.find(exchange.sessionId);
    if (session == m_sessions.end())
        return refuse(404, QStringLiteral("No such upload session."));
    if (session->second.final) {
        // A chunk sent again after the session was finalized (its answer
        // was lost): the body is dropped and the answer is the final one.
        exchange.early =
            Reply{200, finalHeaders(session->second.received), compact(*session->second.final)};
        exchange.kind = Exchange::Kind::Discard;
        return;
    }
    // Bytes the session already has are skipped; a gap is refused.
    const qint64 received = session->second.received;
    // With 524288 bytes received, a chunk at 786432 would leave a gap and is refused, as is one at
    // 0 of 262144 bytes, which ends before the received size. One at 262144 of 524288 bytes is
    // accepted, with its first 262144 bytes skipped.
    if (offset > received || (offset + exchange.length < received))
        return refuse(400, QStringLiteral("The offset is not within the received size."));
    exchange.kind = Exchange::Kind::SessionUpload;
    exchange.skip = received - offset;
    // m_dropAt is a position in the object, not in the chunk, and applies once, to the chunk that
    // covers it. For position 300000 and a chunk at 262144, dropAfter is 37857: the body bytes up
    // to and including that one.
    if (m_dropAt && *m_dropAt >= offset && *m_dropAt < offset + exchange.length) {
        exchange.dropAfter = *m_dropAt - offset + 1;
        m_dropAt.reset();
    }
}

// Takes the body in pieces of any size, in order, since the digests are incremental. m_uploadBytes
// counts what was sent, so repeated and discarded chunk bytes are included.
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
        // Bytes of a chunk due to be dropped are set aside, because a digest cannot be rolled back
        // and only whole units may count. dropped moves the part that is kept into the session.
        if (exchange.dropAfter) {
            exchange.held.append(bytes);
        } else {
            // The skip can span pieces: with 300 left and two pieces of 200, the first is skipped
            // entirely, and the second loses 100 and adds 100 to the session.
            const qint64 skipped = std::min<qint64>(exchange.skip, bytes.size());
            exchange.skip -= skipped;
            Session& session = m_sessions.at(exchange.sessionId);
            session.hash->addData(bytes.sliced(skipped));
            session.md5->addData(bytes.sliced(skipped));
            if (session.bytes)
                session.bytes->append(bytes.sliced(skipped));
            session.received += bytes.size() - skipped;
        }
        break;
    case Exchange::Kind::SimpleUpload:
        exchange.hash->addData(bytes);
        exchange.md5->addData(bytes);
        if (exchange.bytes)
            exchange.bytes->append(bytes);
        exchange.hashed += bytes.size();
        break;
    }
}

// Only session chunks leave anything behind; an interrupted simple upload stores no object. If no
// drop was planned, nothing is held, upTo cannot exceed the received size and the session stays as
// consume left it.
void LoopbackStorageServer::dropped(Exchange& exchange) {
    if (exchange.kind != Exchange::Kind::SessionUpload)
        return;
    // What arrived is kept up to the last whole 256 KiB unit of the object.
    Session& session = m_sessions.at(exchange.sessionId);
    // consume changes neither value while it holds bytes, so this gives back the offset the chunk
    // was sent with.
    const qint64 offset = session.received - exchange.skip;
    // For a chunk at 0 with 262144 bytes already received and 600001 held, upTo is 524288. The
    // first 262144 held bytes are repeats, the next 262144 are added and the rest is lost.
    const qint64 upTo = (offset + exchange.held.size()) / kUnit * kUnit;
    if (upTo > session.received) {
        const QByteArrayView kept =
            QByteArrayView(exchange.held).sliced(exchange.skip, upTo - session.received);
        session.hash->addData(kept);
        session.md5->addData(kept);
        if (session.bytes)
            session.bytes->append(kept);
        session.received = upTo;
    }
}

QJsonObject LoopbackStorageServer::metadataFor(const QString& path,
                                               const QString& type,
                                               qint64 size,
                                               const QByteArray& md5) const {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QJsonObject metadata{
        {QStringLiteral("name"), path},
        {QStringLiteral("bucket"), m_bucket},
        {QStringLiteral("contentType"), type},
        {QStringLiteral("size"), QString::number(size)},
        {QStringLiteral("md5Hash"), QString::fromLatin1(md5.toBase64())},
        {QStringLiteral("timeCreated"), now},
        {QStringLiteral("updated"), now},
    };
    // Two tokens joined by a comma; objectRequest splits the value and accepts either.
    if (m_issueTokens)
        metadata.insert(QStringLiteral("downloadTokens"),
                        QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(',') +
                            QUuid::createUuid().toString(QUuid::WithoutBraces));
    return metadata;
}

// Runs once the body has been consumed. An early answer from begin wins; otherwise a simple upload
// is stored here, object requests and session commands are passed on, and a start command opens a
// session.
LoopbackStorageServer::Reply LoopbackStorageServer::finish(Exchange& exchange) {
    if (exchange.early)
        return *exchange.early;
    // Decoded fully so that it equals the key objectRequest derives from the path: "a%2Fb" in
    // either place means "a/b".
    const QString name =
        exchange.query().queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    switch (exchange.kind) {
    case Exchange::Kind::Discard:
        return Reply{500, {}, errorBody(500, QStringLiteral("Unexpected."))};
    case Exchange::Kind::SimpleUpload: {
        Object stored;
        stored.size = exchange.hashed;
        stored.sha256 = exchange.hash->result();
        stored.md5 = exchange.md5->result();
        stored.bytes = std::move(exchange.bytes);
        stored.metadata = metadataFor(
            name, QString::fromUtf8(exchange.header("content-type")), stored.size, stored.md5);
        // Replaces an object of the same name along with its metadata, so its earlier download
        // tokens stop working.
        m_objects[name] = stored;
        return Reply{200, {}, compact(stored.metadata)};
    }
    case Exchange::Kind::SessionUpload:
    case Exchange::Kind::Small:
        break;
    }
    if (exchange.method == "GET" || exchange.method == "DELETE")
        return objectRequest(exchange);
    if (exchange.sessionId.isEmpty()) {
        if (name.isEmpty() || exchange.header("x-goog-upload-command") != "start")
            return Reply{
                400, {}, errorBody(400, QStringLiteral("Expected a start command with a name."))};
        const QString id = QString::number(m_nextSession++);
        Session& session = m_sessions[id];
        session.path = name;
        session.contentType =
            QString::fromUtf8(exchange.header("x-goog-upload-header-content-type"));
        session.declared = exchange.header("x-goog-upload-header-content-length").toLongLong();
        session.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
        session.md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
        // Decided from the announced size, since no content has arrived yet. Larger uploads are
        // only hashed, and downloading them later answers 501.
        if (session.declared <= kKeptBytes)
            session.bytes.emplace();
        ++m_starts;
        const QByteArray base =
            m_sessionBase.isValid()
                ? m_sessionBase.toEncoded()
                : "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
        // The client sends its chunks, queries and cancels to this URL, and upload_id leads them
        // back to the session. The object is stored under the path kept in the session, not the
        // name repeated here.
        const QByteArray url = base + exchange.rawPath() +
                               "?name=" + QUrl::toPercentEncoding(name) +
                               "&upload_id=" + id.toLatin1() + "&upload_protocol=resumable";
        return Reply{200, {{"X-Goog-Upload-Status", "active"}, {"X-Goog-Upload-URL", url}}, "{}"};
    }
    return sessionCommand(exchange);
}

LoopbackStorageServer::Reply LoopbackStorageServer::objectRequest(const Exchange& exchange) {
    const QByteArray objects = "/v0/b/" + QUrl::toPercentEncoding(m_bucket) + "/o/";
    const QByteArray segment = exchange.rawPath().mid(objects.size());
    // A slash within an object name has to arrive as "%2F", so a literal one is refused before
    // decoding would hide the difference.
    if (segment.contains('/'))
        return Reply{
            400, {}, errorBody(400, QStringLiteral("The object path must be one segment."))};
    const QString path = QUrl::fromPercentEncoding(segment);
    const auto it = m_objects.find(path);
    const QUrlQuery query = exchange.query();
    const bool media = query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media");
    Download download{path, exchange.header("range"), exchange.headers.contains("authorization")};
    // Logs a download together with the status it was answered with, failures included. Metadata
    // reads bypass it.
    const auto downloaded = [this, &download](Reply reply) {
        download.status = reply.status;
        m_downloads.append(download);
        return reply;
    };
    if (it == m_objects.end()) {
        const Reply missing{404, {}, errorBody(404, QStringLiteral("Not Found."))};
        return media ? downloaded(missing) : missing;
    }
    if (exchange.method == "DELETE") {
        m_objects.erase(it);
        ++m_deletes;
        return Reply{204, {}, {}};
    }
    if (!media)
        return Reply{200, {}, compact(it->second.metadata)};
    const QJsonObject& metadata = it->second.metadata;
    // A token in the query must match even if an authorization header was also sent. An object
    // without downloadTokens gives an empty list, so it refuses every token.
    if (query.hasQueryItem(QStringLiteral("token"))) {
        const QStringList tokens = metadata.value(QStringLiteral("downloadTokens"))
                                       .toString()
                                       .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!tokens.contains(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)))
            return downloaded(Reply{403, {}, errorBody(403, QStringLiteral("Permission denied."))});
    }
    if (!it->second.bytes)
        return downloaded(
            Reply{501,
                  {},
                  errorBody(501,
                            QStringLiteral(
                                "The loopback server keeps the bytes of small objects only."))});
    const QString type = metadata.value(QStringLiteral("contentType")).toString();
    RangedAnswer ranged =
        answerRange(download.range,
                    *it->second.bytes,
                    type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type.toUtf8());
    return downloaded(Reply{ranged.status, std::move(ranged.headers), std::move(ranged.body)});
}

// A chunk's bytes are already in the session by now, added by consume, so an upload command needs
// only an acknowledgement or finalizing.
LoopbackStorageServer::Reply LoopbackStorageServer::sessionCommand(Exchange& exchange) {
    const auto session = m_sessions.find(exchange.sessionId);
    if (session == m_sessions.end())
        return Reply{404, {}, errorBody(404, QStringLiteral("No such upload session."))};
    Session& s = session->second;
    const QByteArray command = exchange.header("x-goog-upload-command");
    if (command == "query")
        ++m_queries;
    // A finalized session can no longer be cancelled: cancel gets the same final answer as query,
    // and m_cancelled stays put.
    if (s.final && (command == "query" || command == "cancel"))
        return Reply{200, finalHeaders(s.received), compact(*s.final)};
    if (command == "cancel") {
        // Invalidates s as well as the iterator. Later requests with this id get 404.
        m_sessions.erase(session);
        ++m_cancelled;
        return Reply{200, {{"X-Goog-Upload-Status", "cancelled"}}, "{}"};
    }
    if (command == "query") {
        return Reply{200,
                     {{"X-Goog-Upload-Status", "active"},
                      {"X-Goog-Upload-Size-Received", QByteArray::number(s.received)}},
                     "{}"};
    }
    if (!exchange.upload)
        return Reply{400, {}, errorBody(400, QStringLiteral("Unknown command."))};
    if (!command.contains("finalize"))
        return Reply{200, {{"X-Goog-Upload-Status", "active"}}, "{}"};
    return finalizeSession(exchange, s);
}

LoopbackStorageServer::Reply LoopbackStorageServer::finalizeSession(Exchange& exchange,
                                                                    Session& session) {
    // With 1000 bytes announced and 600 received this answers 400 and stores nothing. The session
    // stays open with its 600 bytes, so the upload can continue.
    if (session.received != session.declared)
        return Reply{
            400,
            {},
            errorBody(400, QStringLiteral("The upload is shorter or longer than announced."))};
    Object stored;
    stored.size = session.received;
    stored.sha256 = session.hash->result();
    stored.md5 = session.md5->result();
    // Moves the bytes out of the session, which from here on is needed only to repeat its final
    // answer.
    stored.bytes = std::exchange(session.bytes, std::nullopt);
    // Applies to one successful finalize. It must precede metadataFor so that the changed MD5
    // reaches the client, while sha256 remains the digest of what was sent. Objects whose bytes
    // are not kept get only the changed MD5.
    if (std::exchange(m_corruptNext, false)) {
        // Damaged on the service's side: a byte changed, its MD5 with it.
        if (stored.bytes && !stored.bytes->isEmpty())
            (*stored.bytes)[0] = static_cast<char>(~(*stored.bytes)[0]);
        stored.md5 = QCryptographicHash::hash(stored.md5 + "damaged", QCryptographicHash::Md5);
    }
    stored.metadata = metadataFor(session.path, session.contentType, stored.size, stored.md5);
    m_objects[session.path] = stored;
    // Marks the session as finalized. begin then discards later chunks, so they do not reach the
    // digests released below.
    session.final = stored.metadata;
    session.hash.reset();
    session.md5.reset();
    // Handed over once, after the object is stored and the session is final, so a client that
    // misses this answer can get it again with a query or a repeated chunk.
    exchange.fault = std::exchange(m_finalizeFault, FinalizeFault::None);
    return Reply{200, finalHeaders(stored.size), compact(stored.metadata)};
}

} // namespace tc::testing
