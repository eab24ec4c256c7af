// Destroying the storage while uploads run (the app shutting down): the
// uploads are cancelled, their partial files removed, their callers get
// cancelled, and nothing calls the destroyed storage.

#include "core/storage/atomic_object_writer.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/upload_batch.h"
#include "core/storage/upload_job.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace tc {
namespace {

using testing::waitFor;

const char* const kChildDirVariable = "TC_STORAGE_SHUTDOWN_DIR";

QString uploadPath(const char* name) {
    return QStringLiteral("users/U1/uploads/") + QString::fromLatin1(name);
}

SelectedFileStruct selectedBytes(const QString& storagePath, qint64 size) {
    return SelectedFileStruct(SelectedFileStruct::Fields{
        storagePath,
        QStringLiteral("/m/") + storagePath.section(QLatin1Char('/'), -1),
        QByteArray(size, 'x')});
}

// A storage signed in as U1 whose objects named "slow..." take about 20 ms
// per 64 KiB chunk, so they are still copying when the storage goes.
std::shared_ptr<EmbeddedObjectStorage> openSlowStorage(const QString& root, int parallel) {
    EmbeddedObjectStorage::Options options;
    options.chunkSize = 64 << 10;
    options.maxParallelUploads = parallel;
    options.afterChunk = [](const QString& path, qint64) -> Status {
        if (path.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("slow"))) {
            QThread::msleep(20);
        }
        return Done{};
    };
    auto storage = EmbeddedObjectStorage::open(
        root, [] { return std::optional<QString>(QStringLiteral("U1")); }, std::move(options));
    EXPECT_TRUE(storage.ok());
    return storage.ok() ? std::shared_ptr<EmbeddedObjectStorage>(std::move(storage).value())
                        : nullptr;
}

QStringList partialFiles(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (storage_detail::isPartialFileName(QFileInfo(path).fileName())) {
            found << path;
        }
    }
    return found;
}

// Waits without running the event loop, so that what the workers post stays
// queued until the storage is gone.
bool waitBlocking(const std::function<bool()>& pred) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > 20000) {
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

// Not a test of its own: the body of the child process that
// ShutdownWithUploadsRunningDoesNotCrash starts (this same executable,
// filtered to this case). One upload finishes on disk while the event loop
// is held, so its success is still queued when the storage is destroyed;
// another is mid-copy. Each job's end is printed as "<job>: <code>".
TEST(StorageShutdownChild, DestroysTheStorageUnderRunningJobs) {
    const QByteArray dir = qgetenv(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the shutdown test";
    }
    const QString root = QString::fromLocal8Bit(dir);
    auto storage = openSlowStorage(root, 2);
    ASSERT_TRUE(storage);
    std::map<QString, QString> ends;
    const auto start = [&](const QString& label, const SelectedFileStruct& file) {
        UploadCallbacks callbacks;
        callbacks.onComplete = [&ends, label](const UploadedFileStruct&, int) {
            ends[label] = QStringLiteral("complete");
        };
        callbacks.onError = [&ends, label](const Error& error, int) {
            ends[label] = errorCodeName(error.code);
        };
        uploadSelectedFileWithProgress(storage, file, 0, callbacks);
    };
    start(QStringLiteral("finished"), selectedBytes(uploadPath("fast_0.wav"), 1000));
    start(QStringLiteral("copying"), selectedBytes(uploadPath("slow_1.wav"), 8 << 20));
    const QString finishedObject =
        storage->localPath(StorageReference::parse(uploadPath("fast_0.wav")).value());
    ASSERT_TRUE(waitBlocking(
        [&] { return QFileInfo::exists(finishedObject) && !partialFiles(root).isEmpty(); }));
    QThread::msleep(50); // the finished put records its metadata and posts

    storage.reset();
    ASSERT_TRUE(waitFor([&] { return ends.size() == 2; }, 20000));
    for (const auto& [label, code] : ends) {
        std::printf("%s: %s\n", qPrintable(label), qPrintable(code));
    }
    std::fflush(stdout);
}

TEST(StorageShutdown, ShutdownWithUploadsRunningDoesNotCrash) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StorageShutdownChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("finished: cancelled"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("copying: cancelled"))) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(uploadPath("slow_1.wav"))));
    EXPECT_EQ(partialFiles(dir.path()), QStringList());
}

// In-process, through the batch the upload views use: one upload finished on
// disk, one mid-copy, one still waiting for a worker.
TEST(StorageShutdown, ABatchUnderwayEndsWithEveryUploadCancelled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto storage = openSlowStorage(dir.path(), 1);
    ASSERT_TRUE(storage);
    testing::ScriptedFilePicker picker;
    int handlerCalls = 0;
    UploadBatch batch(
        storage, picker, [&](const UploadedFileStruct&, const UploadOrigin&, auto done) {
            ++handlerCalls;
            done(Done{});
        });
    const UploadOrigin origin{UploadOwner{DocumentReference(QStringLiteral("users/U1"))},
                              QStringLiteral("P1")};
    batch.uploadSelectedFiles({selectedBytes(uploadPath("fast_0.wav"), 1000),
                               selectedBytes(uploadPath("slow_1.wav"), 8 << 20),
                               selectedBytes(uploadPath("waiting_2.wav"), 1000)},
                              origin);
    const QString finishedObject = dir.filePath(uploadPath("fast_0.wav"));
    ASSERT_TRUE(waitBlocking(
        [&] { return QFileInfo::exists(finishedObject) && !partialFiles(dir.path()).isEmpty(); }));

    storage.reset();
    EXPECT_EQ(partialFiles(dir.path()), QStringList()) << "removed before the destructor returns";
    ASSERT_TRUE(waitFor([&] { return !batch.isUploading(); }, 20000));
    EXPECT_EQ(batch.failedFilesCount(), 3);
    EXPECT_EQ(batch.uploadedFilesCount(), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(batch.errorAt(i).has_value()) << i;
        EXPECT_EQ(batch.errorAt(i)->code, ErrorCode::Cancelled) << i;
    }
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(uploadPath("slow_1.wav"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(uploadPath("waiting_2.wav"))));

    // A selection made after the storage is gone fails the same way.
    batch.uploadSelectedFiles({selectedBytes(uploadPath("late_0.wav"), 10)}, origin);
    ASSERT_TRUE(waitFor([&] { return !batch.isUploading(); }));
    ASSERT_TRUE(batch.errorAt(3).has_value());
    EXPECT_EQ(batch.errorAt(3)->code, ErrorCode::Cancelled);
}

} // namespace
} // namespace tc
