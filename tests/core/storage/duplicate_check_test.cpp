// The duplicate check on the embedded backends: a track keeps the hash of
// its audio content, a later upload of the same audio (renamed, retagged)
// is found among the user's own live tracks, a re-encoded one is not, and a
// skipped file leaves neither a track nor a stored object.

#include "core/records/tracks_record.h"
#include "core/storage/duplicate_check.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/upload_batch.h"
#include "core/storage/uploaded_track.h"
#include "core/store/embedded_document_store.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_case_library.h"
#include "support/store/store_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::waitFor;

// Lowest byte first whatever the host's own order, as the size fields of a RIFF file are laid out:
// 8000, or 0x1F40, becomes 40 1F 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
    return b;
}

// Copies exactly four characters of `id`, so a shorter literal won't do. A body of odd length gets
// one zero byte after it that the size field leaves out: the 19 characters of "Final mix,
// mastered" are sized 19 but take 20 bytes, which keeps the next chunk on an even offset.
QByteArray chunk(const char* id, const QByteArray& body) {
    return QByteArray(id, 4) + le32(static_cast<quint32>(body.size())) + body +
           (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A WAV file: a format chunk naming `bits` per sample, a title, the
// samples.
QByteArray wavFile(const QByteArray& title, quint32 bits, int seed = 1) {
    // The length 4 is passed because the literal holds zero bytes and would otherwise end at the
    // first. It says PCM and one channel; the sample rate and the bytes per second follow, 8000
    // and 16000 for 16 bits.
    QByteArray fmt = QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000 * bits / 8);
    // Two 16-bit fields, each a low byte and a zero: the bytes per sample frame and the bits per
    // sample. 16 bits gives 02 00 10 00.
    fmt += static_cast<char>(bits / 8) + QByteArray(1, '\0') + static_cast<char>(bits) +
           QByteArray(1, '\0');
    // 4000 samples, which is 8000 bytes at 16 bits and 12000 at 24.
    QByteArray data(static_cast<qsizetype>(4000 * bits / 8), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Depends on the position and the seed alone, so two files of equal seed and bit depth
        // have identical samples whatever their titles. Seed 1 starts 1, 8, 15; seed 2 starts 2,
        // 9, 16.
        data[i] = static_cast<char>((i * 7 + seed) & 0xff);
    }
    // The title comes before the samples, so a longer one also moves them: from "Take" to "Final
    // mix, mastered" they start 16 bytes later. A match between the two can't rest on whole-file
    // bytes or on a fixed offset.
    const QByteArray body = "WAVE" + chunk("fmt ", fmt) +
                            chunk("LIST", "INFO" + chunk("INAM", title)) + chunk("data", data);
    return "RIFF" + le32(static_cast<quint32>(body.size())) + body;
}

// Runs a real document store and a real object storage side by side in one temporary folder, with
// two users who each own a playlist. Tests start with U1 signed in, and helpers that switch users
// go back to U1.
class DuplicateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        auto store = EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("tunecrate.db")),
                                                 m_harness.uidProvider());
        ASSERT_TRUE(store.ok());
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
        auto storage = EmbeddedObjectStorage::open(m_dir.filePath(QStringLiteral("storage")),
                                                   m_harness.uidProvider());
        ASSERT_TRUE(storage.ok());
        m_objects = std::move(storage).value();
        // Each playlist is committed while its own user is signed in. Its id, P-U1 or P-U2, is the
        // one originOf() later names as the upload's destination.
        for (const char* uid : {"U1", "U2"}) {
            m_harness.signIn(QString::fromLatin1(uid));
            WriteBatch playlist;
            testing::library::addPlaylist(playlist,
                                          QStringLiteral("playlists/P-") + QString::fromLatin1(uid),
                                          QString::fromLatin1(uid),
                                          {});
            ASSERT_TRUE(m_harness.commit(std::move(playlist)).ok());
        }
        m_harness.signIn(QStringLiteral("U1"));
    }

    // The file closes when the function returns, so its bytes are on disk before an upload reads
    // the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static UploadOrigin originOf(const QString& uid) {
        return UploadOrigin{UploadOwner{DocumentReference(QStringLiteral("users/") + uid)},
                            QStringLiteral("P-") + uid};
    }

    // Each call makes a fresh batch on the shared backends, so file indexes start at 0 again. The
    // check is set here, before a caller can start the upload.
    std::unique_ptr<UploadBatch> makeBatch() {
        auto batch =
            std::make_unique<UploadBatch>(m_objects, m_picker, trackCreationHandler(m_store));
        batch->setDuplicateCheck(duplicateCheckFor(m_store));
        return batch;
    }

    // Uploads `paths` as `uid`, with no duplicates expected, and waits for
    // their tracks.
    void uploadClean(const QString& uid, const QStringList& paths) {
        // Signs in first, since the tracks counted below are read as the user who owns them.
        m_harness.signIn(uid);
        const size_t before = tracksOf(uid).size();
        auto batch = makeBatch();
        int questions = 0;
        QObject::connect(batch.get(), &UploadBatch::duplicatesFound, [&] { ++questions; });
        // The picker's answer has to be in place before selectAndUpload() asks for files.
        m_picker.answerPaths(paths);
        batch->selectAndUpload(originOf(uid));
        // Counts from `before`, so the helper also works for a user who already has tracks.
        ASSERT_TRUE(
            waitFor([&] { return tracksOf(uid).size() == before + size_t(paths.size()); }, 20000));
        EXPECT_EQ(questions, 0);
        m_harness.signIn(QStringLiteral("U1"));
    }

    // A failed query gives an empty list, just as having no tracks does; a polling wait then
    // simply asks again.
    std::vector<TracksRecord> tracksOf(const QString& uid) {
        auto result = m_harness.query(Query(TracksRecord::collection())
                                          .whereArrayContains(QStringLiteral("read_allowed"), uid)
                                          .whereEqualTo(QStringLiteral("is_deleted"), false));
        std::vector<TracksRecord> out;
        if (result.ok()) {
            for (const auto& doc : result->documents) {
                out.push_back(TracksRecord::fromSnapshot(doc));
            }
        }
        return out;
    }

    // Turns the asynchronous search into a return value by waiting until the callback has filled
    // `found`. It searches U1's tracks whoever is signed in. On a timeout the caller gets an
    // Error, so a missing answer can't pass for "no match", which is an ok result with an empty
    // optional.
    Result<std::optional<DuplicateMatch>> find(const QString& hash) {
        std::optional<Result<std::optional<DuplicateMatch>>> found;
        QObject context;
        findTrackWithContent(
            *m_store, QStringLiteral("U1"), hash, std::nullopt, &context, [&](auto r) {
                found = std::move(r);
            });
        EXPECT_TRUE(waitFor([&] { return found.has_value(); }));
        return found.value_or(Error{});
    }

    // Lists without QDir::Hidden, so names that start with a dot, as those of partial files do,
    // aren't counted. A folder that doesn't exist gives an empty list.
    QStringList storedObjects() {
        QStringList names =
            QDir(m_dir.filePath(QStringLiteral("storage/users/U1/uploads"))).entryList(QDir::Files);
        return names;
    }

    // Declared first and so destroyed last: the store and the storage below keep their files in
    // it.
    QTemporaryDir m_dir;
    testing::StoreHarness m_harness;
    std::shared_ptr<EmbeddedDocumentStore> m_store;
    std::shared_ptr<ObjectStorage> m_objects;
    testing::ScriptedFilePicker m_picker;
};

// Uploads one original, then a batch of three: index 0 has the same bytes under a new name, index
// 1 another title, index 2 the same title at 24 bits. Only the first two may raise the question.
TEST_F(DuplicateCheckTest, RenamedAndRetaggedCopiesAreFoundAndAReEncodedOneIsNot) {
    uploadClean(QStringLiteral("U1"), {writeFile(QStringLiteral("Take.wav"), wavFile("Take", 16))});
    ASSERT_EQ(tracksOf(QStringLiteral("U1")).size(), 1u);
    const TracksRecord original = tracksOf(QStringLiteral("U1")).front();
    EXPECT_TRUE(original.contentHash().startsWith(QStringLiteral("xxh128:")));

    auto batch = makeBatch();
    std::vector<int> questions;
    QObject::connect(
        batch.get(), &UploadBatch::duplicatesFound, [&](int q) { questions.push_back(q); });
    m_picker.answerPaths({
        writeFile(QStringLiteral("Take copy.wav"), wavFile("Take", 16)),
        writeFile(QStringLiteral("Take retagged.wav"), wavFile("Final mix, mastered", 16)),
        writeFile(QStringLiteral("Take re-encoded.wav"), wavFile("Take", 24)),
    });
    batch->selectAndUpload(originOf(QStringLiteral("U1")));
    ASSERT_TRUE(waitFor([&] { return !questions.empty(); }, 20000));
    // One question covers both copies; a question per file would make this 2.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(batch->duplicateQuestionFiles(questions[0]), (QList<int>{0, 1}));
    ASSERT_TRUE(batch->duplicateAt(0).has_value());
    // The name shown is that of the track already there, "Take", not that of the picked file,
    // "Take copy".
    EXPECT_EQ(batch->duplicateAt(0)->text(), QStringLiteral("Already in P-U1 set › P-U1 as Take"));
    EXPECT_EQ(batch->duplicateAt(1)->trackPath, original.reference().path());
    EXPECT_FALSE(batch->duplicateAt(2).has_value());

    // The question is still open here, so the second track must be the re-encoded file's: a file
    // without a match doesn't wait for the answer.
    ASSERT_TRUE(waitFor([&] { return tracksOf(QStringLiteral("U1")).size() == 2u; }, 20000));
    // `false` skips every file of the question, here 0 and 1, which gives the count of 2 below.
    batch->answerDuplicates(questions[0], false);
    ASSERT_TRUE(waitFor([&] { return !batch->isUploading(); }, 20000));
    EXPECT_EQ(batch->skippedFilesCount(), 2);
    // What the skipped files stored (beside the check) goes again: the
    // first track's object and the re-encoded one's stay.
    ASSERT_TRUE(waitFor([&] { return storedObjects().size() == 2; }, 20000))
        << storedObjects().join(u' ').toStdString();
    EXPECT_EQ(tracksOf(QStringLiteral("U1")).size(), 2u);
}

// Seeds 1 and 2 give the two users different audio, so a hit on either hash can only come from
// that user's track.
TEST_F(DuplicateCheckTest, OnlyTheUsersOwnLiveTracksAreFound) {
    const QByteArray mine = wavFile("Mine", 16, 1);
    const QByteArray theirs = wavFile("Theirs", 16, 2);
    uploadClean(QStringLiteral("U1"), {writeFile(QStringLiteral("Mine.wav"), mine)});
    uploadClean(QStringLiteral("U2"), {writeFile(QStringLiteral("Theirs.wav"), theirs)});
    const QString mineHash = tracksOf(QStringLiteral("U1")).front().contentHash();
    m_harness.signIn(QStringLiteral("U2"));
    ASSERT_EQ(tracksOf(QStringLiteral("U2")).size(), 1u);
    const QString theirHash = tracksOf(QStringLiteral("U2")).front().contentHash();
    m_harness.signIn(QStringLiteral("U1"));
    // With equal hashes the search for U2's audio would find U1's own track and the ownership
    // check below would mean nothing.
    ASSERT_NE(mineHash, theirHash);

    auto found = find(mineHash);
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->trackName, QStringLiteral("Mine"));
    EXPECT_EQ((*found)->playlistName, QStringLiteral("P-U1"));

    // U2's track is live and has this hash, so only its owner can keep it out of the result. No
    // match is still an ok result.
    found = find(theirHash);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value()) << "another user's track";

    // A deleted track holds nothing any more.
    const DocumentReference track = tracksOf(QStringLiteral("U1")).front().reference();
    // Only marks the track as deleted; its record and hash stay in the store. The same hash
    // matched before this update, so the flag alone makes the next search come back empty.
    ASSERT_TRUE(
        m_harness
            .update(track,
                    {{QStringLiteral("is_deleted"), true},
                     {QStringLiteral("deleted_by"), DocumentReference(QStringLiteral("users/U1"))},
                     {QStringLiteral("updated_by"), DocumentReference(QStringLiteral("users/U1"))}})
            .ok());
    found = find(mineHash);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

} // namespace
} // namespace tc
