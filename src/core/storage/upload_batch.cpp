#include "core/storage/upload_batch.h"

#include "core/storage/completion_sequencer.h"
#include "core/storage/upload_job.h"
#include "core/util/upload/file_names.h"

#include <QFileInfo>
#include <QPointer>

namespace tc {

UploadBatch::UploadBatch(std::weak_ptr<ObjectStorage> storage,
                         FilePicker& picker,
                         UploadCompletionHandler completionHandler,
                         QObject* parent)
    : QObject(parent),
      m_storage(std::move(storage)),
      m_picker(&picker),
      m_completionHandler(std::move(completionHandler)),
      m_sequencer(std::make_shared<storage_detail::CompletionSequencer>()) {}

UploadBatch::~UploadBatch() = default;

QStringList UploadBatch::allowedExtensions() {
    return {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")};
}

std::optional<Error> UploadBatch::errorAt(int index) const {
    if (index < 0 || index >= m_errors.size()) {
        return std::nullopt;
    }
    return m_errors.at(index);
}

std::optional<QString> UploadBatch::cannotPlayAt(int index) const {
    if (index < 0 || index >= m_cannotPlay.size()) {
        return std::nullopt;
    }
    return m_cannotPlay.at(index);
}

bool UploadBatch::updateUploadedFilesAtIndex(
    int index, const std::function<UploadedFileStruct(const UploadedFileStruct&)>& change) {
    if (index < 0 || index >= m_uploadedFiles.size()) {
        return false;
    }
    m_uploadedFiles[index] = change(m_uploadedFiles.at(index));
    return true;
}

Timestamp UploadBatch::now() const {
    return m_clock ? m_clock() : Timestamp::now();
}

void UploadBatch::selectAndUpload(const UploadOrigin& origin) {
    selectFilesWithAllowedExtensions(
        *m_picker,
        allowedExtensions(),
        origin.owner.uid(),
        this,
        [this, origin](std::optional<QList<SelectedFileStruct>> files) {
            m_selectedFiles = std::move(files);
            if (!m_selectedFiles || m_selectedFiles->isEmpty()) {
                emit changed();
                emit nothingSelected();
                return;
            }
            uploadSelectedFiles(*m_selectedFiles, origin);
        },
        m_clock);
}

void UploadBatch::uploadSelectedFiles(const QList<SelectedFileStruct>& files,
                                      const UploadOrigin& origin) {
    if (files.isEmpty()) {
        return;
    }
    m_batchFileIndex = 0;
    m_filesToUploadCount += static_cast<int>(files.size());
    const bool wasUploading = m_isUploading;
    m_isUploading = true;
    if (!wasUploading) {
        emit isUploadingChanged(true);
    }

    const QPointer<UploadBatch> self(this);
    const quint64 generation = m_generation;
    const Timestamp selectedAt = now();
    for (const SelectedFileStruct& file : files) {
        UploadedFileStruct record;
        record.setFilePath(file.filePath());
        record.setUploadStartedAt(now());
        m_uploadedFiles.append(record);
        m_errors.append(std::nullopt);
        m_cannotPlay.append(std::nullopt);
        m_jobs.append(nullptr);

        UploadOrigin fileOrigin = origin;
        fileOrigin.selectedAt = selectedAt;
        fileOrigin.position = m_batchFileIndex;
        // The file's turn for the completion handler, taken in pick order.
        // A job that goes without reporting gives it up with its callbacks.
        const auto turn = m_sequencer->reserve();

        UploadCallbacks callbacks;
        callbacks.onProgress = [self, generation](double progress, int index) {
            if (self) {
                self->onProgress(generation, index, progress);
            }
        };
        callbacks.onError = [self, generation, turn](const Error& error, int index) {
            turn->skip();
            if (self) {
                self->onFailed(generation, index, error);
            }
        };
        // The handler runs whether or not the batch still exists; it works
        // for the origin captured here, whatever is selected by then.
        callbacks.onComplete =
            [self, generation, origin = fileOrigin, turn, handler = m_completionHandler](
                const UploadedFileStruct& r, int index) {
                if (self) {
                    self->onComplete(generation, index, r);
                }
                if (!handler) {
                    turn->skip();
                    return;
                }
                turn->run(
                    [self, generation, origin, handler, r, index](std::function<void()> next) {
                        handler(r, origin, [self, generation, index, next](Status status) {
                            if (!status && self) {
                                self->onHandlerFailed(generation, index, status.error());
                            }
                            next();
                        });
                    });
            };
        m_jobs[m_nextUploadIndex] = uploadSelectedFileWithProgress(
            m_storage, file, m_nextUploadIndex, std::move(callbacks), m_clock);
        ++m_batchFileIndex;
        ++m_nextUploadIndex;
    }
    emit changed();
}

void UploadBatch::onProgress(quint64 generation, int index, double progress) {
    if (generation != m_generation ||
        !updateUploadedFilesAtIndex(index, [progress](const UploadedFileStruct& record) {
            UploadedFileStruct updated = record;
            updated.setUploadProgress(progress);
            return updated;
        })) {
        return;
    }
    emit uploadedFileChanged(index);
    emit changed();
}

void UploadBatch::onComplete(quint64 generation, int index, const UploadedFileStruct& r) {
    if (generation != m_generation) {
        return;
    }
    updateUploadedFilesAtIndex(index, [&r](const UploadedFileStruct& record) {
        UploadedFileStruct updated = record;
        updated.setStoragePath(r.storagePath());
        updated.setSizeInBytes(r.sizeInBytes());
        updated.setStorageDownloadUrl(r.fields().storageDownloadUrl);
        updated.setUploadFinishedAt(r.uploadFinishedAt());
        updated.setIsUploadFinished(true);
        return updated;
    });
    m_stopReasons.remove(index); // it completed before its cancel took effect
    if (m_check && index >= 0 && index < m_uploadedFiles.size()) {
        const QPointer<UploadBatch> self(this);
        m_check(m_uploadedFiles.at(index),
                this,
                [self, generation, index](const std::optional<QString>& reason) {
                    if (self) {
                        self->onChecked(generation, index, reason);
                    }
                });
        emit uploadedFileChanged(index);
        emit changed();
        return;
    }
    ++m_uploadedFilesCount;
    emit uploadedFileChanged(index);
    endBatchIfDone();
    emit changed();
}

void UploadBatch::onChecked(quint64 generation, int index, const std::optional<QString>& reason) {
    if (generation != m_generation || index < 0 || index >= m_cannotPlay.size()) {
        return;
    }
    m_cannotPlay[index] = reason;
    if (reason) {
        ++m_unplayableFilesCount;
    }
    ++m_uploadedFilesCount;
    emit uploadedFileChanged(index);
    endBatchIfDone();
    emit changed();
}

void UploadBatch::onFailed(quint64 generation, int index, const Error& error) {
    if (generation != m_generation || index < 0 || index >= m_errors.size()) {
        return;
    }
    // A cancel the batch asked for shows why it was asked.
    const std::optional<Error> stopped =
        m_stopReasons.contains(index) ? std::optional(m_stopReasons.take(index)) : std::nullopt;
    const Error shown = stopped && error.code == ErrorCode::Cancelled ? *stopped : error;
    m_errors[index] = shown;
    ++m_failedFilesCount;
    emit uploadedFileChanged(index);
    emit fileFailed(index, shown);
    if (!stopped && refusesEveryUpload(index, error)) {
        stopRunningUploads(index, error);
    }
    endBatchIfDone();
    emit changed();
}

bool UploadBatch::refusesEveryUpload(int index, const Error& error) const {
    switch (error.code) {
    case ErrorCode::ResourceExhausted:
    case ErrorCode::Unauthenticated:
        return true;
    case ErrorCode::PermissionDenied: {
        // Refused for a file this process cannot read: that file alone.
        const UploadJob* job = m_jobs.value(index);
        const SelectedFileStruct* file = job ? &job->file() : nullptr;
        if (file && file->hasBytes()) {
            return true;
        }
        return QFileInfo(localFilePathFromPath(m_uploadedFiles.at(index).filePath())).isReadable();
    }
    default:
        return false;
    }
}

void UploadBatch::stopRunningUploads(int failed, const Error& error) {
    const QString name = getFileFromFilePath(m_uploadedFiles.at(failed).fields().filePath)
                             .value_or(m_uploadedFiles.at(failed).filePath());
    const Error reason{error.code,
                       QStringLiteral("Stopped after %1 failed: %2").arg(name, error.message)};
    for (int i = 0; i < m_jobs.size(); ++i) {
        UploadJob* job = m_jobs.at(i);
        // A task that has ended (completed, its download URL on its way)
        // reports on its own.
        if (i == failed || job == nullptr || job->task() == nullptr || job->task()->isEnded() ||
            m_errors.at(i) || m_stopReasons.contains(i)) {
            continue;
        }
        m_stopReasons.insert(i, reason);
        job->cancel();
    }
}

void UploadBatch::onHandlerFailed(quint64 generation, int index, const Error& error) {
    if (generation != m_generation || index < 0 || index >= m_errors.size()) {
        return;
    }
    m_errors[index] = error;
    emit uploadedFileChanged(index);
    emit fileFailed(index, error);
    emit changed();
}

void UploadBatch::endBatchIfDone() {
    if (m_isUploading && m_uploadedFilesCount + m_failedFilesCount >= m_filesToUploadCount) {
        m_isUploading = false;
        emit isUploadingChanged(false);
        emit batchFinished();
    }
}

bool UploadBatch::clear() {
    if (m_isUploading) {
        return false;
    }
    m_uploadedFiles.clear();
    m_errors.clear();
    m_cannotPlay.clear();
    m_jobs.clear();
    m_stopReasons.clear();
    m_uploadedFilesCount = 0;
    m_failedFilesCount = 0;
    m_unplayableFilesCount = 0;
    m_filesToUploadCount = 0;
    m_nextUploadIndex = 0;
    ++m_generation;
    emit changed();
    return true;
}

} // namespace tc
