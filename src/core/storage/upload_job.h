#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/schema/structs/uploaded_file_struct.h"
#include "core/storage/file_picker.h"
#include "core/storage/object_storage.h"
#include "core/values/error.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

// The actions of one upload; each gets the index the upload was started
// with.
struct UploadCallbacks {
    // A fraction from 0.0 to 1.0.
    std::function<void(double progress, int index)> onProgress;
    // The upload is complete and its download URL known. The record has
    // storagePath, filePath (the local path: a plain path as it was picked,
    // a file: URL as its local path), uploadProgress 1.0, storageDownloadUrl,
    // sizeInBytes and uploadFinishedAt.
    std::function<void(const UploadedFileStruct& record, int index)> onComplete;
    // The upload failed: the storage path or the access was refused, the
    // local file is missing or unreadable, the disk is full, the download URL
    // could not be had, or the upload was cancelled (also by the storage's
    // destruction, code cancelled). Exactly one of onComplete and onError is
    // called, last.
    std::function<void(const Error& error, int index)> onError;
};

// One running upload of a selected file (see uploadSelectedFileWithProgress).
// It deletes itself (deleteLater) after its last action; deleting it earlier
// cancels the upload, and then no action runs.
class UploadJob : public QObject {
    Q_OBJECT

public:
    ~UploadJob() override;

    int index() const { return m_index; }
    const SelectedFileStruct& file() const { return m_file; }
    // The storage task; null before the upload has started (or when its
    // path was refused).
    const UploadTask* task() const { return m_task.get(); }

    // Cancels the upload; onError follows with code cancelled, unless it has
    // already completed.
    void cancel();

private:
    UploadJob(std::weak_ptr<ObjectStorage> storage,
              SelectedFileStruct file,
              int index,
              UploadCallbacks callbacks,
              UploadClock clock,
              QObject* parent);
    void start();
    void reportStart();
    void onSnapshot(const UploadSnapshot& snapshot);
    void onDownloadUrl(const Result<QUrl>& url, qint64 totalBytes);
    void fail(const Error& error);
    void logDone();
    // The failure of a job whose storage was destroyed.
    Error closedError() const;

    friend UploadJob* uploadSelectedFileWithProgress(std::weak_ptr<ObjectStorage>,
                                                     const SelectedFileStruct&,
                                                     int,
                                                     UploadCallbacks,
                                                     UploadClock,
                                                     QObject*);

    // Never owned: the storage's owner decides when it goes, and a job that
    // outlives it fails with cancelled.
    std::weak_ptr<ObjectStorage> m_storage;
    SelectedFileStruct m_file;
    int m_index;
    UploadCallbacks m_callbacks;
    UploadClock m_clock;
    std::unique_ptr<UploadTask> m_task;
    bool m_startReported = false;
    bool m_finished = false;
};

// Starts the upload of one selected file and returns at once; progress and
// completion arrive later, on this thread, through the callbacks:
// 1. progress 0.0;
// 2. the file goes to the reference of its storagePath, with the content type
//    of that path's extension (contentTypeForPath); its bytes when the file
//    carries bytes, else the local file at filePath (localFilePathFromPath:
//    a plain path is used as it is, never percent-decoded);
// 3. every snapshot whose total is above 0 reports transferred ÷ total; the
//    success snapshot asks for the download URL, and onComplete follows;
// 4. a failure is written to the log ("tunecrate.upload") and reported by
//    onError; the end of the task's stream writes "upload.done <file path>".
// The job holds the storage weakly: when the storage is destroyed first, the
// job ends with onError (cancelled). `clock` gives uploadFinishedAt.
UploadJob* uploadSelectedFileWithProgress(std::weak_ptr<ObjectStorage> storage,
                                          const SelectedFileStruct& file,
                                          int index,
                                          UploadCallbacks callbacks,
                                          UploadClock clock = {},
                                          QObject* parent = nullptr);

} // namespace tc
