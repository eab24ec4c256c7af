// The embedded object storage keeps one copy of equal content per user: a
// second object with the same bytes is a second name of the first file,
// deleting or replacing one leaves the other, other users never share.

#include "core/storage/embedded_object_storage.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tc {
namespace {

using testing::waitFor;

const SettableMetadata kAudio{QStringLiteral("audio/x-wav")};

// Byte i is the low eight bits of i * 131 + seed, so bytesOf(1) starts 1, 132, 7. Equal seed and
// size give equal content however often it is built, while seeds 7 and 8 differ at every position.
// A smaller size gives a prefix of the larger one.
QByteArray bytesOf(int seed, qint64 size = 300'000) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed) & 0xff);
    }
    return bytes;
}

// Device and inode together say which file a path leads to; links counts the names that file has.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};

// A failed stat gives all zeros, so two absent files would compare as the same file. Tests
// therefore check links too, which is at least 1 for a file that was found by name.
FileId idOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, info.st_nlink};
}

class OneCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The lambda reads m_uid when it is called, not when the storage is opened, so a test can
        // change the user between two calls.
        auto opened = EmbeddedObjectStorage::open(m_dir.filePath(QStringLiteral("storage")),
                                                  [this] { return m_uid; });
        ASSERT_TRUE(opened.ok());
        m_storage = std::move(opened).value();
    }

    static StorageReference ref(const QString& path) {
        return StorageReference::parse(path).value();
    }

    // Puts `content` at `path`, from a local file or from memory.
    void put(const QString& path, const QByteArray& content, bool fromFile = true) {
        std::unique_ptr<UploadTask> task;
        if (fromFile) {
            // A fresh source name per call (source-0, source-1) makes equal objects come from
            // different local files, so sharing can only follow from the content.
            const QString source = m_dir.filePath(QStringLiteral("source-%1").arg(m_sources++));
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
            // Closing flushes the bytes to disk before putFile reads the source by its name.
            file.close();
            task = m_storage->putFile(ref(path), source, kAudio);
        } else {
            task = m_storage->putData(ref(path), content, kAudio);
        }
        std::optional<UploadSnapshot> last;
        // The upload has already been started here, so this relies on the final snapshot arriving
        // later, while waitFor runs. One delivered inside putFile or putData would be missed and
        // `last` would stay empty.
        QObject::connect(task.get(),
                         &UploadTask::snapshotChanged,
                         task.get(),
                         [&](const UploadSnapshot& s) { last = s; });
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(waitFor([&] { return task->isEnded(); }, 20000));
        ASSERT_TRUE(last.has_value());
        ASSERT_EQ(last->state, UploadState::Success)
            << (last->error ? last->error->message.toStdString() : "");
        // Content that ends up shared must still report its full size as transferred.
        EXPECT_EQ(last->bytesTransferred, content.size());
    }

    // Opens the file on disk directly, without asking the storage, so the signed-in user plays no
    // part. The marker tells a missing file from an empty one.
    QByteArray read(const QString& path) {
        QFile file(m_storage->localPath(ref(path)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    FileId id(const QString& path) { return idOf(m_storage->localPath(ref(path))); }

    // Turns the callback into a return value by waiting for it. If no answer comes in time, the
    // test is marked failed and the caller gets an error status instead of an empty optional.
    Status remove(const QString& path) {
        std::optional<Status> status;
        QObject context;
        m_storage->deleteObject(ref(path), &context, [&](Status s) { status = std::move(s); });
        EXPECT_TRUE(waitFor([&] { return status.has_value(); }));
        return status.value_or(Status(Error{}));
    }

    // Members are destroyed in reverse order, so the storage goes before the user its lambda reads
    // and before the folder it writes in.
    QTemporaryDir m_dir;
    std::optional<QString> m_uid = QStringLiteral("U1");
    std::unique_ptr<EmbeddedObjectStorage> m_storage;
    int m_sources = 0;
};

struct PairCase {
    const char* name;
    QByteArray first;
    QByteArray second;
    bool secondFromFile;
    bool shared;
};

class OneCopyPairs : public OneCopyTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(OneCopyPairs, EqualContentIsStoredOnce) {
    const PairCase& c = GetParam();
    const QString a = QStringLiteral("users/U1/uploads/1_Take.wav");
    const QString b = QStringLiteral("users/U1/uploads/2_Take copy.wav");
    put(a, c.first);
    put(b, c.second, c.secondFromFile);
    EXPECT_EQ(read(a), c.first);
    EXPECT_EQ(read(b), c.second);
    const FileId ia = id(a);
    const FileId ib = id(b);
    // An inode number is unique only within one device, so both must match. The link count adds
    // that no further name is left over: a shared file has exactly the two names put here.
    EXPECT_EQ(ia.inode == ib.inode && ia.device == ib.device, c.shared);
    EXPECT_EQ(ia.links, c.shared ? 2u : 1u);
}

// Flipping the lowest bit always changes the byte: bytesOf(1) ends in 30, the result in 31. The
// parameter is a copy, so the caller's bytes stay as they were; it must not be empty.
QByteArray lastByteChanged(QByteArray bytes) {
    bytes[bytes.size() - 1] = static_cast<char>(bytes.at(bytes.size() - 1) ^ 1);
    return bytes;
}

// In OtherSize the second content is the first without its last byte, so every byte they have in
// common is equal and only the length tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    OneCopyPairs,
    ::testing::Values(
        PairCase{"SameFile", bytesOf(1), bytesOf(1), true, true},
        PairCase{"SameBytesFromMemory", bytesOf(1), bytesOf(1), false, true},
        // Same size, one byte apart at the very end.
        PairCase{"SameSizeOtherBytes", bytesOf(1), lastByteChanged(bytesOf(1)), true, false},
        PairCase{"OtherSize", bytesOf(1), bytesOf(1, 299'999), true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(OneCopyTest, DeletingOrReplacingOneObjectLeavesTheOther) {
    const QString a = QStringLiteral("users/U1/uploads/1_Take.wav");
    const QString b = QStringLiteral("users/U1/uploads/2_Take.wav");
    const QString c = QStringLiteral("users/U1/uploads/3_Take.wav");
    put(a, bytesOf(7));
    put(b, bytesOf(7));
    put(c, bytesOf(7));
    ASSERT_EQ(id(a).links, 3u);

    ASSERT_TRUE(remove(a).ok());
    EXPECT_FALSE(QFile::exists(m_storage->localPath(ref(a))));
    EXPECT_EQ(read(b), bytesOf(7));
    EXPECT_EQ(id(b).links, 2u);
    // Its metadata went with it; the others keep theirs.
    std::optional<Result<ObjectMetadata>> gone;
    std::optional<Result<ObjectMetadata>> kept;
    QObject context;
    m_storage->getMetadata(
        ref(a), &context, [&](Result<ObjectMetadata> m) { gone = std::move(m); });
    m_storage->getMetadata(
        ref(b), &context, [&](Result<ObjectMetadata> m) { kept = std::move(m); });
    // Waits for both answers, so the checks don't depend on which comes first.
    ASSERT_TRUE(waitFor([&] { return gone && kept; }));
    EXPECT_EQ(gone->error().code, ErrorCode::NotFound);
    ASSERT_TRUE(kept->ok());
    EXPECT_EQ((*kept)->size, bytesOf(7).size());

    // Replacing one name with other content writes a new file; the other
    // name keeps the old bytes.
    put(b, bytesOf(8));
    // Writing into the existing file in place would change c as well, since both names lead to it.
    // The count on c goes from 3 to 2 with the delete and to 1 once b has a file of its own.
    EXPECT_EQ(read(b), bytesOf(8));
    EXPECT_EQ(read(c), bytesOf(7));
    EXPECT_EQ(id(c).links, 1u);

    EXPECT_EQ(remove(a).error().code, ErrorCode::NotFound);
}

TEST_F(OneCopyTest, OtherUsersNeverShareAndMayNotDelete) {
    const QString mine = QStringLiteral("users/U1/uploads/1_Take.wav");
    const QString theirs = QStringLiteral("users/U2/uploads/1_Take.wav");
    put(mine, bytesOf(3));
    m_uid = QStringLiteral("U2");
    put(theirs, bytesOf(3));
    EXPECT_EQ(id(mine).links, 1u);
    EXPECT_EQ(id(theirs).links, 1u);
    EXPECT_NE(id(mine).inode, id(theirs).inode);
    // The user is still U2 here, so this is a delete of another user's object.
    EXPECT_EQ(remove(mine).error().code, ErrorCode::PermissionDenied);
    EXPECT_EQ(read(mine), bytesOf(3));
}

} // namespace
} // namespace tc
