// The embedded storage checks the signed-in user on every call: a user reads
// only under users/<own uid>/ and stores only audio of the app's types, up to
// the size limit, under users/<own uid>/uploads/; nothing while signed out.
// The table is the one deploy/storage.rules is checked against.

#include "core/storage/atomic_object_writer.h"
#include "core/storage/embedded_object_storage.h"
#include "qt_printers.h"
#include "support/storage/storage_rule_cases.h"
#include "support/store/store_harness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::StorageRuleCase;
using testing::waitFor;

// A storage in a fresh folder whose signed-in user the test sets.
class StorageAccess : public ::testing::Test {
protected:
    // The table's upload limit here: small, so that the cases at and over it
    // are quick (the default, 2 GiB, has a test of its own).
    static constexpr qint64 limit = 64;

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        EmbeddedObjectStorage::Options options;
        options.maxUploadBytes = limit;
        open(options);
    }

    void open(EmbeddedObjectStorage::Options options) {
        m_storage.reset();
        auto storage = EmbeddedObjectStorage::open(
            m_dir.path(), [this] { return m_uid; }, std::move(options));
        ASSERT_TRUE(storage.ok()) << storage.error().message.toStdString();
        m_storage = std::move(storage).value();
    }

    // Puts the object's file in place behind the storage's back.
    void placeObject(const StorageReference& ref, const QByteArray& content) {
        // Nothing here asks who is signed in, so an object can be placed under another user's
        // folder or while signed out.
        const QString path = m_storage->localPath(ref);
        // QFile doesn't create missing folders, so the parent has to exist before the open. The
        // content is flushed when file goes out of scope at the end of the helper.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Returns a marker for a file that can't be opened, so a missing object is not mistaken for an
    // empty one.
    QByteArray objectContent(const StorageReference& ref) const {
        QFile file(m_storage->localPath(ref));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    Status put(const StorageReference& ref,
               const QByteArray& content,
               std::optional<QString> contentType = QStringLiteral("audio/mpeg")) {
        return wait(m_storage->putData(ref, content, {contentType}));
    }
    Status putFile(const StorageReference& ref,
                   const QString& file,
                   std::optional<QString> contentType = QStringLiteral("audio/x-wav")) {
        return wait(m_storage->putFile(ref, file, {contentType}));
    }
    Status wait(std::unique_ptr<UploadTask> task) {
        std::optional<UploadSnapshot> last;
        QObject::connect(task.get(), &UploadTask::snapshotChanged, task.get(), [&](auto& s) {
            if (s.state != UploadState::Running) {
                last = s;
            }
        });
        if (!waitFor([&] { return last.has_value(); }, 20000)) {
            return Error{ErrorCode::Unknown, QStringLiteral("the put never ended")};
        }
        return last->error ? Status(*last->error) : Status(Done{});
    }

    // Drops the URL and keeps only whether the call succeeded and with which error. The callback
    // fills a local by reference, hence the wait before returning.
    Status downloadUrl(const StorageReference& ref) {
        std::optional<Result<QUrl>> url;
        m_storage->downloadUrl(ref, &m_context, [&](Result<QUrl> u) { url = u; });
        EXPECT_TRUE(waitFor([&] { return url.has_value(); }));
        return *url ? Status(Done{}) : Status(url->error());
    }

    Status metadata(const StorageReference& ref) {
        std::optional<Result<ObjectMetadata>> metadata;
        m_storage->getMetadata(ref, &m_context, [&](Result<ObjectMetadata> m) { metadata = m; });
        EXPECT_TRUE(waitFor([&] { return metadata.has_value(); }));
        return *metadata ? Status(Done{}) : Status(metadata->error());
    }

    // Stops at the first partial file found anywhere under the storage's folder.
    bool hasPartialFiles() const {
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (storage_detail::isPartialFileName(QFileInfo(it.next()).fileName())) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order, so the storage goes before the user id its lambda
    // reads and before the folder is removed. Keep this order.
    QTemporaryDir m_dir;
    // Empty means signed out, which is also how each test starts.
    std::optional<QString> m_uid;
    std::unique_ptr<EmbeddedObjectStorage> m_storage;
    QObject m_context;
};

class StorageAccessTable : public StorageAccess,
                           public ::testing::WithParamInterface<StorageRuleCase> {};

// Every case with an object already in place, so that an allowed read
// succeeds and a refused one is refused for the rule, not for a missing file.
TEST_P(StorageAccessTable, EveryCallFollowsTheRule) {
    const StorageRuleCase& c = GetParam();
    const StorageReference ref = StorageReference::parse(c.path).value();
    placeObject(ref, "stored before");
    m_uid = c.uid;
    const auto expectOutcome = [&](const Status& status, const char* call) {
        if (c.allowed) {
            EXPECT_TRUE(status.ok()) << call << ": " << status.error().toString().toStdString();
            return;
        }
        ASSERT_FALSE(status.ok()) << call;
        EXPECT_EQ(status.error().code, ErrorCode::PermissionDenied) << call;
        EXPECT_TRUE(status.error().message.contains(c.path)) << call;
    };
    if (c.access == storage_access::Access::Read) {
        expectOutcome(downloadUrl(ref), "downloadUrl");
        expectOutcome(metadata(ref), "getMetadata");
    } else {
        const QByteArray written(c.bytes(limit), 'w');
        expectOutcome(put(ref, written, c.contentType), "putData");
        EXPECT_EQ(objectContent(ref), c.allowed ? written : "stored before");
        EXPECT_FALSE(hasPartialFiles());
    }
}

INSTANTIATE_TEST_SUITE_P(Table,
                         StorageAccessTable,
                         ::testing::ValuesIn(testing::storageRuleCases()),
                         testing::storageRuleCaseName);

TEST_F(StorageAccess, TheUserIsReadAtEachCall) {
    const StorageReference own =
        StorageReference::parse(QStringLiteral("users/U1/uploads/a.wav")).value();
    m_uid = QStringLiteral("U1");
    ASSERT_TRUE(put(own, "abc").ok());
    ASSERT_TRUE(downloadUrl(own).ok());

    m_uid = QStringLiteral("U2"); // another user signs in
    EXPECT_EQ(downloadUrl(own).error().code, ErrorCode::PermissionDenied);
    EXPECT_EQ(metadata(own).error().code, ErrorCode::PermissionDenied);
    EXPECT_EQ(put(own, "overwritten").error().code, ErrorCode::PermissionDenied);

    m_uid.reset(); // signed out
    const Status refused = put(own, "overwritten");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::PermissionDenied);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("Nobody is signed in")));
    EXPECT_EQ(objectContent(own), QByteArray("abc"));
}

TEST_F(StorageAccess, ARefusedPutTouchesNoFolder) {
    m_uid = QStringLiteral("U1");
    for (const char* path : {"users/U2/uploads/new/x.wav", "users/U1/new/folder/x.wav"}) {
        const auto ref = StorageReference::parse(QString::fromUtf8(path)).value();
        EXPECT_EQ(put(ref, "x").error().code, ErrorCode::PermissionDenied) << path;
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("users"))));
}

// The limit a storage takes by default is the rules file's 2 GiB; a file over
// it is refused by its size, before a byte of it is read.
TEST_F(StorageAccess, AFileOverTheDefaultLimitIsRefusedBeforeItIsRead) {
    open({});
    m_uid = QStringLiteral("U1");
    const QString big = m_dir.filePath(QStringLiteral("big.wav")); // sparse: no disk used
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(storage_access::defaultMaxUploadBytes + 1));
    }
    ASSERT_EQ(storage_access::defaultMaxUploadBytes, qint64{2147483648});
    const auto ref = StorageReference::parse(QStringLiteral("users/U1/uploads/big.wav")).value();
    const Status refused = putFile(ref, big);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::PermissionDenied);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("2,147,483,648")))
        << refused.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_storage->localPath(ref)));
    EXPECT_FALSE(hasPartialFiles());
}

// A file that grows past the limit while it is copied is stopped there.
TEST_F(StorageAccess, AFileThatGrowsPastTheLimitWhileItIsStoredIsRefused) {
    const QString source = m_dir.filePath(QStringLiteral("growing.wav"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'a'));
    }
    EmbeddedObjectStorage::Options options;
    options.maxUploadBytes = 3 * 4096;
    options.chunkSize = 4096;
    options.afterChunk = [source](const QString&, qint64 written) -> Status {
        if (written == 4096) { // the recording goes on
            QFile file(source);
            if (file.open(QIODevice::Append))
                file.write(QByteArray(4 * 4096, 'b'));
        }
        return Done{};
    };
    open(options);
    m_uid = QStringLiteral("U1");
    const auto ref = StorageReference::parse(QStringLiteral("users/U1/uploads/g.wav")).value();
    const Status refused = putFile(ref, source);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::PermissionDenied);
    EXPECT_FALSE(QFileInfo::exists(m_storage->localPath(ref)));
    EXPECT_FALSE(hasPartialFiles());
}

} // namespace
} // namespace tc
