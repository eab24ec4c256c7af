// The track document made for a finished upload, and the whole road from the
// picker to the track with the embedded storage and document store.

#include "core/records/tracks_record.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/upload_batch.h"
#include "core/storage/uploaded_track.h"
#include "core/store/embedded_document_store.h"
#include "fake_object_storage.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_case_library.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::waitFor;

// The id U1 has to match the user signed in by the store fixture and the entries expected in the
// access lists.
const DocumentReference kUser(QStringLiteral("users/U1"));

// The selection time and position stay unset, which gives the track the fixed order -10.0. Tests
// of the computed order set both themselves.
UploadOrigin originFor(const QString& playlist) {
    return UploadOrigin{UploadOwner{kUser}, playlist};
}

// Only the local path and the URL vary between tests. The storage path is the same in every
// result, and no field of the track is taken from it.
UploadedFileStruct finished(const QString& filePath, const QString& url) {
    UploadedFileStruct::Fields f;
    f.filePath = filePath;
    f.storagePath = QStringLiteral("users/U1/uploads/1_2.wav");
    f.storageDownloadUrl = url;
    f.uploadProgress = 1.0;
    f.sizeInBytes = 10;
    return UploadedFileStruct(f);
}

TEST(UploadedTrackData, HasEveryFieldOfANewTrack) {
    const auto data = uploadedTrackData(
        finished(QStringLiteral("/m/Intro.Take2.wav"), QStringLiteral("file:///s/1_2.wav")),
        originFor(QStringLiteral("P1")));
    ASSERT_TRUE(data.ok());
    // The whole map is compared, so a field that is added, dropped or renamed fails the test. The
    // track name is the file name up to its first dot: `/m/Intro.Take2.wav` gives `Intro`, not
    // `Intro.Take2`. The access lists hold the bare id `U1` taken from `users/U1`, while the owner
    // fields hold the full reference. Both times are placeholders that the store fills in when it
    // writes.
    const ValueMap expected{
        {QStringLiteral("playlist_ref"), DocumentReference(QStringLiteral("playlists/P1"))},
        {QStringLiteral("order"), -10.0},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("timeline_duration_in_seconds"), 1},
        {QStringLiteral("timeline_duration_in_seconds_as_double"), 1.0},
        {QStringLiteral("owner_ref"), kUser},
        {QStringLiteral("created_by"), kUser},
        {QStringLiteral("updated_by"), kUser},
        {QStringLiteral("track_name"), QStringLiteral("Intro")},
        {QStringLiteral("track_file_url"), QStringLiteral("file:///s/1_2.wav")},
        {QStringLiteral("source_file_path"), QStringLiteral("/m/Intro.Take2.wav")},
        {QStringLiteral("created_at"), Value::serverTimestamp()},
        {QStringLiteral("updated_at"), Value::serverTimestamp()},
        {QStringLiteral("read_allowed"), Value::fromStringList({QStringLiteral("U1")})},
        {QStringLiteral("write_allowed"), Value::fromStringList({QStringLiteral("U1")})},
    };
    EXPECT_EQ(*data, expected) << data->debugString().toStdString();
    // The integer and the double placeholders are of their own kinds.
    EXPECT_TRUE(
        data->value(QStringLiteral("timeline_duration_in_seconds")).is(Value::Type::Integer));
    EXPECT_TRUE(data->value(QStringLiteral("order")).is(Value::Type::Double));
}

// Where new tracks land in a list ordered by `order` ascending: before the
// tracks already there, a later selection before an earlier one, the files
// of one selection in pick order.
TEST(UploadedTrackData, OrderPutsNewSelectionsFirstAndKeepsThePickOrder) {
    // The two selections lie 1000 microseconds apart, just more than the highest position used,
    // 999. A double holds whole numbers exactly up to 2^53, about 9.0e15, so at the size of these
    // timestamps, about 1.8e15, single steps can still be told apart.
    const Timestamp earlier = Timestamp::fromMicroseconds(1799110263118819);
    const Timestamp later = Timestamp::fromMicroseconds(1799110263118819 + 1000);
    struct Case {
        const char* name;
        double before;
        double after;
    };
    // The first case is the tightest: one millisecond between selections must outweigh 999 places
    // within one. The last two take position 999, the largest order of the selection, and still
    // require it to sort before -10.0 and 0.0.
    const Case cases[] = {
        {"a later selection's last file before an earlier one's first",
         uploadedTrackOrder(later, 999),
         uploadedTrackOrder(earlier, 0)},
        {"pick order within a selection",
         uploadedTrackOrder(earlier, 0),
         uploadedTrackOrder(earlier, 1)},
        {"the thousandth file still in order",
         uploadedTrackOrder(earlier, 998),
         uploadedTrackOrder(earlier, 999)},
        {"before an upload of the fixed order", uploadedTrackOrder(earlier, 999), -10.0},
        {"before a reordered track", uploadedTrackOrder(earlier, 999), 0.0},
    };
    for (const Case& c : cases) {
        // The comparison is strict, because two equal orders would leave the place of the tracks
        // in the list undecided.
        EXPECT_LT(c.before, c.after) << c.name;
    }

    // With a selection time set, the order comes from the time and the position instead of the
    // fixed -10.0.
    UploadOrigin picked = originFor(QStringLiteral("P1"));
    picked.selectedAt = earlier;
    picked.position = 2;
    const auto data = uploadedTrackData(
        finished(QStringLiteral("/m/a.wav"), QStringLiteral("file:///s/a.wav")), picked);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->value(QStringLiteral("order")), Value(uploadedTrackOrder(earlier, 2)));
}

// A result without a path or URL is not an error. The fields are still written, as empty strings,
// so a reader finds them in the document.
TEST(UploadedTrackData, MissingPathAndUrlGiveEmptyTexts) {
    const auto data = uploadedTrackData(UploadedFileStruct(), originFor(QStringLiteral("P1")));
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->value(QStringLiteral("track_name")), Value(QString()));
    EXPECT_EQ(data->value(QStringLiteral("track_file_url")), Value(QString()));
    EXPECT_EQ(data->value(QStringLiteral("source_file_path")), Value(QString()));
}

// The two refusals differ in kind. An empty id means that nothing is selected, a state the user
// can change, while `a/b` is an id that can never name a playlist: it would give the path
// `playlists/a/b`, one segment more than `playlists/P1`.
TEST(UploadedTrackData, NeedsAValidSelectedPlaylist) {
    const auto file = finished(QStringLiteral("/m/a.wav"), QStringLiteral("file:///a"));
    const auto none = uploadedTrackData(file, originFor(QString()));
    // The error is read only after this fatal check, since a successful result has none to give.
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ErrorCode::FailedPrecondition);
    EXPECT_TRUE(none.error().message.contains(QStringLiteral("No playlist")));
    const auto bad = uploadedTrackData(file, originFor(QStringLiteral("a/b")));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, ErrorCode::InvalidArgument);
}

// A signed-in user's embedded document store in a temporary folder.
class TrackStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the store
    // without checking it again.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        auto store = EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("tunecrate.db")),
                                                 m_harness.uidProvider());
        ASSERT_TRUE(store.ok()) << store.error().message.toStdString();
        m_store = std::move(store).value();
        // The harness receives a plain pointer and does not share ownership, so a test that drops
        // the store early has to detach it first.
        m_harness.attach(m_store.get(), 0);
        m_harness.signIn(QStringLiteral("U1"));
        // The playlists the uploads go to (the rules make a track only in a
        // playlist its maker may write).
        WriteBatch playlists;
        testing::library::addPlaylist(
            playlists, QStringLiteral("playlists/P1"), QStringLiteral("U1"));
        // The second playlist exists so that a track sent to the wrong one would be written and
        // then caught by its reference, not merely refused by the rules.
        testing::library::addPlaylist(
            playlists, QStringLiteral("playlists/P2"), QStringLiteral("U1"));
        ASSERT_TRUE(m_harness.commit(std::move(playlists)).ok());
    }

    // The user's tracks, ordered by path.
    std::vector<TracksRecord> tracks() {
        // The filter matches the access list that a new track gets from its owner, and it does not
        // look at the playlist. The query names no order, so tests that care about the sequence
        // sort the result themselves.
        auto result = m_harness.query(
            Query(TracksRecord::collection())
                .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1")));
        // A fatal assertion is not possible here because the function returns a value.
        EXPECT_TRUE(result.ok());
        std::vector<TracksRecord> out;
        for (const auto& doc : result->documents) {
            out.push_back(TracksRecord::fromSnapshot(doc));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its store before the
    // harness that supplied the uid provider, and before the folder holding the database is
    // removed.
    QTemporaryDir m_dir;
    testing::StoreHarness m_harness;
    std::shared_ptr<EmbeddedDocumentStore> m_store;
};

TEST_F(TrackStoreTest, CreatesTheTrackDocument) {
    QObject context;
    // The outer optional tells whether the callback has run and the inner result whether the
    // creation succeeded. That is why the reference is reached with two dereferences further down.
    std::optional<Result<DocumentReference>> created;
    // Taken before the call, this is a lower bound for the creation time that the store fills in.
    const Timestamp before = Timestamp::now();
    createTrackForUploadedFile(
        *m_store,
        finished(QStringLiteral("/m/My.Song.v2.mp3"), QStringLiteral("file:///s/x.mp3")),
        originFor(QStringLiteral("P1")),
        &context,
        [&](Result<DocumentReference> r) { created = r; });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(created->ok()) << created->error().message.toStdString();
    EXPECT_EQ((*created)->parent().path(), QStringLiteral("tracks"));
    EXPECT_EQ((*created)->id().size(), 20);

    // The document is read back from the store, so the checks below see what was written, with the
    // time placeholders already replaced by real times.
    const auto snapshot = m_harness.get(**created);
    ASSERT_TRUE(snapshot.ok());
    const TracksRecord track = TracksRecord::fromSnapshot(*snapshot);
    EXPECT_EQ(track.playlistRef(), DocumentReference(QStringLiteral("playlists/P1")));
    EXPECT_EQ(track.order(), -10.0);
    EXPECT_FALSE(track.isDeleted());
    EXPECT_EQ(track.timelineDurationInSeconds(), 1);
    EXPECT_EQ(track.timelineDurationInSecondsAsDouble(), 1.0);
    EXPECT_EQ(track.ownerRef(), kUser);
    EXPECT_EQ(track.createdBy(), kUser);
    EXPECT_EQ(track.updatedBy(), kUser);
    // `My.Song.v2.mp3` is cut at the first dot, not at the extension.
    EXPECT_EQ(track.trackName(), QStringLiteral("My"));
    EXPECT_EQ(track.trackFileUrl(), QStringLiteral("file:///s/x.mp3"));
    EXPECT_EQ(track.sourceFilePath(), QStringLiteral("/m/My.Song.v2.mp3"));
    EXPECT_EQ(track.readAllowed(), std::vector<QString>{QStringLiteral("U1")});
    EXPECT_EQ(track.writeAllowed(), std::vector<QString>{QStringLiteral("U1")});
    ASSERT_TRUE(track.createdAt().has_value());
    EXPECT_GE(*track.createdAt(), before);
    // Both placeholders belong to one write and are resolved to the same time, so a new track
    // counts as never updated.
    EXPECT_EQ(track.createdAt(), track.updatedAt());
    EXPECT_FALSE(track.deletedBy().has_value());
}

TEST_F(TrackStoreTest, WithoutAPlaylistNothingIsCreated) {
    QObject context;
    std::optional<Result<DocumentReference>> created;
    createTrackForUploadedFile(*m_store,
                               finished(QStringLiteral("/m/a.wav"), QStringLiteral("u")),
                               originFor(QString()),
                               &context,
                               [&](Result<DocumentReference> r) { created = r; });
    EXPECT_FALSE(created.has_value()) << "never inside the call";
    // The refusal needs no store access, yet it arrives through the event loop like a real result,
    // so callers have a single order of events to handle.
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_FALSE(created->ok());
    EXPECT_EQ(created->error().code, ErrorCode::FailedPrecondition);
    EXPECT_TRUE(tracks().empty());
}

TEST_F(TrackStoreTest, AHandlerThatOutlivesTheStoreCreatesNothingAndReportsCancelled) {
    // The handler is given the shared pointer but must not keep the store alive through it. If it
    // did, the track would be created after the reset below and no cancellation would be reported.
    const UploadCompletionHandler handler = trackCreationHandler(m_store);
    // The harness was given a plain pointer, so it is detached before the store is destroyed.
    m_harness.attach(nullptr, 0);
    m_store.reset(); // the app shuts down while an upload finishes
    std::optional<Status> result;
    // The handler must report its outcome even with no store left, or whoever waits for the status
    // would wait forever.
    handler(finished(QStringLiteral("/m/a.wav"), QStringLiteral("file:///s/a.wav")),
            originFor(QStringLiteral("P1")),
            [&](Status status) { result = status; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().code, ErrorCode::Cancelled);
}

TEST_F(TrackStoreTest, PickedFilesBecomeTracksOfThePlaylistSelectedAtTheStart) {
    auto storage = EmbeddedObjectStorage::open(m_dir.filePath(QStringLiteral("storage")),
                                               m_harness.uidProvider());
    ASSERT_TRUE(storage.ok());
    // The batch works against the storage interface, so the same code runs here with the embedded
    // storage and in the next test with the fake.
    const std::shared_ptr<ObjectStorage> objects = std::move(storage).value();
    testing::ScriptedFilePicker picker;
    // The name on disk really contains `%20`. If the picked path were decoded on the way, the
    // upload would look for `Take 1.wav`, which does not exist, and would fail.
    const QString good = m_dir.filePath(QStringLiteral("Take%201.wav"));
    const QString other = m_dir.filePath(QStringLiteral("Intro.Take2.mp3"));
    for (const QString& path : {good, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300'000, 'a'));
    }
    // The middle file is never written to disk. Its place between two good ones shows that a
    // failure does not stop the files after it.
    picker.answerPaths({good, m_dir.filePath(QStringLiteral("vanished.wav")), other});

    // The batch is held by pointer so that it can be destroyed in the middle of the test.
    auto batch = std::make_unique<UploadBatch>(objects, picker, trackCreationHandler(m_store));
    QString selected = QStringLiteral("P1"); // the app's selection, read at the start
    batch->selectAndUpload(originFor(selected));
    // The origin was built from the old value when the upload began, so this change must not reach
    // the tracks.
    selected = QStringLiteral("P2");
    // Both conditions are needed: a batch that has not yet taken in its files is not uploading
    // either, and the wait could end too early.
    ASSERT_TRUE(
        waitFor([&] { return batch->filesToUploadCount() == 3 && !batch->isUploading(); }, 20000));
    EXPECT_EQ(batch->uploadedFilesCount(), 2);
    EXPECT_EQ(batch->failedFilesCount(), 1);
    // Errors are kept by pick position, and position 1 is the file that does not exist.
    ASSERT_TRUE(batch->errorAt(1).has_value());
    EXPECT_EQ(batch->errorAt(1)->code, ErrorCode::NotFound);

    batch.reset(); // the dialog closes; the tracks are still written
    // The batch's counters cover the uploads only, so the written tracks are awaited by querying
    // the store.
    ASSERT_TRUE(waitFor([&] { return tracks().size() == 2; }, 20000));
    QStringList names;
    for (const TracksRecord& track : tracks()) {
        names << track.trackName();
        EXPECT_EQ(track.playlistRef(), DocumentReference(QStringLiteral("playlists/P1")));
        const QUrl url(track.trackFileUrl());
        // The embedded storage gives out `file:` URLs, so the stored object can be opened directly
        // and its size compared with the 300,000 bytes written above.
        ASSERT_TRUE(url.isLocalFile()) << track.trackFileUrl().toStdString();
        EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), 300'000);
        EXPECT_TRUE(track.sourceFilePath() == good || track.sourceFilePath() == other);
    }
    // Track ids are generated, so the order in which the query returns the tracks says nothing.
    // Sorting makes the comparison stable.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Intro"), QStringLiteral("Take%201")}));
}

// Uploads that finish in reverse order still become tracks in pick order:
// created one after the other in that order, and listed in it.
TEST_F(TrackStoreTest, TracksOfUploadsThatFinishInReverseAreListedInPickOrder) {
    // With the fake storage the uploads finish when the test says so, and the picked paths need
    // not exist on disk.
    auto objects = std::make_shared<testing::FakeObjectStorage>();
    testing::ScriptedFilePicker picker;
    // The picker's answers are prepared in advance, one for each selection: three files for the
    // first and two for the second.
    picker.answerPaths({QStringLiteral("/m/One.wav"),
                        QStringLiteral("/m/Two.wav"),
                        QStringLiteral("/m/Three.wav")});
    picker.answerPaths({QStringLiteral("/m/Four.wav"), QStringLiteral("/m/Five.wav")});
    // The batch is declared after the picker it uses, so it is destroyed first.
    UploadBatch batch(objects, picker, trackCreationHandler(m_store));
    // The origin carries no selection time or position. The batch has to supply them, because with
    // the fixed order all five tracks would tie at -10.0.
    batch.selectAndUpload(originFor(QStringLiteral("P1")));
    // Waiting for all three puts fixes the numbering: tasks 0 to 2 belong to the first selection,
    // and 3 and 4 to the second.
    ASSERT_TRUE(waitFor([&] { return objects->puts.size() == 3; }));
    // A second selection, later; its tracks come first.
    batch.selectAndUpload(originFor(QStringLiteral("P1")));
    ASSERT_TRUE(waitFor([&] { return objects->puts.size() == 5; }));
    // Task 4, `Five`, finishes first and task 0, `One`, last. Running the event loop after each
    // one lets that completion be handled before the next arrives.
    for (int i : {4, 3, 2, 1, 0}) {
        objects->task(static_cast<size_t>(i)).succeed(10);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return tracks().size() == 5; }));

    // This lists one playlist by ascending `order`, so the smallest value comes first.
    auto listed = m_harness.query(
        Query(TracksRecord::collection())
            .whereEqualTo(QStringLiteral("playlist_ref"),
                          DocumentReference(QStringLiteral("playlists/P1")))
            .whereEqualTo(QStringLiteral("is_deleted"), false)
            .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
            .orderBy(QStringLiteral("order")));
    ASSERT_TRUE(listed.ok()) << listed.error().message.toStdString();
    QStringList names;
    for (const auto& doc : listed->documents) {
        names << TracksRecord::fromSnapshot(doc).trackName();
    }
    // The later selection has the smaller orders and leads, and within each selection the pick
    // order holds.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Four"),
                           QStringLiteral("Five"),
                           QStringLiteral("One"),
                           QStringLiteral("Two"),
                           QStringLiteral("Three")}));

    std::vector<TracksRecord> created = tracks();
    // The comparison dereferences the creation times, which the store sets on every track it
    // writes. The expected sequence relies on those times being different.
    std::sort(created.begin(), created.end(), [](const TracksRecord& a, const TracksRecord& b) {
        return *a.createdAt() < *b.createdAt();
    });
    QStringList byCreation;
    for (const TracksRecord& track : created) {
        byCreation << track.trackName();
    }
    // Creation follows the order of picking across both selections, unlike the list above. `One`
    // finished uploading last and is still created first, so the other four tracks had to wait for
    // it.
    EXPECT_EQ(byCreation,
              (QStringList{QStringLiteral("One"),
                           QStringLiteral("Two"),
                           QStringLiteral("Three"),
                           QStringLiteral("Four"),
                           QStringLiteral("Five")}));
}

} // namespace
} // namespace tc
