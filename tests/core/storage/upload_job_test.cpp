// The upload of one selected file (UploadJob): the local path it opens, bytes
// put as bytes, refused paths, cancelling, and a storage that goes first.

#include "core/storage/upload_job.h"
#include "fake_object_storage.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::FakeObjectStorage;
using testing::waitFor;

// The tests drive a fake storage that records each put and leaves its task open until the test
// finishes it by hand. The index passed to the upload call comes back as the second half of each
// report, so a test can check that a report belongs to its own file.
class UploadJobTest : public ::testing::Test {
protected:
    // The two optionals let a test wait for a report and also assert that none came. A repeated
    // completion or error replaces the one before it, while progress keeps the whole sequence.
    struct Events {
        std::vector<std::pair<double, int>> progress;
        std::optional<std::pair<UploadedFileStruct, int>> complete;
        std::optional<std::pair<Error, int>> error;
    };

    // Jobs a test leaves running report from the next test's event loop;
    // their reports are dropped once this fixture is gone.
    UploadCallbacks callbacks() {
        UploadCallbacks c;
        // Each lambda gets its own weak pointer instead of `this`, because a captured reference to
        // the events would dangle when a late report arrives.
        const std::weak_ptr<Events> events = m_eventsOwner;
        c.onProgress = [events](double p, int i) {
            if (auto e = events.lock()) {
                e->progress.emplace_back(p, i);
            }
        };
        c.onComplete = [events](const UploadedFileStruct& r, int i) {
            if (auto e = events.lock()) {
                e->complete.emplace(r, i);
            }
        };
        c.onError = [events](const Error& error, int i) {
            if (auto e = events.lock()) {
                e->error.emplace(error, i);
            }
        };
        return c;
    }

    static SelectedFileStruct file(const QString& storagePath, const QString& filePath) {
        return SelectedFileStruct(SelectedFileStruct::Fields{storagePath, filePath, std::nullopt});
    }

    // Each owner is declared before the reference bound to it, since members are initialised in
    // declaration order. This is the fixture's only strong reference to the storage, so resetting
    // it is enough to test a storage that goes first.
    std::shared_ptr<FakeObjectStorage> m_storageOwner = std::make_shared<FakeObjectStorage>();
    FakeObjectStorage& m_storage = *m_storageOwner;
    std::shared_ptr<Events> m_eventsOwner = std::make_shared<Events>();
    // Assigning `{}` through this reference clears the events in place, so callbacks handed out
    // earlier still reach the same object.
    Events& m_events = *m_eventsOwner;
};

// A percent sign is legal in a file name. The plain path `/m/Take%201.wav` names a file with those
// very characters, and decoding it would open `/m/Take 1.wav` instead.
TEST_F(UploadJobTest, PicksPlainPathsAsTheyAreAndDecodesOnlyFileUrls) {
    struct Case {
        QString picked;
        QString opened;
    };
    const std::vector<Case> cases{
        {QStringLiteral("/m/Take%201.wav"), QStringLiteral("/m/Take%201.wav")},
        {QStringLiteral("/m/100% mix.wav"), QStringLiteral("/m/100% mix.wav")},
        {QStringLiteral("file:///m/Take%201.wav"), QStringLiteral("/m/Take 1.wav")},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        // Without this reset the wait below would end at once on the previous case's completion.
        m_events = {};
        uploadSelectedFileWithProgress(
            m_storageOwner,
            file(QStringLiteral("users/U1/uploads/%1_0.wav").arg(n), cases[n].picked),
            7,
            callbacks(),
            [] { return Timestamp::fromMicroseconds(5); });
        // No events have run yet, so the put must be made inside the call itself.
        EXPECT_EQ(m_storage.puts.back().localFile, cases[n].opened);
        // Each case makes one put, so case n owns task n. The 4 given here comes back as the size
        // in bytes.
        m_storage.task(n).succeed(4);
        ASSERT_TRUE(waitFor([&] { return m_events.complete.has_value(); }));
        const UploadedFileStruct& r = m_events.complete->first;
        EXPECT_EQ(m_events.complete->second, 7);
        EXPECT_EQ(r.filePath(), cases[n].opened);
        EXPECT_EQ(r.uploadProgress(), 1.0);
        EXPECT_EQ(r.sizeInBytes(), 4);
        // The clock passed to the call is fixed at 5 microseconds, which allows an exact
        // comparison.
        EXPECT_EQ(r.uploadFinishedAt(), Timestamp::fromMicroseconds(5));
        EXPECT_FALSE(r.hasUploadStartedAt());
        EXPECT_EQ(m_events.progress.front(), std::make_pair(0.0, 7));
    }
}

TEST_F(UploadJobTest, BytesArePutAsBytes) {
    SelectedFileStruct withBytes = file(QStringLiteral("u/1_0.aac"), QStringLiteral("/m/x.aac"));
    // Once bytes are set they replace the local file as the source, so the put carries no path.
    withBytes.setBytes(QByteArray("abc"));
    uploadSelectedFileWithProgress(m_storageOwner, withBytes, 0, callbacks());
    ASSERT_EQ(m_storage.puts.size(), 1u);
    EXPECT_EQ(m_storage.puts[0].data, QByteArray("abc"));
    EXPECT_FALSE(m_storage.puts[0].localFile.has_value());
    // Both the storage path and the local path end in `.aac`, so either would lead to this content
    // type.
    EXPECT_EQ(m_storage.puts[0].metadata.contentType, QStringLiteral("audio/x-aac"));
}

TEST_F(UploadJobTest, ARefusedStoragePathFailsFromTheEventLoop) {
    uploadSelectedFileWithProgress(
        m_storageOwner,
        file(QStringLiteral("../escape.wav"), QStringLiteral("/m/a.wav")),
        3,
        callbacks());
    EXPECT_FALSE(m_events.error.has_value()) << "never inside the call";
    ASSERT_TRUE(waitFor([&] { return m_events.error.has_value(); }));
    EXPECT_EQ(m_events.error->first.code, ErrorCode::InvalidArgument);
    EXPECT_EQ(m_events.error->second, 3);
    // The path is refused before the storage is asked for anything.
    EXPECT_TRUE(m_storage.puts.empty());
    EXPECT_FALSE(m_events.complete.has_value());
}

TEST_F(UploadJobTest, DeletingTheJobCancelsTheUploadAndSilencesIt) {
    UploadJob* job = uploadSelectedFileWithProgress(
        m_storageOwner,
        file(QStringLiteral("u/1_0.wav"), QStringLiteral("/m/a.wav")),
        0,
        callbacks());
    // A QPointer turns null when its object is destroyed, which makes the task's end visible from
    // outside.
    const QPointer<testing::FakeUploadTask> task = m_storage.puts[0].task;
    // The event loop has not run since the start, so even the first progress report must still be
    // undelivered here.
    delete job;
    EXPECT_TRUE(task.isNull()) << "the job owns its task";
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_events.progress.empty());
}

TEST_F(UploadJobTest, AJobThatOutlivesItsStorageFailsWithCancelled) {
    uploadSelectedFileWithProgress(
        m_storageOwner,
        file(QStringLiteral("users/U1/uploads/1_0.wav"), QStringLiteral("/m/a.wav")),
        4,
        callbacks());
    // The task is fetched while the storage still exists. It stays usable afterwards because the
    // job owns it.
    const QPointer<testing::FakeUploadTask> task = m_storage.puts[0].task;
    const std::weak_ptr<FakeObjectStorage> storage = m_storageOwner;
    m_storageOwner.reset(); // the storage goes; m_storage is not used again
    ASSERT_TRUE(storage.expired()) << "the job does not keep the storage alive";

    // The upload had finished: no download URL can be asked for any more.
    task->succeed(10);
    ASSERT_TRUE(waitFor([&] { return m_events.error.has_value(); }));
    EXPECT_EQ(m_events.error->first.code, ErrorCode::Cancelled);
    EXPECT_EQ(m_events.error->second, 4);
    EXPECT_FALSE(m_events.complete.has_value());

    // A job started without a storage fails the same way, from the event loop.
    m_events = {};
    // The weak pointer passed here has already expired, so the job finds no storage from its very
    // first step.
    uploadSelectedFileWithProgress(
        storage,
        file(QStringLiteral("users/U1/uploads/2_0.wav"), QStringLiteral("/m/b.wav")),
        5,
        callbacks());
    EXPECT_FALSE(m_events.error.has_value()) << "never inside the call";
    ASSERT_TRUE(waitFor([&] { return m_events.error.has_value(); }));
    EXPECT_EQ(m_events.error->first.code, ErrorCode::Cancelled);
}

} // namespace
} // namespace tc
