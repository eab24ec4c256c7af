// The embedded object storage: objects appear whole or not at all, progress
// snapshots, metadata, download URLs and failures.

#include "core/storage/atomic_object_writer.h"
#include "core/storage/embedded_object_storage.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

namespace tc {
namespace {

// The metadata of the app's uploads (the rules store audio only).
const SettableMetadata kAudio{QStringLiteral("audio/mpeg")};

using testing::waitFor;

// The user provider for the tests that expect open() to fail on the files it finds, where nobody
// needs to be signed in.
std::optional<QString> signedOut() {
    return std::nullopt;
}

// The first term repeats every 256 bytes; the second adds one more for each 4 KiB block, so
// neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1. A block lost or written to its
// neighbour's place therefore shows in a comparison. The whole pattern repeats after 256 blocks,
// which is 1 MiB.
QByteArray patternBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    }
    return bytes;
}

// Everything one task delivered.
struct TaskRecorder {
    std::vector<UploadSnapshot> snapshots;
    // A count rather than a flag, so that a task that ends twice is noticed.
    int ends = 0;

    // The slots keep the recorder's address, so it must stay where it is and live for as long as
    // the task can still send. Connect it before the event loop runs again, or the first snapshots
    // are missed.
    explicit TaskRecorder(UploadTask& task) {
        QObject::connect(&task,
                         &UploadTask::snapshotChanged,
                         &task,
                         [this](const UploadSnapshot& s) { snapshots.push_back(s); });
        QObject::connect(&task, &UploadTask::ended, &task, [this] { ++ends; });
    }
    bool ended() const { return ends > 0; }
    // Needs at least one snapshot, since back() of an empty vector is undefined; the tests call it
    // once the task has ended.
    const UploadSnapshot& last() const { return snapshots.back(); }
    // Leaves out the final Success or Error snapshot, so the throttling tests can compare an exact
    // number.
    int runningCount() const {
        return static_cast<int>(
            std::count_if(snapshots.begin(), snapshots.end(), [](const auto& s) {
                return s.state == UploadState::Running;
            }));
    }
};

// Keeps the storage in a subfolder of the temporary folder. Source files lie beside it, outside
// the tree that partialFiles() searches.
class EmbeddedStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.filePath(QStringLiteral("storage")); }

    // The storage asks for the user through a lambda that reads `m_uid` from the fixture, so it
    // must not outlive the fixture. If opening fails, the failure is recorded with its message and
    // the caller gets null.
    std::unique_ptr<EmbeddedObjectStorage> open(EmbeddedObjectStorage::Options options = {}) {
        auto storage = EmbeddedObjectStorage::open(
            root(), [this] { return m_uid; }, std::move(options));
        EXPECT_TRUE(storage.ok()) << (storage.ok() ? "" : storage.error().message.toStdString());
        return storage.ok() ? std::move(storage).value() : nullptr;
    }

    QString writeSource(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Takes the parsed value unchecked, so `path` has to be a valid object path.
    static StorageReference ref(const QString& path) {
        return StorageReference::parse(path).value();
    }

    // Partial files anywhere under the root.
    QStringList partialFiles() const {
        QStringList found;
        // Partial names start with a dot, so without QDir::Hidden the list would always be empty
        // and the checks for leftovers would prove nothing.
        QDirIterator it(root(),
                        QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (storage_detail::isPartialFileName(it.fileName())) {
                found << it.filePath();
            }
        }
        return found;
    }

    // Waits for the ended signal, not for a state. Tests read last() right after it, which relies
    // on the final snapshot being delivered before that signal.
    static void runToEnd(const TaskRecorder& recorder) {
        ASSERT_TRUE(waitFor([&] { return recorder.ended(); }, 20000));
    }

    QTemporaryDir m_dir;
    // The signed-in user; the tests write under users/U1/.
    std::optional<QString> m_uid = QStringLiteral("U1");
};

// Follows one put from the first snapshot to the stored bytes, then reads its metadata and URL
// back, the URL also from a storage opened anew on the same root.
TEST_F(EmbeddedStorageTest, PutFileWritesTheObjectWithProgressAndMetadata) {
    EmbeddedObjectStorage::Options options;
    options.chunkSize = 256 << 10;
    // The interval, 1000 seconds, is far longer than the test runs, so no snapshot comes from the
    // clock and the count below is exact.
    options.progressIntervalMs = 1'000'000; // only the byte rule
    auto storage = open(options);
    // The 123 bytes over 3 MiB leave a short last chunk after twelve full ones of 256 KiB.
    const QByteArray content = patternBytes((3 << 20) + 123);
    const QString source = writeSource(QStringLiteral("Intro.Take2.wav"), content);
    const auto target = ref(QStringLiteral("users/U1/uploads/1721901600000000_2.wav"));

    auto task = storage->putFile(target, source, {QStringLiteral("audio/x-wav")});
    // Connecting after putFile() has returned loses nothing, because the snapshots arrive through
    // the event loop and not from within the call.
    TaskRecorder recorder(*task);
    EXPECT_TRUE(recorder.snapshots.empty()) << "nothing is delivered inside the call";
    runToEnd(recorder);

    // 0 of the size first, every 256 KiB after, then the success.
    ASSERT_GE(recorder.snapshots.size(), 3u);
    EXPECT_EQ(recorder.snapshots.front(),
              (UploadSnapshot{0, content.size(), UploadState::Running, std::nullopt}));
    // One snapshot at 0 bytes and twelve at full chunks, since 3 MiB / 256 KiB = 12. The last 123
    // bytes get no running snapshot of their own; they first show in the Success one.
    EXPECT_EQ(recorder.runningCount(), 1 + 12);
    for (size_t i = 1; i < recorder.snapshots.size(); ++i) {
        EXPECT_GE(recorder.snapshots[i].bytesTransferred,
                  recorder.snapshots[i - 1].bytesTransferred);
        EXPECT_EQ(recorder.snapshots[i].totalBytes, content.size());
    }
    EXPECT_EQ(recorder.last(),
              (UploadSnapshot{content.size(), content.size(), UploadState::Success, std::nullopt}));
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_TRUE(task->isEnded());

    QFile object(storage->localPath(target));
    ASSERT_TRUE(object.open(QIODevice::ReadOnly));
    // Compares every byte, as a chunk missing or out of place could leave the size right.
    EXPECT_EQ(object.readAll(), content);
    EXPECT_TRUE(partialFiles().isEmpty());

    QObject context;
    std::optional<Result<ObjectMetadata>> metadata;
    std::optional<Result<QUrl>> url;
    storage->getMetadata(target, &context, [&](Result<ObjectMetadata> m) { metadata = m; });
    storage->downloadUrl(target, &context, [&](Result<QUrl> u) { url = u; });
    EXPECT_FALSE(metadata || url) << "results never arrive inside the call";
    ASSERT_TRUE(waitFor([&] { return metadata && url; }));
    ASSERT_TRUE(metadata->ok());
    EXPECT_EQ((*metadata)->contentType, QStringLiteral("audio/x-wav"));
    EXPECT_EQ((*metadata)->size, content.size());
    EXPECT_EQ((*metadata)->path, target.path());
    ASSERT_TRUE(url->ok());
    EXPECT_TRUE((*url)->isLocalFile());
    EXPECT_EQ((*url)->toLocalFile(), storage->localPath(target));

    // The same URL after a restart.
    storage.reset();
    // The first storage is gone by now, so the URL can't come from its memory; it has to follow
    // from what is on disk and the object's path.
    storage = open();
    std::optional<Result<QUrl>> again;
    storage->downloadUrl(target, &context, [&](Result<QUrl> u) { again = u; });
    ASSERT_TRUE(waitFor([&] { return again.has_value(); }));
    ASSERT_TRUE(again->ok());
    // The first star opens the optional, the second the Result, so this compares the two URLs
    // themselves.
    EXPECT_EQ(**again, **url);
}

TEST_F(EmbeddedStorageTest, SnapshotsAreThrottledToOnePerChunkAtMost) {
    // Chunks of 1 MiB: one snapshot per chunk, never one per 256 KiB inside.
    auto storage = open();
    const QByteArray content = patternBytes(3 << 20);
    auto task = storage->putData(ref(QStringLiteral("users/U1/uploads/1_0.mp3")), content, kAudio);
    TaskRecorder recorder(*task);
    runToEnd(recorder);
    // One snapshot at 0 bytes and one for each of the three chunks. The last chunk ends exactly at
    // the full size and still counts as running; Success follows as a separate snapshot.
    EXPECT_EQ(recorder.runningCount(), 1 + 3);
    EXPECT_EQ(recorder.last().state, UploadState::Success);
}

TEST_F(EmbeddedStorageTest, PutDataAndEmptyObjects) {
    auto storage = open();
    for (const QByteArray& content : {QByteArray("ID3 tag"), QByteArray()}) {
        // Named after the size, so the two contents go to separate objects: 7_0.mp3 and 0_0.mp3.
        const auto target = ref(QStringLiteral("users/U1/uploads/%1_0.mp3").arg(content.size()));
        auto task = storage->putData(target, content, kAudio);
        TaskRecorder recorder(*task);
        runToEnd(recorder);
        EXPECT_EQ(recorder.last().state, UploadState::Success);
        EXPECT_EQ(recorder.last().totalBytes, content.size());
        QFile object(storage->localPath(target));
        // This is what tells an empty object from a missing one: the file must exist even when it
        // holds no bytes.
        ASSERT_TRUE(object.open(QIODevice::ReadOnly));
        EXPECT_EQ(object.readAll(), content);
    }
}

// A source that can't be read still gives a task; the failure arrives as its last snapshot, with
// the source's path in the message, and not from the putFile() call.
TEST_F(EmbeddedStorageTest, UnreadableSourcesEndInErrorWithoutAnObject) {
    auto storage = open();
    // A folder with an audio file's name: it exists, so the error is InvalidArgument, where a path
    // that leads nowhere gives NotFound.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.wav"));
    struct Case {
        QString source;
        ErrorCode code;
    };
    const std::vector<Case> cases{
        {m_dir.filePath(QStringLiteral("vanished.wav")), ErrorCode::NotFound},
        {m_dir.filePath(QStringLiteral("folder.wav")), ErrorCode::InvalidArgument},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto target = ref(QStringLiteral("users/U1/uploads/%1_0.wav").arg(n++));
        auto task = storage->putFile(target, c.source, kAudio);
        TaskRecorder recorder(*task);
        runToEnd(recorder);
        ASSERT_EQ(recorder.last().state, UploadState::Error);
        ASSERT_TRUE(recorder.last().error.has_value());
        EXPECT_EQ(recorder.last().error->code, c.code)
            << recorder.last().error->message.toStdString();
        EXPECT_TRUE(recorder.last().error->message.contains(c.source));
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_FALSE(QFile::exists(storage->localPath(target)));
    }
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(EmbeddedStorageTest, WriteErrorMidCopyLeavesNoObjectAndKeepsTheOlderOne) {
    EmbeddedObjectStorage::Options options;
    options.chunkSize = 64 << 10;
    // Atomic because the hook reads it on a worker thread while the test sets it. It is declared
    // before the storage so that it outlives the workers.
    std::atomic<bool> failing{false};
    options.afterChunk = [&failing](const QString&, qint64 written) -> Status {
        // With chunks of 64 KiB the fourth one reaches 256 KiB, so the copy fails with a quarter
        // of the 1 MiB source written.
        if (failing && written >= (256 << 10)) {
            return Error{ErrorCode::ResourceExhausted, QStringLiteral("No space left on device.")};
        }
        return Done{};
    };
    auto storage = open(options);
    const auto target = ref(QStringLiteral("users/U1/uploads/1_0.wav"));
    const QByteArray older("the older object");
    {
        auto task = storage->putData(target, older, kAudio);
        TaskRecorder recorder(*task);
        runToEnd(recorder);
        ASSERT_EQ(recorder.last().state, UploadState::Success);
    }
    failing = true;
    const auto fresh = ref(QStringLiteral("users/U1/uploads/2_0.wav"));
    const QString source = writeSource(QStringLiteral("big.wav"), patternBytes(1 << 20));
    // The same failure twice: over a name that already has an object, then over a new one.
    for (const auto& path : {target, fresh}) {
        auto task = storage->putFile(path, source, kAudio);
        TaskRecorder recorder(*task);
        runToEnd(recorder);
        ASSERT_EQ(recorder.last().state, UploadState::Error);
        EXPECT_EQ(recorder.last().error->code, ErrorCode::ResourceExhausted);
        // The error snapshot tells how far the copy got, which must be short of the full size.
        EXPECT_LT(recorder.last().bytesTransferred, 1 << 20);
    }
    EXPECT_FALSE(QFile::exists(storage->localPath(fresh)));
    QFile kept(storage->localPath(target));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy goes to a partial file and takes the object's name only once it is whole, so a
    // failed put can't touch the bytes stored before.
    EXPECT_EQ(kept.readAll(), older);
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(EmbeddedStorageTest, FileSizeLimitOfTheSystemFailsThePutCleanly) {
    // A real failing write: the process may not write files over 512 KiB.
    auto storage = open();
    // Written before the limit is lowered; at 2 MiB the source itself would otherwise hit it.
    const QString source = writeSource(QStringLiteral("big.wav"), patternBytes(2 << 20));
    const auto target = ref(QStringLiteral("users/U1/uploads/1_0.wav"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // storage can report.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lowers only the soft limit. The hard one stays as it was, so the process may raise the soft
    // one again without privileges.
    limited.rlim_cur = 512 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    auto task = storage->putFile(target, source, kAudio);
    TaskRecorder recorder(*task);
    // Kept in a variable instead of asserted here: a failed ASSERT returns at once and would leave
    // the limit and the ignored signal in force for every later test of the process.
    const bool ended = waitFor([&] { return recorder.ended(); }, 20000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    ASSERT_TRUE(ended);
    ASSERT_EQ(recorder.last().state, UploadState::Error);
    // The system's "file too large" is reported under the same code as a full disk.
    EXPECT_EQ(recorder.last().error->code, ErrorCode::ResourceExhausted)
        << recorder.last().error->message.toStdString();
    EXPECT_FALSE(QFile::exists(storage->localPath(target)));
    EXPECT_TRUE(partialFiles().isEmpty());
}

// A put held inside its copy until the test lets it go.
class HeldCopyTest : public EmbeddedStorageTest {
protected:
    // Opens a storage whose first put stops after its first chunk until letGo(). A test must let
    // it go before the storage is destroyed, since the destructor waits for its workers.
    std::unique_ptr<EmbeddedObjectStorage> openHeld() {
        EmbeddedObjectStorage::Options options;
        options.chunkSize = 64 << 10;
        options.maxParallelUploads = 1; // the first put is the one held
        options.afterChunk = [this](const QString&, qint64) -> Status {
            // exchange() returns the old value, so only the very first chunk sees false and stops.
            // All later ones, of this put or another, see true and run through: for a 1 MiB
            // source, 15 of its 16 chunks.
            if (!m_held.exchange(true)) {
                // Tells the test first and blocks after. The other way round, the worker and the
                // test would wait for each other.
                m_inCopy.release();
                m_mayGoOn.acquire();
            }
            return Done{};
        };
        return open(options);
    }
    // Blocks the test's thread without running its event loop, so no snapshot is delivered during
    // the wait. It gives up after 10 seconds.
    void waitUntilInCopy() { ASSERT_TRUE(m_inCopy.tryAcquire(1, 10000)); }
    void letGo() { m_mayGoOn.release(); }

    std::atomic<bool> m_held{false};
    QSemaphore m_inCopy;
    QSemaphore m_mayGoOn;
};

TEST_F(HeldCopyTest, CancelMidCopyLeavesNoObject) {
    auto storage = openHeld();
    const QString source = writeSource(QStringLiteral("a.wav"), patternBytes(1 << 20));
    const auto target = ref(QStringLiteral("users/U1/uploads/1_0.wav"));
    auto task = storage->putFile(target, source, kAudio);
    TaskRecorder recorder(*task);
    waitUntilInCopy();
    EXPECT_EQ(partialFiles().size(), 1) << "the copy goes to a partial file";
    EXPECT_FALSE(QFile::exists(storage->localPath(target)));
    // Cancelled while the worker is still held, so the copy can't finish before the request is
    // there.
    task->cancel();
    letGo();
    runToEnd(recorder);
    ASSERT_EQ(recorder.last().state, UploadState::Error);
    EXPECT_EQ(recorder.last().error->code, ErrorCode::Cancelled);
    EXPECT_FALSE(QFile::exists(storage->localPath(target)));
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(HeldCopyTest, DestroyingTheTaskOrTheStorageMidCopyLeavesNoObject) {
    auto storage = openHeld();
    const QString source = writeSource(QStringLiteral("a.wav"), patternBytes(1 << 20));
    const auto target = ref(QStringLiteral("users/U1/uploads/1_0.wav"));
    const auto waiting = ref(QStringLiteral("users/U1/uploads/2_0.wav"));
    auto task = storage->putFile(target, source, kAudio);
    // With one upload at a time this put can't start while the first is held; it covers a task
    // that still waits in the queue.
    auto second = storage->putFile(waiting, source, kAudio);
    waitUntilInCopy();
    // Destroying the task has to stop its put as cancel() would. This too comes before letGo(), so
    // the copy can't have finished.
    task.reset();
    letGo();
    storage.reset(); // cancels the other put and waits for the workers
    // The path is put together by hand because the storage that would answer localPath() no longer
    // exists.
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/users/U1/uploads/1_0.wav")));
    EXPECT_TRUE(partialFiles().isEmpty());
    // The surviving task still ends, in error or (if it won the race) success,
    // but never with a partial object.
    TaskRecorder recorder(*second);
    // The recorder was connected only after the storage had gone, so the end must still be waiting
    // for the event loop rather than be lost with the storage.
    runToEnd(recorder);
    if (recorder.last().state == UploadState::Error) {
        EXPECT_EQ(recorder.last().error->code, ErrorCode::Cancelled);
        EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/users/U1/uploads/2_0.wav")));
    }
}

// A partial file is swept only if its name fits and it is old. Six files cover the mix: both name
// forms old and new, and two old files whose names don't fit.
TEST_F(EmbeddedStorageTest, OpeningSweepsOnlyStalePartialFiles) {
    const QString folder = root() + QStringLiteral("/users/U1/uploads");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Partial names of this version (".partial-<hex>") and of earlier ones
    // (".<object name>.partial-<hex>").
    const QString staleOld = folder + QStringLiteral("/.1_0.wav.partial-0123456789abcdef");
    const QString staleNew = folder + QStringLiteral("/.partial-00112233445566ff");
    const QString freshOld = folder + QStringLiteral("/.2_0.wav.partial-fedcba9876543210");
    const QString freshNew = folder + QStringLiteral("/.partial-ffeeddccbbaa9988");
    const QString other = folder + QStringLiteral("/.notes");
    const QString shortHex = folder + QStringLiteral("/.partial-0123");
    for (const QString& path : {staleOld, staleNew, freshOld, freshNew, other, shortHex}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        ASSERT_TRUE(file.flush()); // before the time is set, not when closing
        // Everything but the two fresh files is dated two hours back. The fresh ones keep the
        // present time, as a copy still being written by another process would.
        if (path != freshOld && path != freshNew) {
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                         QFileDevice::FileModificationTime));
        }
    }
    // The sweep is part of opening, so the files have to be there before this call.
    auto storage = open();
    EXPECT_FALSE(QFile::exists(staleOld));
    EXPECT_FALSE(QFile::exists(staleNew));
    EXPECT_TRUE(QFile::exists(freshOld));
    EXPECT_TRUE(QFile::exists(freshNew));
    // As old as the swept files, so only the name keeps these two: ".notes" has no partial marker,
    // and ".partial-0123" has 4 hex digits where the swept names have 16.
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(shortHex));
}

TEST_F(EmbeddedStorageTest, MissingObjectsAndObjectsWithoutMetadata) {
    auto storage = open();
    QObject context;
    const auto missing = ref(QStringLiteral("users/U1/uploads/none.wav"));
    std::optional<Result<QUrl>> url;
    std::optional<Result<ObjectMetadata>> metadata;
    storage->downloadUrl(missing, &context, [&](Result<QUrl> u) { url = u; });
    storage->getMetadata(missing, &context, [&](Result<ObjectMetadata> m) { metadata = m; });
    ASSERT_TRUE(waitFor([&] { return url && metadata; }));
    EXPECT_EQ(url->error().code, ErrorCode::NotFound);
    EXPECT_EQ(metadata->error().code, ErrorCode::NotFound);

    // An object whose row was never written (a crash between the rename and
    // the row): its metadata comes from the file.
    const auto orphan = ref(QStringLiteral("users/U1/uploads/orphan.mp3"));
    // No put has run in this root, so nothing has made the folder yet.
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/users/U1/uploads")));
    {
        QFile file(storage->localPath(orphan));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    // Emptied first, or the wait below would end at once on the NotFound result from before.
    metadata.reset();
    storage->getMetadata(orphan, &context, [&](Result<ObjectMetadata> m) { metadata = m; });
    ASSERT_TRUE(waitFor([&] { return metadata.has_value(); }));
    ASSERT_TRUE(metadata->ok());
    // Five bytes were written and no type was ever given, so both values have to be worked out
    // from the file and its name.
    EXPECT_EQ((*metadata)->size, 5);
    EXPECT_EQ((*metadata)->contentType, QStringLiteral("audio/mpeg"));
}

TEST_F(EmbeddedStorageTest, ResultsAreDroppedForADestroyedContext) {
    auto storage = open();
    bool called = false;
    {
        // The inner block destroys the context right after the call. As results never arrive
        // inside the call, the answer is still pending at that point.
        QObject context;
        storage->downloadUrl(
            ref(QStringLiteral("users/U1/a.wav")), &context, [&](Result<QUrl>) { called = true; });
    }
    // Gives a pending answer its chance to be delivered; without this, `called` would stay false
    // whatever the storage did.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(EmbeddedStorageTest, ManyPutsAtOnceAllComplete) {
    EmbeddedObjectStorage::Options options;
    // Two at a time for six puts, so four have to wait for a free place and must still be started.
    options.maxParallelUploads = 2;
    auto storage = open(options);
    std::vector<std::unique_ptr<UploadTask>> tasks;
    std::vector<std::unique_ptr<TaskRecorder>> recorders;
    for (int i = 0; i < 6; ++i) {
        // Sizes run from 100,000 to 600,000 bytes, each different, so the size check below would
        // notice content stored under another put's name.
        tasks.push_back(storage->putData(ref(QStringLiteral("users/U1/uploads/%1_0.wav").arg(i)),
                                         patternBytes((i + 1) * 100'000),
                                         kAudio));
        // Held by pointer because the slots keep each recorder's address: when the vector grows it
        // moves the pointers and not the recorders.
        recorders.push_back(std::make_unique<TaskRecorder>(*tasks.back()));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(recorders.begin(), recorders.end(), [](auto& r) { return r->ended(); });
    }));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(recorders[static_cast<size_t>(i)]->last().state, UploadState::Success);
        EXPECT_EQ(QFileInfo(storage->localPath(tasks[static_cast<size_t>(i)]->reference())).size(),
                  (i + 1) * 100'000);
    }
}

// Puts the root below a plain file. A folder can't be made there whatever the permissions, so the
// test also holds when run as root.
TEST(EmbeddedStorageOpen, FailsForAFolderThatCannotBeMade) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto storage = EmbeddedObjectStorage::open(file + QStringLiteral("/storage"), signedOut);
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().code, ErrorCode::Unavailable);
}

} // namespace
} // namespace tc

namespace tc {
namespace {

TEST(EmbeddedStorageOpen, RefusesADamagedOrNewerMetadataFile) {
    struct Case {
        const char* label;
        QByteArray content; // empty: a database of a newer layout
        ErrorCode code;
    };
    // Bytes that don't start with SQLite's header stand for damage. The second case is a sound
    // database, built below, that differs only in its layout number.
    const std::vector<Case> cases{
        {"damaged", QByteArray(8192, 'x'), ErrorCode::DataLoss},
        {"newer", QByteArray(), ErrorCode::FailedPrecondition},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString metadata = dir.filePath(QStringLiteral(".metadata.db"));
        if (c.content.isEmpty()) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(metadata).constData(), &db), SQLITE_OK);
            // Setting the version also puts the file on disk, since sqlite3_open() alone writes
            // nothing. 99 is higher than the layout this storage knows.
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // Closed before the storage opens the file, so no second connection is left on it.
            sqlite3_close(db);
        } else {
            QFile file(metadata);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // The temporary folder itself is the root here, because the metadata file lies directly
        // under the root.
        auto storage = EmbeddedObjectStorage::open(dir.path(), signedOut);
        ASSERT_FALSE(storage.ok()) << c.label;
        EXPECT_EQ(storage.error().code, c.code) << c.label;
        // The message must name the file, so that a user can tell which one was refused.
        EXPECT_TRUE(storage.error().message.contains(metadata)) << c.label;
    }
}

} // namespace
} // namespace tc
