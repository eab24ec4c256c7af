/*
 * Runs the hash as a task on a small shared pool and queues its result to the application object,
 * whose thread calls the answer. A flag set when `context` is destroyed joins the two sides: it is
 * part of the cancel check and is read again before the result is queued.
 */
#include "core/storage/content_hash_worker.h"

#include "core/util/upload/file_names.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace tc {

namespace {

QThreadPool& hashPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives as long as the process
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(10'000);
        return p;
    }();
    return *pool;
}

std::atomic<const QThread*> lastThread{nullptr};

} // namespace

const QThread* lastContentHashThread() {
    return lastThread.load();
}

void hashAudioContentInBackground(const SelectedFileStruct& file,
                                  QObject* context,
                                  std::function<void(Result<QString>)> answer,
                                  ContentHashOptions options) {
    // The connection and the task both hold the flag, since either may outlast the other; it is
    // atomic because they use it on different threads.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(context, &QObject::destroyed, [stopped] { *stopped = true; });
    // The caller's own check is called on the worker thread, so it must not touch state that
    // belongs to another thread.
    const std::function<bool()> callerCancels = options.isCancelled;
    options.isCancelled = [stopped, callerCancels] {
        return *stopped || (callerCancels && callerCancels());
    };
    const QPointer<QObject> receiver(context);
    hashPool().start([file, options, receiver, stopped, answer = std::move(answer)]() mutable {
        lastThread = QThread::currentThread();
        Result<QString> hash =
            file.hasBytes()
                ? audioContentHashOfBytes(file.bytes(), QFileInfo(file.storagePath()).suffix())
                : audioContentHashOfFile(localFilePathFromPath(file.filePath()), options);
        if (*stopped) {
            return;
        }
        // Checked again on the receiver's own thread, where it is destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, answer = std::move(answer), hash = std::move(hash)] {
                if (receiver) {
                    answer(hash);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace tc
