#include "hosted/storage/resumable_upload_task.h"

#include "core/storage/content_type.h"
#include "hosted/storage/upload_cleanup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>

namespace tc::hosted {

Q_LOGGING_CATEGORY(lcHostedUpload, "tunecrate.hosted.storage")

ResumableUploadTask::ResumableUploadTask(StorageReference reference,
                                         QString filePath,
                                         QByteArray data,
                                         SettableMetadata metadata,
                                         UploadEnvironment* environment)
    : UploadTask(std::move(reference)),
      m_filePath(std::move(filePath)),
      m_data(std::move(data)),
      m_metadata(std::move(metadata)),
      m_env(environment),
      m_backoff(environment->options.retryInitialMs, environment->options.retryMaxMs) {
    // Signals only ever come from the event loop.
    QMetaObject::invokeMethod(this, &ResumableUploadTask::begin, Qt::QueuedConnection);
}

ResumableUploadTask::~ResumableUploadTask() {
    stopAndDropSession();
}

void ResumableUploadTask::cancel() {
    if (m_stopped)
        return;
    stopAndDropSession();
    const Error cancelled{
        ErrorCode::Cancelled,
        QStringLiteral("The upload to \"%1\" was cancelled.").arg(reference().path())};
    QMetaObject::invokeMethod(
        this,
        [this, cancelled] {
            deliver({m_reported, m_total, UploadState::Error, cancelled});
        },
        Qt::QueuedConnection);
}

void ResumableUploadTask::detach() {
    cancel();
    m_env = nullptr;
}

void ResumableUploadTask::stopAndDropSession() {
    if (m_stopped)
        return;
    m_stopped = true;
    // The final chunk's answer is still wanted when it may store the object.
    QNetworkReply* pending = nullptr;
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply == m_finalChunk && m_finalMaybeStored && !m_objectStored && m_env) {
            pending = m_reply;
        } else {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    if (m_env == nullptr || m_session.isEmpty())
        return;
    // Fire and forget: what follows belongs to the network manager and goes
    // with it, whatever becomes of this task.
    const QUrl object = objectUrl(m_env->config, reference().path());
    if (m_objectStored)
        deleteStoredObject(m_env->network, object, m_token);
    else if (m_finalMaybeStored)
        settleFinalChunk(m_env->network, pending, m_session, object, m_token);
    else
        dropUploadSession(m_env->network, m_session, m_token);
}

void ResumableUploadTask::begin() {
    if (m_stopped)
        return;
    if (!m_filePath.isEmpty()) {
        m_file.setFileName(m_filePath);
        if (!m_file.open(QIODevice::ReadOnly)) {
            fail(Error{m_file.exists() ? ErrorCode::PermissionDenied : ErrorCode::NotFound,
                       QStringLiteral("The file \"%1\" cannot be read: %2")
                           .arg(m_filePath, m_file.errorString())});
            return;
        }
        m_total = m_file.size();
    } else {
        m_total = m_data.size();
    }
    progress(0, true);
    run(Step::Start);
}

void ResumableUploadTask::withToken(std::function<void()> send) {
    const bool force = std::exchange(m_refreshToken, false);
    m_env->tokens.token(force, this, [this, send = std::move(send)](Result<QString> token) {
        if (m_stopped)
            return;
        if (!token) {
            Error error = token.error();
            // Nobody signed in: the storage refuses, as the embedded one does.
            if (error.code == ErrorCode::Unauthenticated)
                error.code = ErrorCode::PermissionDenied;
            fail(error);
            return;
        }
        m_token = token.value();
        send();
    });
}

void ResumableUploadTask::run(Step step) {
    if (m_stopped || m_env == nullptr)
        return;
    switch (step) {
    case Step::Start:
        withToken([this] { sendStart(); });
        break;
    case Step::Upload:
        withToken([this] { sendChunk(); });
        break;
    case Step::Query:
        withToken([this] { sendQuery(); });
        break;
    }
}

QNetworkReply* ResumableUploadTask::post(const QUrl& url,
                                         const QList<QPair<QByteArray, QByteArray>>& headers,
                                         const QByteArray& body) {
    QNetworkRequest request = storageRequest(url, m_token);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(m_env->options.stallTimeoutMs);
    // The body as bytes in memory: the network thread sends it without
    // asking this thread for every block. When a connection drops while a
    // chunk is being written, Qt may send that chunk again by itself; the
    // session keeps one copy of bytes it already has.
    QNetworkReply* reply = m_env->network.post(request, body);
    reply->setParent(this);
    m_reply = reply;
    return reply;
}

void ResumableUploadTask::sendStart() {
    const QString contentType = m_metadata.contentType
                                    ? *m_metadata.contentType
                                    : contentTypeForPath(reference().path())
                                          .value_or(QStringLiteral("application/octet-stream"));
    const QUrl url = QUrl::fromEncoded(objectsUrl(m_env->config).toEncoded() +
                                           "?name=" + encodeObjectPath(reference().path()),
                                       QUrl::StrictMode);
    const QJsonObject body{{QStringLiteral("name"), reference().path()},
                           {QStringLiteral("contentType"), contentType}};
    QNetworkReply* reply =
        post(url,
             {{"Content-Type", "application/json"},
              {"X-Goog-Upload-Protocol", "resumable"},
              {"X-Goog-Upload-Command", "start"},
              {"X-Goog-Upload-Header-Content-Length", QByteArray::number(m_total)},
              {"X-Goog-Upload-Header-Content-Type", contentType.toUtf8()}},
             QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(
        reply, &QNetworkReply::finished, this, [this, reply] { answered(Step::Start, reply, 0); });
}

std::optional<QByteArray> ResumableUploadTask::readChunk(qint64 offset) {
    const qint64 length = std::min(m_env->chunkSize(), m_total - offset);
    if (!m_file.isOpen())
        return m_data.mid(offset, length);
    QByteArray chunk;
    if (!m_file.seek(offset) || (chunk = m_file.read(length)).size() != length)
        return std::nullopt;
    return chunk;
}

void ResumableUploadTask::sendChunk() {
    std::optional<QByteArray> chunk;
    if (m_aheadOffset == m_offset)
        chunk = std::exchange(m_ahead, QByteArray());
    else
        chunk = readChunk(m_offset);
    m_aheadOffset = -1;
    if (!chunk) {
        fail(Error{ErrorCode::Unavailable,
                   QStringLiteral("The file \"%1\" could not be read: %2")
                       .arg(m_filePath, m_file.errorString())});
        return;
    }
    // A chunk read in advance keeps its size, whatever the size is now.
    const qint64 length = chunk->size();
    const bool last = m_offset + length == m_total;
    QNetworkReply* reply = post(m_session,
                                {{"Content-Type", "application/octet-stream"},
                                 {"X-Goog-Upload-Command", last ? "upload, finalize" : "upload"},
                                 {"X-Goog-Upload-Offset", QByteArray::number(m_offset)}},
                                *chunk);
    chunk.reset();
    if (last) {
        // From here on the service may store the object at any moment (even
        // when the connection drops before the progress says all went out).
        m_finalChunk = reply;
        m_finalMaybeStored = true;
    }
    // Read the next chunk while this one is on its way, so the link does
    // not wait for the disk between chunks (two chunks in memory at most).
    if (const qint64 next = m_offset + length; next < m_total) {
        QTimer::singleShot(0, this, [this, next] {
            if (m_stopped || m_aheadOffset == next)
                return;
            if (std::optional<QByteArray> ahead = readChunk(next)) {
                m_ahead = std::move(*ahead);
                m_aheadOffset = next;
            }
        });
    }
    const qint64 start = m_offset;
    connect(reply, &QNetworkReply::uploadProgress, this, [this, start](qint64 sent, qint64) {
        progress(start + sent, false);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, length] {
        answered(Step::Upload, reply, length);
    });
}

void ResumableUploadTask::sendQuery() {
    QNetworkReply* reply =
        post(m_session,
             {{"Content-Type", "application/octet-stream"}, {"X-Goog-Upload-Command", "query"}},
             QByteArray());
    connect(
        reply, &QNetworkReply::finished, this, [this, reply] { answered(Step::Query, reply, 0); });
}

void ResumableUploadTask::answered(Step step, QNetworkReply* reply, qint64 chunkLength) {
    reply->deleteLater();
    m_reply = nullptr;
    if (m_stopped)
        return;
    const HttpReply result = replyOf(reply);
    const bool final = result.header("X-Goog-Upload-Status") == "final";
    // An answer to a chunk below 500 that is not final: nothing was stored.
    if (step == Step::Upload && result.answered() && result.status < 500 && !final)
        m_finalMaybeStored = false;
    if (!result.success()) {
        failed(step, result);
        return;
    }
    if (step != Step::Query) {
        m_resyncing = false;
        // Progress: the next interruption gets the full number of tries.
        m_failuresInARow = 0;
        m_backoff.reset();
    }
    switch (step) {
    case Step::Start:
        m_session = QUrl::fromEncoded(result.header("X-Goog-Upload-URL"), QUrl::StrictMode);
        if (!m_session.isValid() || m_session.isEmpty()) {
            fail(Error{ErrorCode::Internal,
                       QStringLiteral("The storage service opened no upload session.")});
            return;
        }
        break;
    case Step::Upload:
        m_offset += chunkLength;
        // Real progress: a later 401 may be refreshed again.
        m_refreshedAfter401 = false;
        progress(m_offset, false);
        break;
    case Step::Query: {
        bool ok = false;
        const qint64 received = result.header("X-Goog-Upload-Size-Received").toLongLong(&ok);
        if (!final && (!ok || received < 0 || received > m_total)) {
            fail(Error{ErrorCode::Internal,
                       QStringLiteral("The storage service lost track of the upload.")});
            return;
        }
        if (!final && std::exchange(m_resyncing, false) && received == m_offset) {
            fail(*m_refusal); // the session agrees: the refusal stands
            return;
        }
        if (!final) {
            qCInfo(lcHostedUpload).noquote()
                << "resuming" << reference().path() << "at" << received << "of" << m_total;
            m_offset = received;
            m_finalMaybeStored = false;
        }
        break;
    }
    }
    if (final) {
        finalAnswered(result.body);
        return;
    }
    if (m_offset == m_total && m_total > 0 && step == Step::Upload) {
        fail(Error{ErrorCode::Internal,
                   QStringLiteral("The storage service did not finish the upload.")});
        return;
    }
    run(Step::Upload);
}

void ResumableUploadTask::failed(Step step, const HttpReply& reply) {
    if (reply.status == 401 && !m_refreshedAfter401) {
        m_refreshedAfter401 = true;
        m_refreshToken = true;
        // Where the session stands is not certain after a refused chunk.
        run(step == Step::Start ? Step::Start : Step::Query);
        return;
    }
    if (step == Step::Upload && reply.status == 400 && !m_resyncing) {
        // Perhaps the session holds another size than this side thinks (a
        // chunk sent again after a drop): ask it once before giving up.
        m_resyncing = true;
        m_refusal = storageError(reply, reference().path());
        run(Step::Query);
        return;
    }
    if (!isRetryable(reply) || ++m_failuresInARow > m_env->options.maxRetries) {
        fail(storageError(reply, reference().path()));
        return;
    }
    const int delay = m_backoff.nextDelayMs();
    qCInfo(lcHostedUpload).noquote()
        << "upload of" << reference().path()
        << "interrupted:" << storageError(reply, reference().path()).toString()
        << "- asking again in" << delay << "ms";
    QTimer::singleShot(
        delay, this, [this, step] { run(step == Step::Start ? Step::Start : Step::Query); });
}

void ResumableUploadTask::finalAnswered(const QByteArray& metadataBody) {
    m_objectStored = true;
    if (Result<StoredObject> stored = parseObjectMetadata(metadataBody);
        stored && !stored->downloadTokens.isEmpty()) {
        complete(stored.value());
        return;
    }
    // Stored, but the answer does not say how to read it: ask once.
    qCInfo(lcHostedUpload).noquote()
        << "the final answer for" << reference().path() << "has no usable metadata; asking for it";
    if (!m_env->lookUp) {
        fail(Error{ErrorCode::Internal,
                   QStringLiteral("The storage service sent no metadata for \"%1\".")
                       .arg(reference().path())});
        return;
    }
    const QPointer<ResumableUploadTask> self(this);
    m_env->lookUp(reference(), [self](Result<StoredObject> fetched) {
        if (!self || self->m_stopped)
            return;
        const QString path = self->reference().path();
        if (!fetched) {
            self->fail(Error{fetched.error().code,
                             QStringLiteral("\"%1\" was stored, but its metadata could not be "
                                            "read, so it was removed: %2")
                                 .arg(path, fetched.error().message)});
        } else if (fetched->downloadTokens.isEmpty()) {
            self->fail(Error{ErrorCode::FailedPrecondition,
                             QStringLiteral("The storage service gave \"%1\" no download token, "
                                            "so it could not be played; it was removed.")
                                 .arg(path)});
        } else {
            self->complete(fetched.value());
        }
    });
}

void ResumableUploadTask::complete(const StoredObject& stored) {
    m_stopped = true;
    if (m_env && m_env->completed)
        m_env->completed(stored);
    deliver({m_total, m_total, UploadState::Success, std::nullopt});
}

void ResumableUploadTask::fail(Error error) {
    qCWarning(lcHostedUpload).noquote()
        << "upload of" << reference().path() << "failed:" << error.toString();
    stopAndDropSession();
    deliver({m_reported, m_total, UploadState::Error, std::move(error)});
}

void ResumableUploadTask::progress(qint64 bytes, bool force) {
    if (bytes <= m_reported && !force)
        return;
    bytes = std::max(bytes, m_reported);
    if (!force && bytes < m_total && bytes - m_reported < m_env->options.progressBytes &&
        m_sinceReport.isValid() && m_sinceReport.elapsed() < m_env->options.progressIntervalMs)
        return;
    m_reported = bytes;
    m_sinceReport.restart();
    deliver({bytes, m_total, UploadState::Running, std::nullopt});
}

} // namespace tc::hosted
