/*
 * Stands in for a real object storage in tests: each put is recorded with its arguments and
 * returns a task that stays unfinished until the test calls succeed or fail on it. Those calls
 * deliver their snapshot directly, whereas answers about URLs, metadata and deletes are queued on
 * the caller's context and need a running event loop. The caller owns the returned task and the
 * fake keeps only a guarded pointer, so a test must hold on to the task for as long as it drives
 * it.
 */
#pragma once

#include "core/storage/object_storage.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <optional>
#include <vector>

namespace tc::testing {

// An upload task driven by the test: each call delivers one snapshot at once.
class FakeUploadTask final : public UploadTask {
public:
    explicit FakeUploadTask(StorageReference reference) : UploadTask(std::move(reference)) {}

    // Only notes the request: no snapshot is delivered, so a test that wants the upload to end as
    // cancelled calls fail itself.
    void cancel() override { cancelled = true; }

    void progress(qint64 transferred, qint64 total) {
        deliver({transferred, total, UploadState::Running, std::nullopt});
    }
    // Reports everything as transferred: succeed(300) delivers 300 of 300.
    void succeed(qint64 total) { deliver({total, total, UploadState::Success, std::nullopt}); }
    // By default the upload fails at 0 of 0; pass numbers for one that breaks off midway, such as
    // 40 of 100.
    void fail(const Error& error, qint64 transferred = 0, qint64 total = 0) {
        deliver({transferred, total, UploadState::Error, error});
    }

    bool cancelled = false;
};

// An object storage whose uploads the test finishes by hand, in any order.
// Download URLs are "https://objects.test/<path>", delivered from the event
// loop; paths in urlFailures answer not-found instead.
class FakeObjectStorage final : public ObjectStorage {
public:
    FakeObjectStorage() = default;
    // As the contract asks: uploads still running end in Error (cancelled),
    // delivered from the event loop.
    ~FakeObjectStorage() override {
        for (const Put& put : puts) {
            FakeUploadTask* task = put.task;
            // The pointer is null once the owner has destroyed the task, and a task that has ended
            // must not get a second final snapshot.
            if (task != nullptr && !task->isEnded()) {
                // The call is bound to the task, so Qt drops it if the task is destroyed first. It
                // captures nothing of the storage, which is gone by the time it runs.
                QMetaObject::invokeMethod(
                    task,
                    [task] {
                        task->fail(Error{ErrorCode::Cancelled, QStringLiteral("storage closed")});
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    FakeObjectStorage(const FakeObjectStorage&) = delete;
    FakeObjectStorage& operator=(const FakeObjectStorage&) = delete;

    // One recorded put. Exactly one of localFile and data is set, which tells putFile from
    // putData.
    struct Put {
        QString path;
        std::optional<QString> localFile;
        std::optional<QByteArray> data;
        SettableMetadata metadata;
        QPointer<FakeUploadTask> task;
    };

    std::unique_ptr<UploadTask> putFile(const StorageReference& reference,
                                        const QString& localFilePath,
                                        const SettableMetadata& metadata) override {
        return record(reference, localFilePath, std::nullopt, metadata);
    }
    std::unique_ptr<UploadTask> putData(const StorageReference& reference,
                                        const QByteArray& data,
                                        const SettableMetadata& metadata) override {
        return record(reference, std::nullopt, data, metadata);
    }
    void downloadUrl(const StorageReference& reference,
                     QObject* context,
                     Callback<QUrl> callback) override {
        // The answer is settled now, so a later change to urlFailures doesn't affect a call
        // already queued.
        Result<QUrl> result =
            urlFailures.contains(reference.path())
                ? Result<QUrl>(Error{ErrorCode::NotFound, QStringLiteral("no object")})
                : Result<QUrl>(QUrl(QStringLiteral("https://objects.test/") + reference.path()));
        // Qt discards the queued call if context is destroyed before the event loop gets to it,
        // and the callback then never runs.
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), result] { callback(result); },
            Qt::QueuedConnection);
    }
    void getMetadata(const StorageReference&,
                     QObject* context,
                     Callback<ObjectMetadata> callback) override {
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback)] {
                callback(Error{ErrorCode::Unimplemented, QStringLiteral("fake")});
            },
            Qt::QueuedConnection);
    }

    // As a storage on this computer's disk when `local` is set; deletes are
    // recorded and succeed.
    bool writesLocally() const override { return local; }
    void deleteObject(const StorageReference& reference,
                      QObject* context,
                      std::function<void(Status)> callback) override {
        // Recorded before the answer is queued, so a test can check it without running the event
        // loop. Repeated deletes of a path are all kept.
        deleted.push_back(reference.path());
        QMetaObject::invokeMethod(
            context, [callback = std::move(callback)] { callback(Done{}); }, Qt::QueuedConnection);
    }

    // The task of the n-th put (in start order).
    FakeUploadTask& task(size_t n) { return *puts.at(n).task; }

    // Nothing in this class removes entries, so the index given to task(n) stays valid after
    // earlier uploads end.
    std::vector<Put> puts;
    QSet<QString> urlFailures;
    bool local = false;
    std::vector<QString> deleted;

private:
    std::unique_ptr<UploadTask> record(const StorageReference& reference,
                                       std::optional<QString> localFile,
                                       std::optional<QByteArray> data,
                                       const SettableMetadata& metadata) {
        auto task = std::make_unique<FakeUploadTask>(reference);
        // The pointer is noted before ownership passes to the caller with the return.
        puts.push_back(
            {reference.path(), std::move(localFile), std::move(data), metadata, task.get()});
        return task;
    }
};

} // namespace tc::testing
