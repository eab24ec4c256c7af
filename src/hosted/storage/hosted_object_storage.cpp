/*
 * Stores and looks up objects in the hosted bucket. Puts build a ResumableUploadTask around the
 * shared m_environment, which gives tasks their chunk size, the reader threads, the journal and a
 * way to report a finished object; the caller owns the task while m_tasks watches it weakly.
 * Reports land in m_completed, where downloadUrl looks before asking the service. Requests for
 * metadata run through fetch, and their results are queued to the caller's context.
 */
#include "hosted/storage/hosted_object_storage.h"

#include "hosted/net/http_call.h"
#include "hosted/storage/upload_cleanup.h"

#include <algorithm>

namespace tc::hosted {

namespace {

// The protocol takes chunks in whole units of this size (all but the last).
constexpr qint64 kChunkUnit = qint64{256} << 10;

// Runs the callback from the context's event loop, so it is not called from inside the public
// method that asked. The context must be alive at this point, hence the guards where a request
// came in between.
template <typename T>
void answer(QObject* context, std::function<void(Result<T>)> callback, Result<T> result) {
    QMetaObject::invokeMethod(
        context,
        [callback = std::move(callback), result = std::move(result)] { callback(result); },
        Qt::QueuedConnection);
}

} // namespace

// m_network takes its value from m_ownNetwork, so m_ownNetwork has to stay declared before it.
HostedObjectStorage::HostedObjectStorage(HostedConfig config,
                                         TokenSource& tokens,
                                         QNetworkAccessManager* network,
                                         HostedStorageOptions options)
    : m_config(std::move(config)),
      m_tokens(tokens),
      m_options(options),
      m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_network(network ? network : m_ownNetwork.get()) {
    // Rounds down to whole units, with one unit as the least: 1,000,000 bytes become 786,432 (3
    // units) and 100,000 become 262,144. The clamp below relies on this minimum, since std::clamp
    // needs an upper bound that is not under the lower.
    m_options.chunkSize = std::max(kChunkUnit, m_options.chunkSize / kChunkUnit * kChunkUnit);
    // Two readers: one upload's chunk never waits behind another's.
    m_readers.setMaxThreadCount(2);
    if (!m_options.sessionJournalPath.isEmpty())
        m_journal = std::make_unique<UploadSessionJournal>(m_options.sessionJournalPath,
                                                           objectsUrl(m_config));
    // Built last, because it takes the rounded options, the network, the readers and the journal.
    // Its lambdas capture this, so they must not be called once the storage is gone.
    m_environment.reset(new UploadEnvironment{
        m_config,
        m_tokens,
        *m_network,
        m_options,
        [this] {
            // Tasks the caller has destroyed leave null pointers and take no share. A task under
            // construction is not counted yet, since track appends it afterwards.
            const auto running = std::count_if(
                m_tasks.cbegin(), m_tasks.cend(), [](const QPointer<ResumableUploadTask>& t) {
                    return !t.isNull() && !t->isEnded();
                });
            // A budget of 3,145,728 bytes and four running uploads give 393,216, rounded down to
            // one unit of 262,144. The max keeps the divisor from being 0 when nothing runs.
            const qint64 share = m_options.chunkBudget / (2 * std::max<qint64>(1, running));
            return std::clamp(share / kChunkUnit * kChunkUnit, kChunkUnit, m_options.chunkSize);
        },
        [this](const QString& requested, const StoredObject& stored) {
            // (A resumed session stores under its own path: the download URL
            // asked for by the requested one is that object's.)
            m_completed.insert(requested, stored);
            m_completed.insert(stored.metadata.path, stored);
        },
        [this](const StorageReference& reference, std::function<void(Result<StoredObject>)> done) {
            // Starts with the token at hand; fetch asks for a new one itself after a 401.
            fetch(reference, false, std::move(done));
        },
        m_readers,
        m_journal.get(),
        m_options.clock ? *m_options.clock : m_steadyClock});
}

HostedObjectStorage::~HostedObjectStorage() {
    // The tasks belong to the callers and may outlive the storage, yet were given a pointer to
    // m_environment. Detaching comes before the cleanup wait because it can leave requests for
    // that wait to finish.
    for (const QPointer<ResumableUploadTask>& task : std::as_const(m_tasks)) {
        if (task)
            task->detach();
    }
    // What the detached uploads left to do on the service (drop a session,
    // delete an object) would die with the network manager at quit: it is
    // given a moment to finish.
    finishUploadCleanups(*m_network, m_options.cleanupAtEndMs);
}

std::unique_ptr<UploadTask> HostedObjectStorage::track(std::unique_ptr<ResumableUploadTask> task) {
    // Ended and destroyed tasks are dropped at each new put, which keeps the list from growing
    // with every upload.
    m_tasks.removeIf(
        [](const QPointer<ResumableUploadTask>& t) { return t.isNull() || t->isEnded(); });
    m_tasks.append(task.get());
    return task;
}

std::unique_ptr<UploadTask> HostedObjectStorage::putFile(const StorageReference& reference,
                                                         const QString& localFilePath,
                                                         const SettableMetadata& metadata) {
    // An empty path would read as "upload the data"; no file has that name.
    const QString path = localFilePath.isEmpty() ? QStringLiteral("/nonexistent/") : localFilePath;
    return track(std::make_unique<ResumableUploadTask>(
        reference, path, QByteArray(), metadata, m_environment.get()));
}

std::unique_ptr<UploadTask> HostedObjectStorage::putData(const StorageReference& reference,
                                                         const QByteArray& data,
                                                         const SettableMetadata& metadata) {
    // The empty path makes the task take its bytes from data.
    return track(std::make_unique<ResumableUploadTask>(
        reference, QString(), data, metadata, m_environment.get()));
}

void HostedObjectStorage::fetch(const StorageReference& reference,
                                bool refreshed,
                                std::function<void(Result<StoredObject>)> done) {
    // m_self as context ties both callbacks to the storage's life, which the captured this depends
    // on.
    m_tokens.token(refreshed, &m_self, [this, reference, refreshed, done](Result<QString> token) {
        if (!token) {
            Error error = token.error();
            // Having nobody signed in is reported as a refused access; other token failures keep
            // their code.
            if (error.code == ErrorCode::Unauthenticated)
                error.code = ErrorCode::PermissionDenied;
            done(error);
            return;
        }
        sendHttp(*m_network,
                 storageRequest(objectUrl(m_config, reference.path()), token.value()),
                 "GET",
                 {},
                 HttpOptions{m_options.stallTimeoutMs},
                 &m_self,
                 [this, reference, refreshed, done](const HttpReply& reply) {
                     // refreshed doubles as the retry mark: the second pass enters with true, so a
                     // second 401 goes on to storageError.
                     if (reply.status == 401 && !refreshed) {
                         fetch(reference, true, done);
                         return;
                     }
                     if (!reply.success()) {
                         done(storageError(reply, reference.path()));
                         return;
                     }
                     done(parseObjectMetadata(reply.body));
                 });
    });
}

void HostedObjectStorage::downloadUrl(const StorageReference& reference,
                                      QObject* context,
                                      Callback<QUrl> callback) {
    // Known from a put of this storage, so no request is made; the answer is still queued rather
    // than given at once.
    if (const auto known = m_completed.constFind(reference.path()); known != m_completed.cend()) {
        answer(context, std::move(callback), downloadUrlFor(m_config, *known));
        return;
    }
    QPointer<QObject> guard(context);
    fetch(reference,
          false,
          [this, guard, callback = std::move(callback)](Result<StoredObject> stored) {
              // The context may have been destroyed during the request, and answer needs a live
              // one.
              if (guard)
                  answer<QUrl>(guard,
                               callback,
                               stored ? downloadUrlFor(m_config, stored.value())
                                      : Result<QUrl>(stored.error()));
          });
}

void HostedObjectStorage::getMetadata(const StorageReference& reference,
                                      QObject* context,
                                      Callback<ObjectMetadata> callback) {
    QPointer<QObject> guard(context);
    // m_completed is not consulted here, so the metadata comes from the service even right after a
    // put.
    fetch(reference, false, [guard, callback = std::move(callback)](Result<StoredObject> stored) {
        if (guard)
            answer<ObjectMetadata>(guard,
                                   callback,
                                   stored ? Result<ObjectMetadata>(stored->metadata)
                                          : Result<ObjectMetadata>(stored.error()));
    });
}

} // namespace tc::hosted
