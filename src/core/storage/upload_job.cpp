/*
 * Carries one file through a put on the storage, the task's snapshots, a request for the download
 * URL and one closing callback. Both endings, onDownloadUrl and fail, set m_finished, and
 * whichever comes second returns without effect. The storage is locked anew at each step that
 * needs it, so a job can find it gone halfway and then ends through fail.
 */
#include "core/storage/upload_job.h"

#include "core/storage/content_type.h"
#include "core/util/upload/file_names.h"

#include <QLoggingCategory>
#include <QTimer>

namespace tc {

Q_LOGGING_CATEGORY(lcUpload, "tunecrate.upload")

UploadJob::UploadJob(std::weak_ptr<ObjectStorage> storage,
                     SelectedFileStruct file,
                     int index,
                     UploadCallbacks callbacks,
                     UploadClock clock,
                     QObject* parent)
    : QObject(parent),
      m_storage(std::move(storage)),
      m_file(std::move(file)),
      m_index(index),
      m_callbacks(std::move(callbacks)),
      m_clock(std::move(clock)) {}

UploadJob::~UploadJob() = default;

UploadJob* uploadSelectedFileWithProgress(std::weak_ptr<ObjectStorage> storage,
                                          const SelectedFileStruct& file,
                                          int index,
                                          UploadCallbacks callbacks,
                                          UploadClock clock,
                                          QObject* parent) {
    auto* job = new UploadJob(
        std::move(storage), file, index, std::move(callbacks), std::move(clock), parent);
    job->start();
    return job;
}

void UploadJob::start() {
    // Every action runs from the event loop, never inside the starting call.
    QTimer::singleShot(0, this, [this] { reportStart(); });
    // The lock lasts for this call only. It keeps the storage alive while the reference is made
    // and the put is started, without making the job an owner.
    const std::shared_ptr<ObjectStorage> storage = m_storage.lock();
    Result<StorageReference> reference = storage ? storage->reference(m_file.storagePath())
                                                 : Result<StorageReference>(closedError());
    if (!reference) {
        // Queued like the start report, so a refused path does not call onError before the caller
        // has its job pointer. The error is copied because the reference is local, and with the
        // job as context a deleted job drops the call.
        QTimer::singleShot(0, this, [this, error = reference.error()] {
            fail(error);
            logDone();
        });
        return;
    }
    SettableMetadata metadata;
    metadata.contentType = contentTypeForPath(reference->path());
    if (m_file.hasBytes()) {
        m_task = storage->putData(*reference, m_file.bytes(), metadata);
    } else {
        m_task = storage->putFile(*reference, localFilePathFromPath(m_file.filePath()), metadata);
    }
    connect(m_task.get(), &UploadTask::snapshotChanged, this, &UploadJob::onSnapshot);
    connect(m_task.get(), &UploadTask::ended, this, &UploadJob::logDone);
}

void UploadJob::cancel() {
    if (m_task) {
        m_task->cancel();
    }
}

// Reached from the queued call in start() and from each snapshot, whichever runs first. The flag
// is set before the callback, so 0.0 is reported once, and not after the job has finished.
void UploadJob::reportStart() {
    if (m_startReported || m_finished) {
        return;
    }
    m_startReported = true;
    if (m_callbacks.onProgress) {
        m_callbacks.onProgress(0.0, m_index);
    }
}

void UploadJob::onSnapshot(const UploadSnapshot& snapshot) {
    if (m_finished) {
        return;
    }
    {
        // The callback may delete the job. The QPointer is then null, and returning at once avoids
        // reading members of a destroyed object.
        const QPointer<UploadJob> alive(this);
        reportStart(); // progress 0.0 always comes first
        if (!alive) {
            return;
        }
    }
    // A total of 0 means the size is unknown, so no fraction is reported. Otherwise 512 of 2048
    // bytes gives 0.25; without the casts, integer division would give 0 until the end.
    if (snapshot.totalBytes > 0 && m_callbacks.onProgress) {
        const QPointer<UploadJob> alive(this);
        m_callbacks.onProgress(static_cast<double>(snapshot.bytesTransferred) /
                                   static_cast<double>(snapshot.totalBytes),
                               m_index);
        if (!alive) {
            return;
        }
    }
    switch (snapshot.state) {
    case UploadState::Running:
        break;
    case UploadState::Success: {
        const std::shared_ptr<ObjectStorage> storage = m_storage.lock();
        if (!storage) {
            fail(closedError());
            break;
        }
        const qint64 total = snapshot.totalBytes;
        storage->downloadUrl(m_task->reference(), this, [this, total](Result<QUrl> url) {
            onDownloadUrl(url, total);
        });
        break;
    }
    case UploadState::Error:
        // The snapshot's error is optional, so the fallback ensures that onError has an Error to
        // report.
        fail(snapshot.error.value_or(
            Error{ErrorCode::Unknown, QStringLiteral("The upload failed for an unknown reason.")}));
        break;
    }
}

void UploadJob::onDownloadUrl(const Result<QUrl>& url, qint64 totalBytes) {
    if (m_finished) {
        return;
    }
    if (!url) {
        fail(url.error());
        return;
    }
    m_finished = true;
    UploadedFileStruct::Fields fields;
    fields.storagePath = m_file.storagePath();
    fields.filePath = localFilePathFromPath(m_file.filePath());
    fields.uploadProgress = 1.0;
    fields.storageDownloadUrl = url->toString(QUrl::FullyEncoded);
    fields.sizeInBytes = totalBytes;
    fields.uploadFinishedAt = m_clock ? m_clock() : Timestamp::now();
    deleteLater();
    if (m_callbacks.onComplete) {
        m_callbacks.onComplete(UploadedFileStruct(std::move(fields)), m_index);
    }
}

void UploadJob::fail(const Error& error) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    qCWarning(lcUpload).noquote() << "upload of" << m_file.filePath() << "to"
                                  << m_file.storagePath() << "failed:" << error.toString();
    // Deferred, because fail can run inside a signal of m_task, which the job owns: deleting now
    // would destroy the task while it is emitting. It is requested before onError, since that
    // callback may delete the job and no member may be touched afterwards.
    deleteLater();
    if (m_callbacks.onError) {
        m_callbacks.onError(error, m_index);
    }
}

Error UploadJob::closedError() const {
    return Error{ErrorCode::Cancelled,
                 QStringLiteral("The upload of \"%1\" was cancelled: the storage was closed.")
                     .arg(m_file.filePath())};
}

// Marks the end of the stream, not success: a failed upload logs its warning in fail first.
void UploadJob::logDone() {
    qCInfo(lcUpload).noquote() << QStringLiteral("upload.done ") + m_file.filePath();
}

} // namespace tc
