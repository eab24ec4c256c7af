// Loading the demo library into the embedded store and object storage: what
// it writes, as read back from a reopened store, and how it fails.

#include "core/demo/demo_audio.h"
#include "core/demo/demo_library.h"
#include "core/demo/demo_library_content.h"
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/uploaded_track.h"
#include "core/store/embedded_document_store.h"
#include "support/store/store_harness.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tc {
namespace {

using testing::waitFor;

// The id in this path is the uid that SetUp signs in and that the storage reports. The access
// lists in kOnlyU1 and the read_allowed filters below use the same id, so all of them must change
// together.
const DocumentReference kUser(QStringLiteral("users/U1"));
const std::vector<QString> kOnlyU1{QStringLiteral("U1")};

// A store that forwards everything but refuses every commit.
class RefusingCommitStore : public DocumentStore {
public:
    // Keeps a reference only, so the wrapped store must outlive every call made through this
    // object. After the fixture's reopenStore() has destroyed that store, the wrapper must not be
    // used again.
    explicit RefusingCommitStore(DocumentStore& inner) : m_inner(inner) {}
    void
    getDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        // Reads reach the real store, so a load through this wrapper sees the true contents and
        // the refused commit is the one thing that differs.
        m_inner.getDocument(r, c, std::move(cb));
    }
    Subscription
    watchDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        return m_inner.watchDocument(r, c, std::move(cb));
    }
    void runQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        m_inner.runQuery(q, c, std::move(cb));
    }
    Subscription watchQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        return m_inner.watchQuery(q, c, std::move(cb));
    }
    // The batch parameter has no name because it is dropped: nothing of it reaches the inner
    // store, which is why the test can expect an unchanged database afterwards.
    void commit(WriteBatch, QObject* c, StatusCallback cb) override {
        // The queued call delivers the error from the event loop, after commit() has returned, as
        // an asynchronous store would. With c as the receiver, Qt drops the call if c is destroyed
        // first.
        QMetaObject::invokeMethod(
            c,
            [cb = std::move(cb)] {
                cb(Error{ErrorCode::Unavailable, QStringLiteral("The database is locked.")});
            },
            Qt::QueuedConnection);
    }

private:
    DocumentStore& m_inner;
};

// A signed-in user's embedded store and object storage in a temporary folder.
class DemoLibraryTest : public ::testing::Test {
protected:
    // A fatal failure here, also one inside openStore(), makes GoogleTest skip the test body, so
    // the tests can use m_store and m_storage without checking them for null.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_harness.signIn(QStringLiteral("U1"));
        openStore();
        // The lambda reads m_storageUid each time it is called rather than copying it now. A test
        // can therefore change the storage's user after SetUp without touching the user of the
        // document store.
        auto storage = EmbeddedObjectStorage::open(m_dir.filePath(QStringLiteral("storage")),
                                                   [this] { return m_storageUid; });
        ASSERT_TRUE(storage.ok()) << storage.error().message.toStdString();
        m_storage = std::move(storage).value();
    }

    // Used for the first opening and by reopenStore(); the path is the same both times, so the
    // second opening finds what the first store wrote. ASSERT needs a void function, so a failure
    // is recorded here and not returned.
    void openStore() {
        auto store = EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("tunecrate.db")),
                                                 m_harness.uidProvider());
        ASSERT_TRUE(store.ok()) << store.error().message.toStdString();
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
    }

    // Closes the store and opens the file again: nothing is read from a cache.
    void reopenStore() {
        // The harness is given a raw pointer, so it is detached before the store goes away. The
        // old store is released before openStore() opens the same file again.
        m_harness.attach(nullptr, 0);
        m_store.reset();
        openStore();
    }

    // Runs one load to its end and turns the callback into a return value. The store is a
    // parameter so that a test can pass a wrapper such as RefusingCommitStore; the overload
    // without arguments uses the fixture's own store.
    Result<DemoLibraryLoaded> load(DocumentStore& store) {
        QObject context;
        std::optional<Result<DemoLibraryLoaded>> result;
        loadDemoLibrary(store, m_storage, kUser, &context, [&](Result<DemoLibraryLoaded> r) {
            result = std::move(r);
        });
        // This must stand before the wait: once the event loop has run, an answer given inside the
        // call could no longer be told from a later one.
        EXPECT_FALSE(result.has_value()) << "never inside the call";
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 30000));
        // After a timeout the caller gets an Unknown error instead of an empty optional. The
        // failure tests expect other codes, so a missing answer can't pass for the refusal they
        // look for.
        return result.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }
    Result<DemoLibraryLoaded> load() { return load(*m_store); }

    // A failed query is recorded as a test failure and gives an empty list. A test that expects no
    // sets therefore still fails if the query itself went wrong.
    std::vector<DocumentSnapshot> query(const Query& query) {
        auto result = m_harness.query(query);
        EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
        return result ? result->documents : std::vector<DocumentSnapshot>{};
    }
    // The sets U1 may read and that are not marked as deleted, by name. The name order is what
    // lets a test compare them index by index with a sorted copy of the demo content.
    std::vector<SetsRecord> sets() {
        std::vector<SetsRecord> out;
        for (const auto& doc :
             query(Query(SetsRecord::collection())
                       .whereEqualTo(QStringLiteral("is_deleted"), false)
                       .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
                       .orderBy(QStringLiteral("set_name"))))
            out.push_back(SetsRecord::fromSnapshot(doc));
        return out;
    }
    // Playlists come back by name, which need not be their order in the demo content, so the
    // caller matches them by name and not by index.
    std::vector<PlaylistsRecord> playlists(const DocumentReference& set) {
        std::vector<PlaylistsRecord> out;
        for (const auto& doc :
             query(Query(PlaylistsRecord::collection())
                       .whereEqualTo(QStringLiteral("set_ref"), set)
                       .whereEqualTo(QStringLiteral("is_deleted"), false)
                       .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
                       .orderBy(QStringLiteral("playlist_name"))))
            out.push_back(PlaylistsRecord::fromSnapshot(doc));
        return out;
    }
    // Returns the raw snapshots, not records, because the caller also compares single stored
    // fields by key. Sorting by the order field makes index t the t-th track of the demo playlist.
    std::vector<DocumentSnapshot> tracks(const DocumentReference& playlist) {
        return query(Query(TracksRecord::collection())
                         .whereEqualTo(QStringLiteral("playlist_ref"), playlist)
                         .whereEqualTo(QStringLiteral("is_deleted"), false)
                         .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
                         .orderBy(QStringLiteral("order")));
    }
    // Markers live in a collection below their track. There is no is_deleted filter here, so a
    // marker stored as deleted would show up and fail the caller's check. Sorting by time means
    // that the demo content must list a track's markers in rising time to match by index.
    std::vector<MarkersRecord> markers(const DocumentReference& track) {
        std::vector<MarkersRecord> out;
        for (const auto& doc :
             query(Query(track.collection(QStringLiteral("markers")))
                       .orderBy(QStringLiteral("timeline_location_in_seconds_as_double"))))
            out.push_back(MarkersRecord::fromSnapshot(doc));
        return out;
    }

    // Declared first and so destroyed last: the store and the storage are released before the
    // temporary folder is removed.
    QTemporaryDir m_dir;
    testing::StoreHarness m_harness;
    std::shared_ptr<EmbeddedDocumentStore> m_store;
    // The user the object storage answers for, kept apart from the harness's signed-in user so
    // that uploads can be refused while the document store still accepts U1.
    std::optional<QString> m_storageUid = QStringLiteral("U1");
    std::shared_ptr<ObjectStorage> m_storage;
};

TEST_F(DemoLibraryTest, WritesEverySetPlaylistTrackAndMarkerForTheUser) {
    // Taken before the load starts, so the creation time of each set must be equal to it or later.
    const Timestamp before = Timestamp::now();
    const Result<DemoLibraryLoaded> loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message.toStdString();
    EXPECT_TRUE(loaded->created);
    reopenStore();

    // A sorted copy, because sets() returns the stored sets by name while the demo content has an
    // order of its own.
    std::vector<DemoSet> expected = demoLibraryContent();
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.name < b.name;
    });
    const std::vector<SetsRecord> stored = sets();
    // Fatal on purpose: the loop indexes expected with the positions of stored, so unequal sizes
    // would read past the end.
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t s = 0; s < stored.size(); ++s) {
        const SetsRecord& set = stored[s];
        SCOPED_TRACE(set.setName().toStdString());
        EXPECT_EQ(set.setName(), expected[s].name);
        EXPECT_FALSE(set.isDeleted());
        EXPECT_EQ(set.ownerRef(), kUser);
        EXPECT_EQ(set.createdBy(), kUser);
        EXPECT_EQ(set.updatedBy(), kUser);
        EXPECT_EQ(set.readAllowed(), kOnlyU1);
        EXPECT_EQ(set.writeAllowed(), kOnlyU1);
        ASSERT_EQ(set.collaborators().size(), 1u);
        EXPECT_EQ(set.collaborators().front().userRef(), kUser);
        ASSERT_TRUE(set.createdAt().has_value());
        EXPECT_GE(*set.createdAt(), before);

        // The map points into expected, which must not be changed or sorted again while it is in
        // use. Two playlists of one name in a set would share an entry, and the size check below
        // would then fail.
        std::map<QString, const DemoPlaylist*> byName;
        for (const DemoPlaylist& p : expected[s].playlists)
            byName[p.name] = &p;
        const std::vector<PlaylistsRecord> lists = playlists(set.reference());
        ASSERT_EQ(lists.size(), byName.size());
        for (const PlaylistsRecord& playlist : lists) {
            SCOPED_TRACE(playlist.playlistName().toStdString());
            // Checked before the lookup, since operator[] would insert a null pointer for an
            // unknown name and the next line would dereference it.
            ASSERT_TRUE(byName.count(playlist.playlistName()));
            const DemoPlaylist& want = *byName[playlist.playlistName()];
            EXPECT_EQ(playlist.ownerRef(), kUser);
            EXPECT_EQ(playlist.createdBy(), kUser);
            EXPECT_EQ(playlist.readAllowed(), kOnlyU1);
            EXPECT_EQ(playlist.writeAllowed(), kOnlyU1);
            ASSERT_EQ(playlist.collaborators().size(), 1u);

            const std::vector<DocumentSnapshot> docs = tracks(playlist.reference());
            ASSERT_EQ(docs.size(), want.tracks.size());
            for (size_t t = 0; t < docs.size(); ++t) {
                const TracksRecord track = TracksRecord::fromSnapshot(docs[t]);
                const DemoTrack& wantTrack = want.tracks[t];
                SCOPED_TRACE(wantTrack.name.toStdString());
                EXPECT_EQ(track.trackName(), wantTrack.name);
                // Tracks are numbered in steps of ten from zero: the first three have the orders
                // 0, 10 and 20.
                EXPECT_EQ(track.order(), 10.0 * double(t));
                // The clip is generated again to learn its length. The exact length and the
                // rounded one are stored side by side: a clip of 12.6 seconds would have 12.6 and
                // 13.
                const PcmClip clip = wantTrack.audio();
                EXPECT_DOUBLE_EQ(track.timelineDurationInSecondsAsDouble(), clip.seconds());
                EXPECT_EQ(track.timelineDurationInSeconds(), std::llround(clip.seconds()));
                const QUrl url(track.trackFileUrl());
                ASSERT_TRUE(url.isLocalFile()) << track.trackFileUrl().toStdString();
                // Compares the size of the stored file with a freshly built WAV, which shows that
                // the whole file arrived; the bytes themselves are not compared.
                EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), wavBytes(clip).size());
                EXPECT_EQ(track.sourceFilePath(), wantTrack.fileName);

                // The access fields are those of an uploaded file's track.
                UploadedFileStruct::Fields file;
                // Only the path and the URL are filled in, as the comparison covers just the keys
                // listed below. Name, order and duration are checked against the demo content
                // above.
                file.filePath = track.sourceFilePath();
                file.storageDownloadUrl = track.trackFileUrl();
                const ValueMap upload =
                    uploadedTrackData(UploadedFileStruct(file),
                                      UploadOrigin{UploadOwner{kUser}, playlist.reference().id()})
                        .value();
                for (const char* key : {"owner_ref",
                                        "created_by",
                                        "updated_by",
                                        "read_allowed",
                                        "write_allowed",
                                        "is_deleted",
                                        "playlist_ref",
                                        "track_file_url",
                                        "source_file_path"})
                    EXPECT_EQ(docs[t].data.value(QString::fromLatin1(key)),
                              upload.value(QString::fromLatin1(key)))
                        << key;

                const std::vector<MarkersRecord> notes = markers(docs[t].reference);
                ASSERT_EQ(notes.size(), wantTrack.markers.size());
                for (size_t m = 0; m < notes.size(); ++m) {
                    EXPECT_EQ(notes[m].noteAsMarkdown(), wantTrack.markers[m].noteAsMarkdown);
                    EXPECT_EQ(notes[m].timelineLocationInSecondsAsDouble(),
                              wantTrack.markers[m].seconds);
                    EXPECT_EQ(notes[m].ownerRef(), kUser);
                    EXPECT_EQ(notes[m].createdBy(), kUser);
                    EXPECT_FALSE(notes[m].isDeleted());
                }
            }
        }
    }
}

// First means first in the demo content's own order, not by name, so the content is used unsorted
// here.
TEST_F(DemoLibraryTest, ShowsTheFirstPlaylistOfTheFirstSet) {
    const Result<DemoLibraryLoaded> loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message.toStdString();
    ASSERT_TRUE(loaded->firstPlaylist.has_value());
    const auto doc = m_harness.get(*loaded->firstPlaylist);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(PlaylistsRecord::fromSnapshot(*doc).playlistName(),
              demoLibraryContent().front().playlists.front().name);
}

// Calls loadDemoLibrary directly because load() passes no progress callback.
TEST_F(DemoLibraryTest, ReportsProgressRisingToOne) {
    QObject context;
    std::optional<Result<DemoLibraryLoaded>> result;
    std::vector<double> progress;
    loadDemoLibrary(
        *m_store,
        m_storage,
        kUser,
        &context,
        [&](Result<DemoLibraryLoaded> r) { result = std::move(r); },
        [&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result->ok()) << result->error().message.toStdString();
    // The count is also a guard for the index below: with 9 reports, entry 7 must be below 1 and
    // entry 8 must be exactly 1.
    ASSERT_GE(progress.size(), 9u) << "at least once per upload and once at the end";
    EXPECT_GE(progress.front(), 0.0);
    // Equal neighbours are allowed; only a step back fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress[progress.size() - 2], 1.0) << "1 only once everything is committed";
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(DemoLibraryTest, ASecondLoadWritesNothingAndShowsTheSamePlaylist) {
    const Result<DemoLibraryLoaded> first = load();
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    // Reopening in between means that the second load has to recognise the library by what is in
    // the database file, not by anything the first store object held.
    reopenStore();
    const Result<DemoLibraryLoaded> second = load();
    ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
    EXPECT_FALSE(second->created);
    EXPECT_EQ(second->firstPlaylist, first->firstPlaylist);
    // A second copy would double this count even if created were reported as false.
    EXPECT_EQ(sets().size(), demoLibraryContent().size());
}

TEST_F(DemoLibraryTest, ADeletedDemoSetDoesNotCountAsLoaded) {
    const Result<DemoLibraryLoaded> first = load();
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    // sets() runs once, before the loop, so marking sets as deleted doesn't disturb the iteration.
    // The documents stay in the store; only the flag hides them from sets().
    for (const SetsRecord& set : sets())
        ASSERT_TRUE(m_harness
                        .update(set.reference(),
                                {{QStringLiteral("is_deleted"), true},
                                 {QStringLiteral("deleted_by"), kUser}})
                        .ok());
    ASSERT_TRUE(sets().empty());
    const Result<DemoLibraryLoaded> again = load();
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
    EXPECT_TRUE(again->created);
    // A different reference shows that the new load wrote documents of its own instead of reviving
    // the deleted ones.
    EXPECT_NE(again->firstPlaylist, first->firstPlaylist);
    EXPECT_EQ(sets().size(), demoLibraryContent().size());
}

// Both calls are made before the event loop runs again, so the first load can't have answered when
// the second begins. The second must still get an answer, the first must finish undisturbed, and
// one library must result.
TEST_F(DemoLibraryTest, ALoadWhileOneRunsIsRefused) {
    QObject context;
    std::optional<Result<DemoLibraryLoaded>> first, second;
    loadDemoLibrary(*m_store, m_storage, kUser, &context, [&](auto r) { first = std::move(r); });
    loadDemoLibrary(*m_store, m_storage, kUser, &context, [&](auto r) { second = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return first && second; }, 30000));
    EXPECT_TRUE(first->ok());
    ASSERT_FALSE(second->ok());
    EXPECT_EQ(second->error().code, ErrorCode::Aborted);
    EXPECT_EQ(sets().size(), demoLibraryContent().size());
}

TEST_F(DemoLibraryTest, AnUploadTheStorageRefusesFailsTheLoadAndWritesNoDocument) {
    m_storageUid = QStringLiteral("U2"); // the storage answers for someone else
    const Result<DemoLibraryLoaded> loaded = load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::PermissionDenied);
    EXPECT_TRUE(loaded.error().message.contains(QStringLiteral("uploading")))
        << loaded.error().message.toStdString();
    // The document store is still signed in as U1, so sets would be visible here if the load had
    // written them before its uploads were accepted.
    EXPECT_TRUE(sets().empty());
}

TEST_F(DemoLibraryTest, ARefusedCommitFailsTheLoadAndWritesNoDocument) {
    RefusingCommitStore refusing(*m_store);
    const Result<DemoLibraryLoaded> loaded = load(refusing);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::Unavailable);
    EXPECT_TRUE(loaded.error().message.contains(QStringLiteral("The database is locked.")));
    // Ends the use of the wrapper, whose inner store is destroyed here, and reads from the file
    // whether anything was left behind.
    reopenStore();
    EXPECT_TRUE(sets().empty());
    // Once the store accepts writes again, the library loads.
    const Result<DemoLibraryLoaded> retried = load();
    // The failed load must count neither as still running, which would give Aborted, nor as
    // loaded, which would leave created false.
    ASSERT_TRUE(retried.ok()) << retried.error().message.toStdString();
    EXPECT_TRUE(retried->created);
}

} // namespace
} // namespace tc
