// An upload interrupted by quitting the app goes on from its kept session
// when the same file is uploaded again after a restart, and only then.

#include "hosted/storage/upload_sessions.h"
#include "storage_test_support.h"
#include "support/store/file_modes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::waitFor;

// What happens to the file between the two runs.
enum class Meanwhile { Nothing, Edited, ChangedInPlace };

struct RestartCase {
    const char* name;
    Meanwhile meanwhile;
    bool resumed;                     // the second run goes on with the session
    std::optional<ErrorCode> failure; // of the second run
};

class UploadRestartTest : public HostedStorageTest,
                          public ::testing::WithParamInterface<RestartCase> {
protected:
    void SetUp() override {
        HostedStorageTest::SetUp();
        storage = makeStorage();
        bytes = randomBytes(6 * kChunk + 999);
        writeFile(bytes);
    }
    std::unique_ptr<HostedObjectStorage> makeStorage() {
        HostedStorageOptions kept = options();
        kept.sessionJournalPath = journal();
        return std::make_unique<HostedObjectStorage>(config(), tokens, &network, kept);
    }
    QString journal() const { return dir.filePath(QStringLiteral("uploads.json")); }
    QString file() const { return dir.filePath(QStringLiteral("Take 1.wav")); }
    void writeFile(const QByteArray& content, std::optional<QDateTime> modified = {}) {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        if (modified) {
            ASSERT_TRUE(out.setFileTime(*modified, QFileDevice::FileModificationTime));
        }
    }

    QTemporaryDir dir;
    QByteArray bytes;
};

TEST_P(UploadRestartTest, TheSameFileGoesOnFromTheKeptSession) {
    const QString first = QStringLiteral("users/u1/uploads/100_0.wav");
    const QString second = QStringLiteral("users/u1/uploads/200_0.wav");
    {
        // The first run: two chunks in, then the app quits (the upload's
        // view goes first, then the storage).
        Recorder recorder;
        auto task = storage->putFile(ref(first), file(), {});
        recorder.watch(*task);
        ASSERT_TRUE(waitFor([&] {
            return !recorder.snapshots.empty() && recorder.last().bytesTransferred >= 2 * kChunk;
        }));
        task.reset();
        storage.reset();
    }
    EXPECT_EQ(server.cancelledSessions(), 0) << "the session was dropped at quit";
    EXPECT_EQ(server.openSessions(), 1);
    ASSERT_TRUE(QFileInfo::exists(journal()));
    EXPECT_EQ(testing::modeOf(journal()), 0600);

    const QDateTime modified = QFileInfo(file()).lastModified();
    QByteArray content = bytes;
    switch (GetParam().meanwhile) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::Edited: // a new take saved over it
        content[10] = static_cast<char>(~content[10]);
        writeFile(content, modified.addSecs(60));
        break;
    case Meanwhile::ChangedInPlace: // same size, same time: only the bytes say
        content[10] = static_cast<char>(~content[10]);
        writeFile(content, modified);
        break;
    }

    // The next run: the same file picked again gets a new path.
    storage = makeStorage();
    const qsizetype before = server.uploadOffsets().size();
    Recorder again;
    auto task = storage->putFile(ref(second), file(), {});
    again.watch(*task);
    ASSERT_TRUE(waitFor([&] { return again.ended; }, 60000));
    const QList<qint64> offsets = server.uploadOffsets();
    EXPECT_EQ(server.sessionsStarted(), GetParam().resumed ? 1 : 2);
    if (GetParam().failure) {
        ASSERT_EQ(again.last().state, UploadState::Error);
        EXPECT_EQ(again.last().error->code, *GetParam().failure);
        EXPECT_TRUE(waitFor([&] { return server.objectCount() == 0; }));
        return;
    }
    ASSERT_EQ(again.last().state, UploadState::Success)
        << again.last().error->toString().toStdString();
    if (GetParam().resumed) {
        // Only what the session lacked was sent, and the object keeps the
        // path its session was opened for.
        ASSERT_GT(offsets.size(), before);
        EXPECT_GE(offsets[before], 2 * kChunk) << "sent again from the start";
        ASSERT_TRUE(server.object(first).has_value());
        EXPECT_EQ(server.object(first)->sha256,
                  QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        EXPECT_FALSE(server.object(second).has_value());
    } else {
        EXPECT_EQ(server.object(second)->sha256,
                  QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    }
    // The upload's download URL is that object's, and the journal is done
    // with its session (an edited file's old one stays until it expires).
    const QString object = GetParam().resumed ? first : second;
    const Result<QUrl> url =
        wait<QUrl>([&](QObject* c, auto cb) { storage->downloadUrl(ref(second), c, cb); });
    ASSERT_TRUE(url.ok()) << url.error().toString().toStdString();
    EXPECT_TRUE(
        url->toString(QUrl::FullyEncoded).contains(QString::fromLatin1(encodeObjectPath(object))))
        << url->toString().toStdString();
    EXPECT_EQ(UploadSessionJournal(journal(), objectsUrl(config())).sessions().size(),
              GetParam().resumed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    UploadRestartTest,
    ::testing::Values(RestartCase{"Unchanged", Meanwhile::Nothing, true, std::nullopt},
                      RestartCase{"Edited", Meanwhile::Edited, false, std::nullopt},
                      // The part sent before the quit is not the file's any
                      // more: the MD5 tells, and the object goes.
                      RestartCase{
                          "ChangedInPlace", Meanwhile::ChangedInPlace, true, ErrorCode::DataLoss}),
    [](const auto& param) { return std::string(param.param.name); });

// A kept session is only ever handed to the same user's upload of that file,
// and not twice at once; one pointing anywhere but the storage is ignored.
TEST(UploadSessionJournalTest, HandsOutAKeptSessionOnlyForTheSameFileUserAndOrigin) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.json"));
    const QUrl base(QStringLiteral("https://storage.example.com/v0/b/bucket/o"));
    const QUrl session(QStringLiteral("https://storage.example.com/v0/b/bucket/o?upload_id=1"));
    {
        UploadSessionJournal journal(path, base);
        journal.keep(KeptUploadSession{session,
                                       QStringLiteral("users/u1/uploads/1_0.wav"),
                                       QStringLiteral("/music/take.wav"),
                                       100,
                                       5000,
                                       QStringLiteral("audio/x-wav"),
                                       QDateTime::currentMSecsSinceEpoch()});
        journal.release(session);
    }
    UploadSessionJournal journal(path, base);
    const QString folder = QStringLiteral("users/u1/uploads");
    const QString wav = QStringLiteral("audio/x-wav");
    EXPECT_FALSE(journal.take(QStringLiteral("/music/other.wav"), 100, 5000, wav, folder));
    EXPECT_FALSE(journal.take(QStringLiteral("/music/take.wav"), 101, 5000, wav, folder));
    EXPECT_FALSE(journal.take(QStringLiteral("/music/take.wav"), 100, 5001, wav, folder));
    EXPECT_FALSE(journal.take(
        QStringLiteral("/music/take.wav"), 100, 5000, wav, QStringLiteral("users/u2/uploads")));
    ASSERT_TRUE(journal.take(QStringLiteral("/music/take.wav"), 100, 5000, wav, folder));
    EXPECT_FALSE(journal.take(QStringLiteral("/music/take.wav"), 100, 5000, wav, folder))
        << "handed out twice";

    // Read with another storage's address: not a session of this storage.
    EXPECT_TRUE(
        UploadSessionJournal(path, QUrl(QStringLiteral("https://evil.example.com/v0/b/bucket/o")))
            .sessions()
            .isEmpty());
    // Old entries are dropped.
    EXPECT_TRUE(UploadSessionJournal(path,
                                     base,
                                     [] {
                                         return QDateTime::currentMSecsSinceEpoch() +
                                                UploadSessionJournal::kKeptForMs + 1000;
                                     })
                    .sessions()
                    .isEmpty());
}

} // namespace
} // namespace tc::hosted
