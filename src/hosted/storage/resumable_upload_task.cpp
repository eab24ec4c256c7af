/*
 * Uploads one file or byte array in chunks over a resumable session and reports its state as
 * snapshots. begin() checks the source and looks for a kept session; from there run() sends one
 * request at a time, each after fetching a token, and answered() or failed() picks the next step
 * from the reply. The steps share m_offset, the bytes the session holds: accepted chunks advance
 * it and queries correct it. A final answer leads through finalAnswered() and verify() to
 * complete(). Every other end goes through stop(), which sets m_stopped so that late callbacks do
 * nothing, and settles the session and its journal entry.
 */
#include "hosted/storage/resumable_upload_task.h"

#include "core/storage/content_type.h"
#include "hosted/storage/upload_cleanup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>

namespace tc::hosted {

Q_LOGGING_CATEGORY(lcHostedUpload, "tunecrate.hosted.storage")

namespace {

// Cuts at the last slash, so "music/a/b.mp3" gives "music/a". Without a slash lastIndexOf() is -1,
// and left() with a negative count returns the whole string.
QString folderOf(const QString& objectPath) {
    return objectPath.left(objectPath.lastIndexOf(QLatin1Char('/')));
}

// "2.0 GiB", "700.0 MiB", "12 bytes".
QString sizeText(qint64 bytes) {
    // The unit is chosen before rounding: exactly 1 GiB reads "1.0 GiB", one byte less reads
    // "1024.0 MiB".
    if (bytes >= (qint64{1} << 30))
        return QStringLiteral("%1 GiB").arg(static_cast<double>(bytes) / (1 << 30), 0, 'f', 1);
    if (bytes >= (qint64{1} << 20))
        return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (1 << 20), 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

// Members are initialised in the order the class declares them: filePath is copied and data.size()
// read before both parameters are moved into m_source. Declaring m_source earlier would make the
// others read emptied values. For a file m_total stays 0 until begin() has opened it. environment
// is dereferenced here, so it must not be null. A cancel() before the event loop runs makes the
// queued begin() return at once.
ResumableUploadTask::ResumableUploadTask(StorageReference reference,
                                         QString filePath,
                                         QByteArray data,
                                         SettableMetadata metadata,
                                         UploadEnvironment* environment)
    : UploadTask(std::move(reference)),
      m_filePath(filePath),
      m_metadata(std::move(metadata)),
      m_env(environment),
      m_total(filePath.isEmpty() ? data.size() : 0),
      m_source(std::move(filePath), std::move(data), environment->readers),
      m_backoff(environment->options.retryInitialMs, environment->options.retryMaxMs) {
    // Signals only ever come from the event loop.
    QMetaObject::invokeMethod(this, &ResumableUploadTask::begin, Qt::QueuedConnection);
}

ResumableUploadTask::~ResumableUploadTask() {
    // The owner let the upload go: what can be resumed later is kept.
    stop(true);
}

// Ends the upload at once but delivers the last snapshot from the event loop, so the caller gets
// no signal inside its own call. Because stop() sets m_stopped, a second cancel() returns early
// and the cancelled snapshot goes out once. With this as the context object, the queued call is
// dropped if the task is destroyed first.
void ResumableUploadTask::cancel() {
    if (m_stopped)
        return;
    stop(false);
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
    if (!m_stopped) {
        // The message promises a resume only for a journaled session whose object cannot have been
        // stored yet; stop(true) applies the same conditions when it decides whether to keep the
        // session.
        const bool resumable = m_journaled && !m_finalMaybeStored && !m_objectStored;
        stop(true);
        const Error stopped{
            ErrorCode::Cancelled,
            resumable
                ? QStringLiteral("The upload to \"%1\" stopped as the app closed; uploading "
                                 "the same file again goes on from where it stopped.")
                      .arg(reference().path())
                : QStringLiteral("The upload to \"%1\" was cancelled.").arg(reference().path())};
        QMetaObject::invokeMethod(
            this,
            [this, stopped] {
                deliver({m_reported, m_total, UploadState::Error, stopped});
            },
            Qt::QueuedConnection);
    }
    // Cleared last, because stop() still needs the journal and the network manager. It is cleared
    // for an already stopped task too, so the task never reaches into a storage that is gone.
    m_env = nullptr;
}

QString ResumableUploadTask::objectPath() const {
    return m_keptObjectPath.isEmpty() ? reference().path() : m_keptObjectPath;
}

void ResumableUploadTask::stop(bool keep) {
    if (m_stopped)
        return;
    m_stopped = true;
    // Wanting to keep the session is not enough: once the final chunk is out the object may exist,
    // and a later put must not go on from a session that may already be finished.
    const bool resumable =
        keep && m_journaled && !m_finalMaybeStored && !m_objectStored && !m_session.isEmpty();
    // The final chunk's answer is still wanted when it may store the object.
    QNetworkReply* pending = nullptr;
    if (m_reply) {
        // abort() emits finished(). Still connected, answered() would run inside this call and set
        // m_reply to null before the deleteLater() below.
        m_reply->disconnect(this);
        if (m_reply == m_finalChunk && m_finalMaybeStored && !m_objectStored && m_env) {
            pending = m_reply;
        } else {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    // Without a session address there is no journal entry to settle and nothing on the service to
    // drop, so a failure before the start was answered ends here.
    if (m_env == nullptr || m_session.isEmpty())
        return;
    if (m_journaled && m_env->journal) {
        if (resumable)
            m_env->journal->release(m_session);
        else
            m_env->journal->forget(m_session);
    }
    if (resumable) {
        qCInfo(lcHostedUpload).noquote()
            << "kept the session of" << objectPath() << "at" << m_offset << "of" << m_total
            << "bytes for a later upload of" << m_filePath;
        return;
    }
    // Fire and forget: what follows belongs to the network manager and goes
    // with it, whatever becomes of this task.
    const QUrl object = objectUrl(m_env->config, objectPath());
    // m_objectStored is tested first because m_finalMaybeStored stays true after a final answer.
    // When both are set the object is known to exist and is deleted directly, without settling the
    // chunk first.
    if (m_objectStored)
        deleteStoredObject(m_env->network, object, m_token);
    else if (m_finalMaybeStored)
        settleFinalChunk(m_env->network, pending, m_session, object, m_token);
    else
        dropUploadSession(m_env->network, m_session, m_token);
}

void ResumableUploadTask::begin() {
    if (m_stopped || m_env == nullptr)
        return;
    qint64 modifiedMs = 0;
    QString contentType = m_metadata.contentType
                              ? *m_metadata.contentType
                              : contentTypeForPath(reference().path())
                                    .value_or(QStringLiteral("application/octet-stream"));
    // Written back because sendStart() dereferences m_metadata.contentType without a check. The
    // caller's type wins, then the one derived from the object path, then the generic binary type.
    m_metadata.contentType = contentType;
    if (!m_filePath.isEmpty()) {
        // Opened only to prove that the file can be read and to take its size; the chunks are read
        // through m_source. On failure, exists() tells a missing file from one that may not be
        // opened.
        QFile file(m_filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(Error{file.exists() ? ErrorCode::PermissionDenied : ErrorCode::NotFound,
                       QStringLiteral("The file \"%1\" cannot be read: %2")
                           .arg(m_filePath, file.errorString())});
            return;
        }
        // The size taken here is the upload's size to the end: it is announced at the start,
        // bounds every read, decides which chunk is the last and is what verify() compares with.
        m_total = file.size();
        modifiedMs = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    }
    const qint64 limit = m_env->config.storageMaxFileBytes;
    if (m_total > limit) {
        fail(Error{ErrorCode::InvalidArgument,
                   QStringLiteral("\"%1\" is %2; the storage takes files up to %3 "
                                  "(hosted.storage_max_file_bytes). Nothing was uploaded.")
                       .arg(m_filePath.isEmpty() ? reference().path() : m_filePath,
                            sizeText(m_total),
                            sizeText(limit))});
        return;
    }
    // Forced because 0 is not above m_reported. It delivers the first running snapshot and starts
    // the timer that progress() throttles by.
    progress(0, true);
    if (!m_filePath.isEmpty() && m_env->journal) {
        // Filled in before the journal is asked, so it is ready if a new session has to be opened;
        // its empty session address is set once the start is answered. The absolute path keeps the
        // entry independent of the working directory.
        m_keptEntry = KeptUploadSession{{},
                                        reference().path(),
                                        QFileInfo(m_filePath).absoluteFilePath(),
                                        m_total,
                                        modifiedMs,
                                        contentType,
                                        QDateTime::currentMSecsSinceEpoch()};
        // The journal is given the folder of the target, not the full path, so the session found
        // may have been opened for another object name. That is why its path is kept in
        // m_keptObjectPath.
        if (std::optional<KeptUploadSession> kept =
                m_env->journal->take(m_keptEntry.filePath,
                                     m_total,
                                     modifiedMs,
                                     contentType,
                                     folderOf(reference().path()))) {
            qCInfo(lcHostedUpload).noquote()
                << "going on with the kept session of" << kept->objectPath << "for" << m_filePath;
            m_keptEntry = *kept;
            m_keptObjectPath = kept->objectPath;
            m_session = kept->session;
            m_journaled = true;
            // m_offset is still 0 here while the session may hold more, so it is asked first. If
            // it reports 64 MiB of 100 MiB, sendChunk() hashes the first 64 MiB and sends only the
            // rest.
            run(Step::Query);
            return;
        }
    }
    run(Step::Start);
}

void ResumableUploadTask::withToken(std::function<void()> send) {
    // Taking the flag and clearing it in one go limits the forced refresh to one request; failed()
    // sets it after a 401.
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

// Every request passes through here, also after a pause or a wait for a token. The checks let a
// timer that fires after cancel() or detach() end quietly.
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
    // The parent makes the reply go with the task. m_reply is the one request under way: the next
    // is posted only after answered() has cleared it, so stop() has a single reply to deal with.
    reply->setParent(this);
    m_reply = reply;
    return reply;
}

void ResumableUploadTask::sendStart() {
    const QString contentType = *m_metadata.contentType;
    // Joined in encoded form and parsed strictly, so the escapes made by encodeObjectPath() are
    // neither decoded nor escaped a second time.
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

// Finds the chunk that starts at m_offset: the one read in advance, the read still running, or a
// new read. The callbacks may call it again, and each call decides afresh from the current
// m_offset. A chunk read in advance for another offset is passed over here and dropped in
// postChunk().
void ResumableUploadTask::sendChunk() {
    if (m_aheadState == Ahead::Ready && m_aheadOffset == m_offset) {
        m_aheadState = Ahead::None;
        postChunk(std::exchange(m_ahead, QByteArray()));
        return;
    }
    if (m_aheadState == Ahead::Reading && m_aheadOffset == m_offset) {
        m_sendWhenAhead = true; // postChunk follows when it is in
        return;
    }
    // Bytes an earlier run sent are hashed first (the object's MD5 covers
    // the whole file), without sending them again.
    if (m_source.hashed() < m_offset) {
        m_source.hashUpTo(m_offset, this, [this](bool hashed) {
            if (m_stopped)
                return;
            if (!hashed) {
                fail(Error{ErrorCode::Unavailable,
                           QStringLiteral("The file \"%1\" could not be read: %2")
                               .arg(m_filePath, m_source.errorString())});
                return;
            }
            sendChunk();
        });
        return;
    }
    // Copied because the read is asynchronous: its callback compares this value with m_offset and
    // sends the bytes only if they still belong there. The length is capped by what is left, so at
    // 96 MiB of 100 MiB a 32 MiB chunk size reads 4 MiB.
    const qint64 offset = m_offset;
    m_source.read(offset,
                  std::min(m_env->chunkSize(), m_total - offset),
                  this,
                  [this, offset](std::optional<QByteArray> chunk) {
                      if (m_stopped || m_env == nullptr)
                          return;
                      if (!chunk) {
                          fail(Error{ErrorCode::Unavailable,
                                     QStringLiteral("The file \"%1\" could not be read: %2")
                                         .arg(m_filePath, m_source.errorString())});
                          return;
                      }
                      if (offset == m_offset)
                          postChunk(std::move(*chunk));
                      else
                          sendChunk(); // the session moved meanwhile
                  });
}

void ResumableUploadTask::readAhead(qint64 next) {
    if (next >= m_total || m_aheadState != Ahead::None)
        return;
    m_aheadState = Ahead::Reading;
    m_aheadOffset = next;
    m_source.read(next,
                  std::min(m_env->chunkSize(), m_total - next),
                  this,
                  [this, next](std::optional<QByteArray> chunk) {
                      if (m_stopped || m_env == nullptr || m_aheadOffset != next)
                          return;
                      // A failed read in advance does not fail the upload. The state goes back to
                      // None, and sendChunk() reads the same place again when its turn comes and
                      // reports the error if that fails too.
                      m_aheadState = chunk ? Ahead::Ready : Ahead::None;
                      if (chunk)
                          m_ahead = std::move(*chunk);
                      if (std::exchange(m_sendWhenAhead, false))
                          sendChunk(); // reads it again itself if it failed
                  });
}

void ResumableUploadTask::postChunk(QByteArray chunk) {
    // A chunk read in advance keeps its size, whatever the size is now.
    const qint64 length = chunk.size();
    // With 100 MiB in chunks of 32 MiB, the chunk at 96 MiB has 4 MiB and 96 + 4 = 100 makes it
    // the last. An empty upload has 0 + 0 == 0, so its single empty chunk finalizes at once.
    const bool last = m_offset + length == m_total;
    QNetworkReply* reply = post(m_session,
                                {{"Content-Type", "application/octet-stream"},
                                 {"X-Goog-Upload-Command", last ? "upload, finalize" : "upload"},
                                 {"X-Goog-Upload-Offset", QByteArray::number(m_offset)}},
                                chunk);
    chunk.clear();
    if (last) {
        // From here on the service may store the object at any moment (even
        // when the connection drops before the progress says all went out).
        m_finalChunk = reply;
        m_finalMaybeStored = true;
    }
    // Read the next chunk while this one is on its way, so the link does
    // not wait for the disk between chunks (two chunks in memory at most).
    if (m_aheadState == Ahead::Ready && m_aheadOffset != m_offset + length) {
        m_aheadState = Ahead::None;
        m_ahead.clear();
    }
    if (m_aheadState == Ahead::None)
        readAhead(m_offset + length);
    // sent counts from the start of this request's body, so the chunk's own start is added. It is
    // copied because m_offset moves on when the chunk is answered.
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
    // Cleared before anything can fail, so that a stop() reached from here does not abort a reply
    // that has already finished.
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
    // A query that succeeds resets neither the outage nor the pause. Otherwise a service that
    // answers queries but keeps refusing chunks with 503 would be retried without end, at the
    // shortest pause.
    if (step != Step::Query) {
        m_resyncing = false;
        // Progress: the next interruption gets the whole time again.
        m_outageSinceMs.reset();
        m_backoff.reset();
    }
    switch (step) {
    case Step::Start: {
        const QUrl session =
            QUrl::fromEncoded(result.header("X-Goog-Upload-URL"), QUrl::StrictMode);
        if (!session.isValid() || session.isEmpty()) {
            fail(Error{ErrorCode::Internal,
                       QStringLiteral("The storage service opened no upload session.")});
            return;
        }
        // The token goes with every request to the session: only to the
        // storage's own origin.
        if (!sameOrigin(session, objectsUrl(m_env->config))) {
            fail(Error{ErrorCode::Internal,
                       QStringLiteral("The storage service named an upload address on another "
                                      "host (%1); nothing was sent there, and \"%2\" was not "
                                      "uploaded.")
                           .arg(session.host().left(100), reference().path())});
            return;
        }
        // Set only after both checks. Until then fail() reaches stop() with an empty session, so
        // no request, and no token, goes to an address that was refused.
        m_session = session;
        if (!m_filePath.isEmpty() && m_env->journal) {
            // Written to the journal before the first chunk goes out, so an upload interrupted
            // from here on can be resumed.
            m_keptEntry.session = m_session;
            m_env->journal->keep(m_keptEntry);
            m_journaled = true;
        }
        break;
    }
    case Step::Upload:
        m_offset += chunkLength;
        // Real progress: a later 401 may be refreshed again.
        m_refreshedAfter401 = false;
        progress(m_offset, false);
        break;
    case Step::Query: {
        bool ok = false;
        const qint64 received = result.header("X-Goog-Upload-Size-Received").toLongLong(&ok);
        // Only an active session has to report a size, and it must lie between 0 and m_total. A
        // final one needs none, as the object is already complete.
        if (!final && (!ok || received < 0 || received > m_total)) {
            fail(Error{ErrorCode::Internal,
                       QStringLiteral("The storage service lost track of the upload.")});
            return;
        }
        // After a 400 to a chunk, equal sizes mean the refusal was not about the offset, so the
        // stored error ends the upload. If the chunk at 32 MiB was refused and the session reports
        // 64 MiB, the upload simply goes on from 64 MiB.
        if (!final && std::exchange(m_resyncing, false) && received == m_offset) {
            fail(*m_refusal); // the session agrees: the refusal stands
            return;
        }
        if (!final) {
            qCInfo(lcHostedUpload).noquote()
                << "resuming" << objectPath() << "at" << received << "of" << m_total;
            m_offset = received;
            m_finalMaybeStored = false;
            progress(m_offset, false);
        }
        break;
    }
    }
    if (final) {
        finalAnswered(result.body);
        return;
    }
    // Only an accepted chunk that reached the end without a final status fails here. When a query
    // finds all bytes received, the upload step runs again: nothing is left to read, and an empty
    // chunk at m_total counts as the last and finalizes the session.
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
    // Applies only while nothing of a kept session has been confirmed in this run; once m_offset
    // has moved, the same status is an ordinary failure. Clearing m_keptObjectPath keeps this
    // branch from running twice and lets objectPath() name the requested object again.
    if (step == Step::Query && !m_keptObjectPath.isEmpty() && m_offset == 0 &&
        (reply.status == 404 || reply.status == 410 || reply.status == 400)) {
        // A kept session the service no longer knows: start over.
        qCInfo(lcHostedUpload).noquote()
            << "the kept session of" << m_keptObjectPath << "is gone; starting over";
        if (m_env->journal)
            m_env->journal->forget(m_session);
        m_session.clear();
        m_journaled = false;
        m_keptObjectPath.clear();
        m_keptEntry.objectPath = reference().path();
        run(Step::Start);
        return;
    }
    if (step == Step::Upload && reply.status == 400 && !m_resyncing) {
        // Perhaps the session holds another size than this side thinks (a
        // chunk sent again after a drop): ask it once before giving up.
        m_resyncing = true;
        // Saved now because the query that follows replaces the reply; answered() fails with this
        // error if the sizes agree.
        m_refusal = storageError(reply, reference().path());
        run(Step::Query);
        return;
    }
    const qint64 now = m_env->clock.nowMs();
    // Only the first failure sets the start, so the outage spans all attempts since the last
    // progress. With the default limit, a first failure at 10,000 ms and another at 910,000 ms
    // make 900,000 ms, and the upload is given up after "15 minutes".
    if (!m_outageSinceMs)
        m_outageSinceMs = now;
    const qint64 outage = now - *m_outageSinceMs;
    // An upload that has not started yet (the app is offline) holds nothing
    // on the service: it waits for the service however long it takes.
    const bool started = step != Step::Start || !m_session.isEmpty();
    if (!isRetryable(reply) || (started && outage >= m_env->options.outageLimitMs)) {
        Error error = storageError(reply, reference().path());
        if (isRetryable(reply))
            error.message += QStringLiteral(" The storage service could not be reached for "
                                            "%1 minutes; the upload was given up.")
                                 .arg(outage / 60000);
        fail(error);
        return;
    }
    const int delay = m_backoff.nextDelayMs();
    qCInfo(lcHostedUpload).noquote()
        << "upload of" << objectPath()
        << "interrupted:" << storageError(reply, reference().path()).toString()
        << "- asking again in" << delay << "ms";
    // An interrupted chunk may have arrived in part or whole, so after the pause the session is
    // asked for its size instead of the chunk being repeated blindly. A start has no session to
    // ask and is sent again.
    const auto again = [this, step] { run(step == Step::Start ? Step::Start : Step::Query); };
    if (m_env->options.pause)
        m_env->options.pause(delay, this, again);
    else
        QTimer::singleShot(delay, this, again);
}

void ResumableUploadTask::finalAnswered(const QByteArray& metadataBody) {
    // Set before the metadata is looked at, so that every failure from here on makes stop() ask
    // for the object's deletion.
    m_objectStored = true;
    if (Result<StoredObject> stored = parseObjectMetadata(metadataBody);
        stored && !stored->downloadTokens.isEmpty()) {
        verify(stored.value());
        return;
    }
    // Stored, but the answer does not say how to read it: ask once.
    qCInfo(lcHostedUpload).noquote()
        << "the final answer for" << objectPath() << "has no usable metadata; asking for it";
    if (!m_env->lookUp) {
        fail(Error{
            ErrorCode::Internal,
            QStringLiteral("The storage service sent no metadata for \"%1\".").arg(objectPath())});
        return;
    }
    // The lookup may answer after the task is destroyed, so the callback holds a guarded pointer,
    // not this. If the task was merely stopped, stop() has already dealt with the object.
    const QPointer<ResumableUploadTask> self(this);
    const Result<StorageReference> stored = StorageReference::parse(objectPath());
    if (!stored) {
        fail(stored.error());
        return;
    }
    m_env->lookUp(stored.value(), [self](Result<StoredObject> fetched) {
        if (!self || self->m_stopped)
            return;
        const QString path = self->objectPath();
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
            self->verify(fetched.value());
        }
    });
}

// Runs twice when part of the file is not hashed yet: the first call starts the hashing and
// returns, the second compares. stored is captured by value because the caller's object is gone by
// then. The callback checks that the hash exists before calling again, which rules out an endless
// loop. A missing checksum counts as a mismatch.
void ResumableUploadTask::verify(const StoredObject& stored) {
    const std::optional<QByteArray> md5 = m_source.md5(m_total);
    if (!md5) {
        // Parts of the file were sent by an earlier run (or not read at
        // all, when the session was already final): hash them first.
        m_source.hashUpTo(m_total, this, [this, stored](bool hashed) {
            if (m_stopped)
                return;
            if (!hashed || !m_source.md5(m_total)) {
                fail(Error{ErrorCode::Unavailable,
                           QStringLiteral("The file \"%1\" could not be read to check its "
                                          "upload, so the upload was removed: %2")
                               .arg(m_filePath, m_source.errorString())});
                return;
            }
            verify(stored);
        });
        return;
    }
    QString problem;
    if (stored.metadata.size != m_total)
        problem = QStringLiteral("it holds %1 of the file's %2 bytes")
                      .arg(stored.metadata.size)
                      .arg(m_total);
    else if (stored.md5Hash.isEmpty())
        problem = QStringLiteral("the storage service gave no checksum to compare");
    else if (stored.md5Hash != *md5)
        problem = QStringLiteral("its checksum (MD5) differs from the file's");
    if (!problem.isEmpty()) {
        fail(Error{ErrorCode::DataLoss,
                   QStringLiteral("The stored copy of \"%1\" does not match the file: %2. It was "
                                  "removed; upload the file again.")
                       .arg(m_filePath.isEmpty() ? reference().path() : m_filePath, problem)});
        return;
    }
    complete(stored);
}

void ResumableUploadTask::complete(const StoredObject& stored) {
    // Without this, destroying the finished task would run stop(true), which finds m_objectStored
    // set and deletes the object just uploaded.
    m_stopped = true;
    if (m_journaled && m_env && m_env->journal)
        m_env->journal->forget(m_session);
    if (m_env && m_env->completed)
        m_env->completed(reference().path(), stored);
    deliver({m_total, m_total, UploadState::Success, std::nullopt});
}

// Delivers the error at once, unlike cancel(). stop() does nothing on a stopped task but deliver()
// would still run, so callers must check m_stopped first and return right after.
void ResumableUploadTask::fail(Error error) {
    qCWarning(lcHostedUpload).noquote()
        << "upload of" << reference().path() << "failed:" << error.toString();
    stop(false);
    deliver({m_reported, m_total, UploadState::Error, std::move(error)});
}

// Drops any value not above the last one reported, so a resume at 32 MiB after 40 MiB was shown
// stays silent until 40 MiB is passed. A snapshot is also held back when it is both small and
// early: with the defaults, 100 KiB more after 50 ms waits, after 120 ms it goes out. Reaching
// m_total skips the throttle.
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
