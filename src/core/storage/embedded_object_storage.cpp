/*
 * Runs each put as a job on a thread pool and answers the other calls on the calling thread, with
 * every outcome delivered through a queued Qt event. A put is judged first, then its writer tries
 * to link an equal stored object and otherwise copies the bytes; the metadata row follows, and
 * then the final snapshot. Task and worker share only a channel, so either may finish first. The
 * object's file decides whether an object exists, and the table only adds detail, so a failed
 * table call is logged and does not fail the operation.
 */
#include "core/storage/embedded_object_storage.h"

#include "core/storage/atomic_object_writer.h"
#include "core/storage/content_type.h"
#include "core/storage/equal_object_link.h"
#include "core/storage/object_metadata_table.h"
#include "core/storage/storage_access.h"
#include "core/storage/storage_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace tc {

Q_LOGGING_CATEGORY(lcEmbeddedStorage, "tunecrate.storage")

namespace {

// Declared ahead because the channel points to the task while the task owns a share of the
// channel; post() is defined below, once the task's class is complete.
class EmbeddedUploadTask;

// What a put's worker shares with its task. The worker posts snapshots to the
// task while the task exists; the task's destructor detaches it (under the
// mutex, so a post never races with the destruction) and cancels the put.
// Events already posted to a task are discarded by Qt when it is destroyed.
struct UploadChannel {
    // Atomic because the task's thread sets it while the worker polls it without taking the mutex,
    // which guards only the task pointer.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    EmbeddedUploadTask* task = nullptr;

    void post(const UploadSnapshot& snapshot);
};

class EmbeddedUploadTask final : public UploadTask {
public:
    EmbeddedUploadTask(StorageReference reference, std::shared_ptr<UploadChannel> channel)
        : UploadTask(std::move(reference)),
          m_channel(std::move(channel)) {
        // Set without the lock: start() hands the channel to a worker only after this constructor
        // has returned.
        m_channel->task = this;
    }
    ~EmbeddedUploadTask() override {
        {
            // The lock ends before the flag is set. A worker inside post() holds the same mutex,
            // so this waits until its event is queued; later posts find a null task and do
            // nothing. The pointer is cleared here, before the base class is destroyed, so a
            // worker never posts to a half-destroyed receiver.
            const std::lock_guard lock(m_channel->mutex);
            m_channel->task = nullptr;
        }
        m_channel->cancelled = true;
    }
    EmbeddedUploadTask(const EmbeddedUploadTask&) = delete;
    EmbeddedUploadTask& operator=(const EmbeddedUploadTask&) = delete;

    // Only asks: the worker notices at its next isCancelled call, so a put that is already past
    // its last check still ends in Success.
    void cancel() override { m_channel->cancelled = true; }
    void deliverFromWorker(const UploadSnapshot& snapshot) { deliver(snapshot); }

private:
    std::shared_ptr<UploadChannel> m_channel;
};

// Called from workers, and from start() for a refused put. The snapshot is copied into the event
// because the worker moves on at once, and the queued call runs deliver() on the task's own
// thread.
void UploadChannel::post(const UploadSnapshot& snapshot) {
    const std::lock_guard lock(mutex);
    if (task == nullptr) {
        return;
    }
    EmbeddedUploadTask* receiver = task;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, snapshot] { receiver->deliverFromWorker(snapshot); },
        Qt::QueuedConnection);
}

// Queues the answer even when it is known at once, so a callback never runs inside the call that
// asked for it, and it is dropped if the context is destroyed first. Callers that pass a bare
// Error must name T, since it cannot be deduced from an Error.
template <typename T>
void deliverLater(QObject* context, std::function<void(Result<T>)> callback, Result<T> result) {
    QMetaObject::invokeMethod(
        context,
        [callback = std::move(callback), result = std::move(result)] { callback(result); },
        Qt::QueuedConnection);
}

Error noObjectError(const StorageReference& reference) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("There is no object at \"%1\".").arg(reference.path())};
}

} // namespace

// Holds what the calling thread and the workers share. Jobs keep a plain pointer to it, so it must
// outlive all of them; the storage's destructor sees to that by waiting for the pool.
class EmbeddedObjectStorage::Impl {
public:
    using Writer = std::function<Result<qint64>(const storage_detail::WriteControl&)>;

    Impl(QString rootFolder,
         UidProvider uidProvider,
         Options opts,
         std::unique_ptr<storage_detail::ObjectMetadataTable> t)
        : root(std::move(rootFolder)),
          currentUid(std::move(uidProvider)),
          options(std::move(opts)),
          table(std::move(t)) {
        // A setting of 0 or below still gives one worker.
        pool.setMaxThreadCount(std::max(1, options.maxParallelUploads));
    }

    // Asks for the uid anew on each call, so signing in or out takes effect with the next request.
    Status check(const StorageReference& reference, storage_access::Access access) const {
        return storage_access::check(currentUid(), reference, access);
    }

    // size: what the put will store, as far as it is known now (a file is
    // measured again as it is copied).
    std::unique_ptr<UploadTask> start(const StorageReference& reference,
                                      Writer writer,
                                      SettableMetadata metadata,
                                      qint64 size) {
        auto channel = std::make_shared<UploadChannel>();
        auto task = std::make_unique<EmbeddedUploadTask>(reference, channel);
        // The only access check a put gets. It runs on the calling thread before anything is
        // queued, so a put that passed keeps going if the user signs out while it waits for a
        // worker.
        if (Status allowed = storage_access::checkUpload(
                currentUid(), reference, {size, metadata.contentType, options.maxUploadBytes});
            !allowed) {
            // The error is queued rather than delivered now, which gives the caller time to take
            // the returned task and listen to it.
            channel->post({0, 0, UploadState::Error, allowed.error()});
            return task;
        }
        // The job owns a share of the channel, so the channel survives a task that is destroyed
        // early. The reference, writer and metadata are held by value because the caller's own may
        // be gone when the job starts.
        pool.start(
            [this, channel, reference, writer = std::move(writer), metadata = std::move(metadata)] {
                run(*channel, reference, writer, metadata);
            });
        return task;
    }

    // Runs one put from start to end on a worker. The control's lambdas refer to locals of this
    // call, which holds because the writer is called, and returns, within it.
    void run(UploadChannel& channel,
             const StorageReference& reference,
             const Writer& writer,
             const SettableMetadata& metadata) {
        storage_detail::WriteControl control;
        control.chunkSize = options.chunkSize;
        // Either flag stops the put: the first belongs to this task, the second ends all puts when
        // the storage closes.
        control.isCancelled = [this, &channel] { return channel.cancelled || closing; };
        QElapsedTimer sinceLast;
        qint64 lastPosted = -1;
        qint64 written = 0;
        qint64 total = 0;
        control.progress = [&](qint64 bytes, qint64 size) {
            written = bytes;
            total = size;
            // The first report always passes, because lastPosted is still -1, and the elapsed time
            // is then not read. With 64 KiB chunks and the default options, reports at 0 and 256
            // KiB are posted and those at 64, 128 and 192 KiB are skipped, unless 100 ms have gone
            // by.
            if (lastPosted < 0 || bytes - lastPosted >= options.progressBytes ||
                sinceLast.elapsed() >= options.progressIntervalMs) {
                lastPosted = bytes;
                sinceLast.restart();
                channel.post({bytes, size, UploadState::Running, std::nullopt});
            }
        };
        control.afterChunk = [this, &reference](qint64 bytes) -> Status {
            // A file that grew past the limit while it was copied stops here.
            if (bytes > options.maxUploadBytes) {
                return Error{ErrorCode::PermissionDenied,
                             QStringLiteral("\"%1\" grew past the upload limit of %2 bytes while "
                                            "it was stored.")
                                 .arg(reference.path(),
                                      QLocale(QLocale::English).toString(options.maxUploadBytes))};
            }
            return options.afterChunk ? options.afterChunk(reference.path(), bytes)
                                      : Status(Done{});
        };
        const Result<qint64> result = writer(control);
        if (!result) {
            qCWarning(lcEmbeddedStorage).noquote()
                << "put" << reference.path() << "failed:" << result.error().toString();
            // Carries the last progress reported by the writer, even if it was held back above, or
            // 0 of 0 when the put failed before any report.
            channel.post({written, total, UploadState::Error, result.error()});
            return;
        }
        // One moment serves as both the created and the updated time. The size is what the writer
        // says it stored, not the size measured when the put was requested.
        const Timestamp now = Timestamp::now();
        if (Status recorded =
                table->put({reference.path(), metadata.contentType, *result, now, now});
            !recorded) {
            // The object is in place; readers fall back to the file.
            qCWarning(lcEmbeddedStorage).noquote() << recorded.error().toString();
        }
        // Posted after the row is written, so a listener that asks for the metadata on Success can
        // already find it.
        channel.post({*result, *result, UploadState::Success, std::nullopt});
    }

    QString localPath(const StorageReference& reference) const {
        // With the root "/data/storage", the object "users/u1/uploads/a.mp3" is
        // "/data/storage/users/u1/uploads/a.mp3".
        return root + QLatin1Char('/') + reference.path();
    }

    const QString root;
    const UidProvider currentUid;
    const Options options;
    std::unique_ptr<storage_detail::ObjectMetadataTable> table;
    QThreadPool pool;
    std::atomic<bool> closing{false};
};

Result<std::unique_ptr<EmbeddedObjectStorage>>
EmbeddedObjectStorage::open(const QString& root, UidProvider currentUid, Options options) {
    // Made absolute once, so a later change of the working directory does not move the storage.
    // Cleaning turns "/data/./storage/" into "/data/storage", ready for the "/" that localPath()
    // adds.
    const QString absolute = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (Status made = storage_detail::makePrivateFolder(absolute); !made) {
        return made.error();
    }
    // Runs before the storage exists, so no put of this instance can have a partial file in the
    // folder yet.
    const storage_detail::FolderTidy tidy =
        storage_detail::tidyStorageFolder(absolute, options.stalePartialFileAgeSeconds);
    if (tidy.removedPartialFiles > 0) {
        qCInfo(lcEmbeddedStorage) << "removed" << tidy.removedPartialFiles
                                  << "partial files of interrupted uploads";
    }
    if (tidy.tightened > 0) {
        qCInfo(lcEmbeddedStorage) << "made" << tidy.tightened
                                  << "files and folders readable by this account only";
    }
    const QString metadataPath = absolute + QStringLiteral("/.metadata.db");
    // SQLite gives the -wal and -shm files the database's own mode.
    if (Status made = storage_detail::makePrivateFile(metadataPath); !made) {
        return made.error();
    }
    auto table = storage_detail::ObjectMetadataTable::open(metadataPath);
    if (!table) {
        return table.error();
    }
    // Uses new because the constructor is private and std::make_unique could not call it.
    return std::unique_ptr<EmbeddedObjectStorage>(new EmbeddedObjectStorage(std::make_unique<Impl>(
        absolute, std::move(currentUid), std::move(options), std::move(table).value())));
}

EmbeddedObjectStorage::EmbeddedObjectStorage(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

EmbeddedObjectStorage::~EmbeddedObjectStorage() {
    // The order matters: with the flag set first, running and waiting jobs give up at their next
    // check, while waiting first would sit through every remaining copy. The jobs use the Impl, so
    // it must not go before they are done.
    m_impl->closing = true;
    m_impl->pool.waitForDone();
}

const QString& EmbeddedObjectStorage::root() const {
    return m_impl->root;
}

QString EmbeddedObjectStorage::localPath(const StorageReference& reference) const {
    return m_impl->localPath(reference);
}

std::unique_ptr<UploadTask> EmbeddedObjectStorage::putFile(const StorageReference& reference,
                                                           const QString& localFilePath,
                                                           const SettableMetadata& metadata) {
    const QString root = m_impl->root;
    // Measured now for the limit (a missing file is 0 and fails when read).
    const qint64 size = QFileInfo(localFilePath).size();
    storage_detail::ObjectMetadataTable* table = m_impl->table.get();
    return m_impl->start(
        reference,
        [localFilePath, root, table, path = reference.path()](
            const storage_detail::WriteControl& c) {
            // A filled result ends the put whether it is a success or a failure, so a cancelled
            // comparison does not go on to copy. Only an empty one leads to the write below.
            if (auto linked =
                    storage_detail::linkEqualObjectForFile(*table, root, path, localFilePath, c)) {
                return *linked;
            }
            return storage_detail::writeFileAtomically(localFilePath, root, path, c);
        },
        metadata,
        size);
}

std::unique_ptr<UploadTask> EmbeddedObjectStorage::putData(const StorageReference& reference,
                                                           const QByteArray& data,
                                                           const SettableMetadata& metadata) {
    const QString root = m_impl->root;
    storage_detail::ObjectMetadataTable* table = m_impl->table.get();
    return m_impl->start(
        reference,
        [data, root, table, path = reference.path()](const storage_detail::WriteControl& c) {
            if (auto linked =
                    storage_detail::linkEqualObjectForBytes(*table, root, path, data, c)) {
                return *linked;
            }
            return storage_detail::writeBytesAtomically(data, root, path, c);
        },
        metadata,
        data.size());
}

void EmbeddedObjectStorage::downloadUrl(const StorageReference& reference,
                                        QObject* context,
                                        Callback<QUrl> callback) {
    // Access comes before the look at the disk, so a refused caller gets the same answer whether
    // or not the object exists.
    if (Status allowed = m_impl->check(reference, storage_access::Access::Read); !allowed) {
        deliverLater<QUrl>(context, std::move(callback), allowed.error());
        return;
    }
    const QString local = m_impl->localPath(reference);
    // Only a file counts as an object: a path that names a folder, such as "users/u1/uploads", is
    // not found.
    Result<QUrl> result = QFileInfo(local).isFile() ? Result<QUrl>(QUrl::fromLocalFile(local))
                                                    : Result<QUrl>(noObjectError(reference));
    deliverLater(context, std::move(callback), std::move(result));
}

void EmbeddedObjectStorage::deleteObject(const StorageReference& reference,
                                         QObject* context,
                                         std::function<void(Status)> callback) {
    // Moves the callback out of the parameter, so it may be called only once; each branch below
    // returns right after it. The queued event needs its own copy because the parameter is gone by
    // the time it runs.
    const auto deliver = [context, &callback](Status status) {
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), status = std::move(status)] { callback(status); },
            Qt::QueuedConnection);
    };
    // Deleting is reading's right: a user removes only under their own folder.
    if (Status allowed = m_impl->check(reference, storage_access::Access::Read); !allowed) {
        deliver(allowed);
        return;
    }
    const QString local = m_impl->localPath(reference);
    if (!QFileInfo(local).isFile()) {
        deliver(noObjectError(reference));
        return;
    }
    // Only this name goes: another object sharing the bytes keeps them.
    if (::unlink(QFile::encodeName(local).constData()) != 0) {
        deliver(storage_detail::systemError(
            errno, QStringLiteral("Could not delete \"%1\"").arg(reference.path())));
        return;
    }
    // The file goes first. Should the row then stay behind, getMetadata() still answers not-found,
    // and the search for equal objects skips it when its file does not open.
    if (Status forgotten = m_impl->table->remove(reference.path()); !forgotten) {
        qCWarning(lcEmbeddedStorage).noquote() << forgotten.error().toString();
    }
    deliver(Done{});
}

void EmbeddedObjectStorage::getMetadata(const StorageReference& reference,
                                        QObject* context,
                                        Callback<ObjectMetadata> callback) {
    if (Status allowed = m_impl->check(reference, storage_access::Access::Read); !allowed) {
        deliverLater<ObjectMetadata>(context, std::move(callback), allowed.error());
        return;
    }
    const QFileInfo file(m_impl->localPath(reference));
    if (!file.isFile()) {
        deliverLater<ObjectMetadata>(context, std::move(callback), noObjectError(reference));
        return;
    }
    Result<std::optional<ObjectMetadata>> row = m_impl->table->find(reference.path());
    // Two layers: the query worked, and it found a row. A failed query is logged below, and both
    // it and a missing row end in the values taken from the file.
    if (row && *row) {
        deliverLater<ObjectMetadata>(context, std::move(callback), **row);
        return;
    }
    if (!row) {
        qCWarning(lcEmbeddedStorage).noquote() << row.error().toString();
    }
    ObjectMetadata fallback;
    fallback.path = reference.path();
    fallback.contentType = contentTypeForPath(reference.path());
    fallback.size = file.size();
    // The modification time stands in for both times. Names that are hard links to one file share
    // that time.
    fallback.timeCreated = Timestamp::fromDateTime(file.lastModified());
    fallback.updated = fallback.timeCreated;
    deliverLater<ObjectMetadata>(context, std::move(callback), fallback);
}

} // namespace tc
