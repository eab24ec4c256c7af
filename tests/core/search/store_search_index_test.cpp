// The search index kept by the document store itself: written inside every
// commit of a set, playlist or track, and read by the embedded search service.
#include "core/records/markers_record.h"
#include "core/records/track_versions.h"
#include "core/search/algolia_records.h"
#include "core/search/embedded_search_service.h"
#include "core/search/note_hits.h"
#include "core/search/search_index_writer.h"
#include "core/store/commit_observer.h"
#include "core/store/embedded_document_store.h"
#include "qt_printers.h"
#include "support/store/store_case_library.h"
#include "support/store/store_harness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>

namespace tc {
namespace {

using tc::testing::StoreHarness;
using tc::testing::waitFor;

// Builds the data of a track that its owner alone may read and write. Callers pass `owner` as a
// bare uid, which becomes a reference in ownerRef and stays a plain string in the two access
// lists. The track lies in playlists/p0 whatever the arguments, so SetUp must have made that
// playlist first.
ValueMap trackData(const QString& name, const QString& owner, bool deleted = false) {
    ValueMap data = createTracksRecordData({
        .playlistRef = DocumentReference(QStringLiteral("playlists/p0")),
        .order = 1.0,
        .ownerRef = DocumentReference(QStringLiteral("users/") + owner),
        .trackName = name,
        .isDeleted = deleted,
    });
    // The store puts its own time in here at commit, so a test cannot know the value beforehand
    // and has to read the stored document back to compare.
    data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
    // One reader per track is what the test of separate users rests on: with a second uid in this
    // list, a search by that user would be expected to find the track too.
    data.insert(QStringLiteral("read_allowed"), ValueList{owner});
    data.insert(QStringLiteral("write_allowed"), ValueList{owner});
    return data;
}

// The fixture runs the two halves of the index on one database file. Commits go through harness
// into m_store, whose SearchIndexWriter updates the index; searches go through manager to
// m_search, which opened the same file by its path. Both halves take the current user from
// harness, so signIn and signOut change who writes and who searches at once.
class StoreSearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The user must be signed in before the commit below, which is made in U1's name.
        harness.signIn(QStringLiteral("U1"));
        openStore(true);
        // p0, which U1 and U2 may both write (the rules make a track only in a
        // playlist its maker may write).
        WriteBatch playlist;
        testing::library::addPlaylist(playlist,
                                      QStringLiteral("playlists/p0"),
                                      QStringLiteral("U1"),
                                      {QStringLiteral("U1"), QStringLiteral("U2")});
        ASSERT_TRUE(harness.commit(std::move(playlist)).ok());
        // The service comes after openStore, because opening the store with the writer is what
        // builds the index tables it reads.
        auto service = EmbeddedSearchService::open(path(), harness.uidProvider());
        ASSERT_TRUE(service.ok()) << service.error().toString().toStdString();
        m_search = std::move(service).value();
        // The manager gets a bare pointer while m_search keeps ownership, so a test that replaces
        // the service has to call this again before it searches.
        manager.setSearchService(m_search.get());
        // The lambda asks harness anew whenever it is called, so a later signIn needs no further
        // set-up here. Signed out, there is no uid and the manager gets an empty string.
        manager.setCurrentUserUid([this] { return harness.uid().value_or(QString()); });
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tunecrate.db")); }

    // Opens the store on the fixture's file, in place of an earlier one. With `withIndex` false no
    // observer is registered, so documents are committed without entering the index.
    void openStore(bool withIndex) {
        // The old store goes first, so that it has let go of the database file before a new one
        // opens it.
        m_store.reset();
        EmbeddedDocumentStore::Options options;
        if (withIndex) {
            // A new writer for each opening: nothing that an earlier writer held in memory can
            // stand in for what is in the file.
            options.commitObservers.push_back(std::make_shared<searchindex::SearchIndexWriter>());
        }
        auto store = EmbeddedDocumentStore::open(path(), harness.uidProvider(), options);
        ASSERT_TRUE(store.ok()) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        // harness works on a raw pointer and has to be pointed at the new store, or its next
        // commit would go to the one destroyed above.
        harness.attach(m_store.get(), 0);
    }

    // The names of the tracks the app's search finds for the term.
    QStringList tracks(const QString& term) {
        // The optional tells "no answer yet" from an answer with no hits: the wait below ends on
        // an empty vector too.
        std::optional<std::vector<TracksRecord>> found;
        search<TracksRecord>(
            term, &m_context, [&](std::vector<TracksRecord> r) { found = std::move(r); }, manager);
        // A search that does not answer is recorded as a failure here and then yields an empty
        // list, so a test that expects no hits cannot pass by a timeout.
        EXPECT_TRUE(waitFor([&] { return found.has_value(); }));
        QStringList names;
        for (const TracksRecord& track : found.value_or(std::vector<TracksRecord>{})) {
            names << track.trackName();
        }
        return names;
    }

    // Counts the rows of search_records over a connection of its own. Unlike tracks(), it asks for
    // no user and no term, so it also shows records that a search would leave out. Tests compare
    // the count before and after a step, as the index covers more than the tracks they write.
    qint64 indexedRecords() {
        sqlite3* db = nullptr;
        // Read-only, and apart from the store's connection: it sees what has been committed and
        // cannot change the index.
        sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM search_records", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        // The value has to be read before the statement is finalized, and the statement finalized
        // before the close, since sqlite3_close refuses a connection with open statements.
        const qint64 n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }

    // Members are destroyed from the last to the first: the service and the store close their
    // database before harness goes, and m_dir, declared first, deletes the directory at the end.
    QTemporaryDir m_dir;
    StoreHarness harness;
    LKAlgoliaManager manager;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::unique_ptr<EmbeddedSearchService> m_search;
    QObject m_context;
};

// Searches straight after the commit, with no wait for an indexing step between. The plain term
// "cafe" must find "Café Remix", so case and accents do not count, and the hit must come back as a
// typed record with its references intact.
TEST_F(StoreSearchIndexTest, ACommittedTrackIsFoundAtOnceAsARecord) {
    ASSERT_TRUE(harness
                    .set(DocumentReference(QStringLiteral("tracks/t1")),
                         trackData(QStringLiteral("Café Remix"), QStringLiteral("U1")))
                    .ok());
    std::optional<std::vector<TracksRecord>> found;
    search<TracksRecord>(
        QStringLiteral("cafe"), &m_context, [&](auto r) { found = std::move(r); }, manager);
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }));
    // ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(found->size(), 1U);
    const TracksRecord& track = found->front();
    EXPECT_EQ(track.reference().path(), QStringLiteral("tracks/t1"));
    EXPECT_EQ(track.ownerRef(), DocumentReference(QStringLiteral("users/U1")));
    EXPECT_EQ(track.playlistRef(), DocumentReference(QStringLiteral("playlists/p0")));
    const auto stored = harness.get(DocumentReference(QStringLiteral("tracks/t1")));
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(track.createdAt().has_value());
    // The index keeps milliseconds.
    EXPECT_EQ(track.createdAt()->microseconds(),
              stored->data.value(QStringLiteral("created_at")).toTimestamp().milliseconds() * 1000);
}

// New versions change the track's audio fields, not its name: the search
// finds it as before, with the version that plays, and no version document
// becomes a record of its own.
TEST_F(StoreSearchIndexTest, ATrackWithNewVersionsIsFoundByItsNameAsBefore) {
    const DocumentReference ref(QStringLiteral("tracks/t1"));
    ASSERT_TRUE(
        harness.set(ref, trackData(QStringLiteral("Bridge Mix"), QStringLiteral("U1"))).ok());
    // Taken after the track is written, so a record added for a version would raise the count.
    const qint64 before = indexedRecords();
    // One version at a time, each awaited before the next, so that v3 is surely the last one
    // added.
    for (const QString& name : {QStringLiteral("Bridge v2.wav"), QStringLiteral("Bridge v3.wav")}) {
        std::optional<Result<qint64>> added;
        addTrackVersion(
            *m_store,
            ref,
            {QStringLiteral("file:///s/") + name, QStringLiteral("/m/") + name, name, {}},
            DocumentReference(QStringLiteral("users/U1")),
            &m_context,
            [&](Result<qint64> r) { added = std::move(r); });
        ASSERT_TRUE(waitFor([&] { return added.has_value(); }));
        ASSERT_TRUE(added->ok()) << added->error().toString().toStdString();
    }
    // "bridge" also stands in both version names; a version with a track record of its own would
    // be a further hit here.
    EXPECT_EQ(tracks(QStringLiteral("bridge")), QStringList{QStringLiteral("Bridge Mix")});
    // The count catches records that the search for tracks would not return, such as ones of
    // another kind.
    EXPECT_EQ(indexedRecords(), before);
    std::optional<std::vector<TracksRecord>> found;
    // "mix" stands in the track's name and in neither version name, so the hit comes from the
    // name, while the URL below comes from the last version.
    search<TracksRecord>(
        QStringLiteral("mix"), &m_context, [&](auto r) { found = std::move(r); }, manager);
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }));
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ(found->front().trackFileUrl(), QStringLiteral("file:///s/Bridge v3.wav"));
}

// Changes one track twice and searches after each commit: first a rename, then the soft delete,
// which keeps the document and sets a flag on it.
TEST_F(StoreSearchIndexTest, FollowsRenamesAndSoftDeletes) {
    const DocumentReference ref(QStringLiteral("tracks/t1"));
    ASSERT_TRUE(harness.set(ref, trackData(QStringLiteral("Old Take"), QStringLiteral("U1"))).ok());
    const Value me(DocumentReference(QStringLiteral("users/U1")));
    ASSERT_TRUE(harness
                    .update(ref,
                            {{QStringLiteral("track_name"), QStringLiteral("New Take")},
                             {QStringLiteral("updated_by"), me}})
                    .ok());
    // "old" stands in the former name alone, so a hit would mean that its entries outlived the
    // rename.
    EXPECT_TRUE(tracks(QStringLiteral("old")).isEmpty());
    // "take" is in both names; exactly one hit shows that the record was replaced and not added a
    // second time.
    EXPECT_EQ(tracks(QStringLiteral("take")), QStringList{QStringLiteral("New Take")});
    ASSERT_TRUE(
        harness
            .update(ref, {{QStringLiteral("is_deleted"), true}, {QStringLiteral("deleted_by"), me}})
            .ok());
    // The document is still stored with "Take" in its name, so the flag alone must keep it out.
    EXPECT_TRUE(tracks(QStringLiteral("take")).isEmpty());
}

// Two tracks in the same playlist and the same index share the word "mix", and each lists its
// owner as the one reader. The service stays open throughout; the signed-in user is what changes
// between the searches.
TEST_F(StoreSearchIndexTest, NeverAnswersAnotherUsersRecords) {
    ASSERT_TRUE(harness
                    .set(DocumentReference(QStringLiteral("tracks/a")),
                         trackData(QStringLiteral("Mix A"), QStringLiteral("U1")))
                    .ok());
    harness.signIn(QStringLiteral("U2"));
    ASSERT_TRUE(harness
                    .set(DocumentReference(QStringLiteral("tracks/b")),
                         trackData(QStringLiteral("Mix B"), QStringLiteral("U2")))
                    .ok());
    EXPECT_EQ(tracks(QStringLiteral("mix")), QStringList{QStringLiteral("Mix B")});
    harness.signIn(QStringLiteral("U1"));
    EXPECT_EQ(tracks(QStringLiteral("mix")), QStringList{QStringLiteral("Mix A")});
    // With nobody signed in there is no uid for a reader list to match, so the answer has to be
    // empty rather than everything.
    harness.signOut();
    EXPECT_TRUE(tracks(QStringLiteral("mix")).isEmpty());
}

// One commit mixes two writes that U1 may make with one that is refused. Since a batch is applied
// as a whole, the index must show neither of the first two.
TEST_F(StoreSearchIndexTest, AFailedBatchLeavesTheIndexUnchanged) {
    ASSERT_TRUE(harness
                    .set(DocumentReference(QStringLiteral("tracks/keep")),
                         trackData(QStringLiteral("Keep Mix"), QStringLiteral("U1")))
                    .ok());
    const qint64 before = indexedRecords();
    WriteBatch batch;
    batch.set(DocumentReference(QStringLiteral("tracks/new")),
              trackData(QStringLiteral("New Mix"), QStringLiteral("U1")));
    batch.update(DocumentReference(QStringLiteral("tracks/keep")),
                 {{QStringLiteral("track_name"), QStringLiteral("Renamed Mix")},
                  {QStringLiteral("updated_by"), DocumentReference(QStringLiteral("users/U1"))}});
    // Refused by the access rules: U1 cannot create a track owned by U2.
    batch.set(DocumentReference(QStringLiteral("tracks/theirs")),
              trackData(QStringLiteral("Their Mix"), QStringLiteral("U2")));
    const Status status = harness.commit(std::move(batch));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, ErrorCode::PermissionDenied);
    // An unchanged count rules out a record for tracks/new.
    EXPECT_EQ(indexedRecords(), before);
    // The rename would not change the count, so it needs this search: the old and new names in the
    // batch all contain "mix", and "Keep Mix" must be the single hit.
    EXPECT_EQ(tracks(QStringLiteral("mix")), QStringList{QStringLiteral("Keep Mix")});
}

// An index update that fails takes the documents of its commit with it.
class FailingObserver final : public CommitObserver {
public:
    // Limits the observer to tracks, so a write to another collection passes it by.
    bool observes(const QString& collectionPath) const override {
        return collectionPath == QLatin1String("tracks");
    }
    Status attach(sqlite3*, const StoredDocuments&) override { return Done{}; }
    // Fails for the one id "poison" and accepts other tracks, which lets a test put a good and a
    // failing write in the same commit. The error goes back to the store as a Status, not as an
    // exception.
    Status documentWritten(sqlite3*, const DocumentReference& reference, const ValueMap*) override {
        if (reference.id() == QLatin1String("poison")) {
            return Error{ErrorCode::Internal, QStringLiteral("index full")};
        }
        return Done{};
    }
    void detach(sqlite3*) override {}
};

TEST_F(StoreSearchIndexTest, AFailingIndexUpdateRollsTheCommitBack) {
    // The fixture's store has the real writer; it is closed so that the file is opened with the
    // failing observer alone.
    m_store.reset();
    EmbeddedDocumentStore::Options options;
    options.commitObservers.push_back(std::make_shared<FailingObserver>());
    auto store = EmbeddedDocumentStore::open(path(), harness.uidProvider(), options);
    ASSERT_TRUE(store.ok());
    harness.attach(store->get(), 0);
    WriteBatch batch;
    // A write that the observer accepts. It shares the commit with the failing one and so must
    // vanish with it.
    batch.set(DocumentReference(QStringLiteral("tracks/fine")),
              trackData(QStringLiteral("Fine"), QStringLiteral("U1")));
    batch.set(DocumentReference(QStringLiteral("tracks/poison")),
              trackData(QStringLiteral("Poison"), QStringLiteral("U1")));
    const Status status = harness.commit(std::move(batch));
    ASSERT_FALSE(status.ok());
    // The observer's own message comes through to the caller of commit.
    EXPECT_EQ(status.error().message, QStringLiteral("index full"));
    // This looks at the documents and not at the index. Both tracks name U1 in read_allowed, so
    // either one would turn up in the query if it had been kept.
    EXPECT_EQ(harness.paths(
                  Query(TracksRecord::collection())
                      .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))),
              QStringList{});
}

TEST_F(StoreSearchIndexTest, DocumentsWrittenWithoutTheIndexAreIndexedWhenItIsBuilt) {
    // A file whose index tables are gone (an older version, or dropped):
    // opening the store with the writer builds them from the documents.
    openStore(false);
    // Committed with no observer, so the track is in the documents and not in the index.
    ASSERT_TRUE(harness
                    .set(DocumentReference(QStringLiteral("tracks/early")),
                         trackData(QStringLiteral("Early Bird"), QStringLiteral("U1")))
                    .ok());
    // Both sides are closed before the table is dropped, so that no open connection stands in the
    // way of the change.
    m_store.reset();
    m_search.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // Dropping search_meta is enough to have the index built again. The other tables stay,
        // without tracks/early, so the hit at the end can come only from a new build.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE search_meta", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    openStore(true);
    auto service = EmbeddedSearchService::open(path(), harness.uidProvider());
    ASSERT_TRUE(service.ok());
    m_search = std::move(service).value();
    // The manager still points to the service destroyed above, so this must come before the next
    // search.
    manager.setSearchService(m_search.get());
    EXPECT_EQ(tracks(QStringLiteral("bird")), QStringList{QStringLiteral("Early Bird")});
}

// The notes (their paths) the app's search finds for U1 or U2.
QStringList notesFound(const QString& term, QObject* context, LKAlgoliaManager& manager) {
    std::optional<std::vector<NoteHit>> hits;
    searchNotesReportingFailure(
        term,
        context,
        [&](Result<std::vector<NoteHit>> r) {
            // A failed search is turned into an empty list. The callers expect a hit each time, so
            // a failure still shows in their comparison.
            hits = r ? std::move(r).value() : std::vector<NoteHit>{};
        },
        manager);
    EXPECT_TRUE(waitFor([&] { return hits.has_value(); }));
    QStringList paths;
    for (const NoteHit& hit : hits.value_or(std::vector<NoteHit>{})) {
        paths << hit.markerPath;
    }
    return paths;
}

// The marker's data names no readers: who may find a note follows from its track. The test checks
// this when both are committed together, when the track's readers change, and after the index is
// built again.
TEST_F(StoreSearchIndexTest, NotesFollowTheirTrackThroughCommitsAndARebuild) {
    const DocumentReference track(QStringLiteral("tracks/t1"));
    const DocumentReference marker(QStringLiteral("tracks/t1/markers/m1"));
    const auto markerData = [](const QString& note) {
        return createMarkersRecordData(
            {.timelineLocationInSeconds = 3,
             .noteAsMarkdown = note,
             .createdAt = Timestamp::fromMicroseconds(1),
             .updatedAt = Timestamp::fromMicroseconds(1),
             .ownerRef = DocumentReference(QStringLiteral("users/U1")),
             .isDeleted = false,
             .createdBy = DocumentReference(QStringLiteral("users/U1")),
             .updatedBy = DocumentReference(QStringLiteral("users/U1"))});
    };
    // The marker first in the batch, its track after it.
    WriteBatch both;
    // At this point of the batch the track does not exist yet, so the note's readers have to be
    // settled from a document that the same commit writes later.
    both.set(marker, markerData(QStringLiteral("the bridge is flat")));
    both.set(track, trackData(QStringLiteral("Take"), QStringLiteral("U1")));
    ASSERT_TRUE(harness.commit(std::move(both)).ok());
    const QStringList hit{marker.path()};
    EXPECT_EQ(notesFound(QStringLiteral("bridge"), &m_context, manager), hit);

    // The owner shares the track: U2 finds the note too.
    ASSERT_TRUE(harness
                    .update(track,
                            ValueMap{{QStringLiteral("read_allowed"),
                                      ValueList{QStringLiteral("U1"), QStringLiteral("U2")}},
                                     {QStringLiteral("updated_by"),
                                      DocumentReference(QStringLiteral("users/U1"))},
                                     {QStringLiteral("updated_at"), Value::serverTimestamp()}})
                    .ok());
    harness.signIn(QStringLiteral("U2"));
    // The update touched the track alone, so the new reader has to reach the note through its
    // track.
    EXPECT_EQ(notesFound(QStringLiteral("flat"), &m_context, manager), hit);

    // Built again from the stored documents at the next opening.
    m_store.reset();
    m_search.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // The notes' table is dropped while the others stay, search_meta among them: a missing
        // table must be noticed by itself.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE search_notes", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    openStore(true);
    auto service = EmbeddedSearchService::open(path(), harness.uidProvider());
    ASSERT_TRUE(service.ok());
    m_search = std::move(service).value();
    manager.setSearchService(m_search.get());
    // U2 is signed in while the store is opened. Finding the note for U2 and then for U1 shows
    // that the build covers readers other than the current user.
    EXPECT_EQ(notesFound(QStringLiteral("bridge"), &m_context, manager), hit);
    harness.signIn(QStringLiteral("U1"));
    EXPECT_EQ(notesFound(QStringLiteral("bridge"), &m_context, manager), hit);
}

// The references of the records of type R that the search finds for the term.
template <typename R>
QStringList found(const QString& term, QObject* context, LKAlgoliaManager& manager) {
    std::optional<std::vector<R>> records;
    search<R>(
        term, context, [&](std::vector<R> r) { records = std::move(r); }, manager);
    EXPECT_TRUE(waitFor([&] { return records.has_value(); }));
    QStringList paths;
    for (const R& record : records.value_or(std::vector<R>{})) {
        paths << record.reference().path();
    }
    // The order of hits is not under test; sorting lets the result be compared with a list written
    // in order of path.
    paths.sort();
    return paths;
}

// A search table that is gone or of another shape, with the layout version
// still current: opening the store builds the index again from the documents,
// and writes of sets, playlists and tracks work.
class SearchTableLostTest : public StoreSearchIndexTest,
                            public ::testing::WithParamInterface<const char*> {};

// Writes one document of each kind, spoils a table with the parameter's SQL, opens the store again
// and writes a second of each. The three names share the word "blue", so one term serves the three
// typed searches.
TEST_P(SearchTableLostTest, IsRebuiltAtOpenAndWritesWork) {
    const QString u1 = QStringLiteral("U1");
    const auto set = [&](const char* id) {
        ValueMap data =
            createSetsRecordData({.ownerRef = DocumentReference(QStringLiteral("users/U1")),
                                  .setName = QStringLiteral("Blue Set"),
                                  .isDeleted = false});
        data.insert(QStringLiteral("read_allowed"), ValueList{u1});
        data.insert(QStringLiteral("write_allowed"), ValueList{u1});
        return harness.set(DocumentReference(QStringLiteral("sets/") + QLatin1String(id)), data);
    };
    const auto playlist = [&](const char* id) {
        // The playlist points to sets/s1, which is written before it below.
        ValueMap data =
            createPlaylistsRecordData({.setRef = DocumentReference(QStringLiteral("sets/s1")),
                                       .isDeleted = false,
                                       .playlistName = QStringLiteral("Blue List"),
                                       .ownerRef = DocumentReference(QStringLiteral("users/U1")),
                                       .updatedBy = DocumentReference(QStringLiteral("users/U1"))});
        data.insert(QStringLiteral("read_allowed"), ValueList{u1});
        data.insert(QStringLiteral("write_allowed"), ValueList{u1});
        return harness.set(DocumentReference(QStringLiteral("playlists/") + QLatin1String(id)),
                           data);
    };
    const auto track = [&](const char* id) {
        // trackData puts the track in p0 from SetUp, not in p1 or p2.
        return harness.set(DocumentReference(QStringLiteral("tracks/") + QLatin1String(id)),
                           trackData(QStringLiteral("Blue Track"), u1));
    };
    ASSERT_TRUE(set("s1").ok());
    ASSERT_TRUE(playlist("p1").ok());
    ASSERT_TRUE(track("t1").ok());
    m_store.reset();
    m_search.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql = GetParam();
        char* error = nullptr;
        // sqlite3_exec runs several statements from one string, which the parameter with both DROP
        // and CREATE needs.
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_close(db);
    }

    openStore(true); // a new engine and writer: nothing cached from before
    auto service = EmbeddedSearchService::open(path(), harness.uidProvider());
    ASSERT_TRUE(service.ok()) << service.error().toString().toStdString();
    m_search = std::move(service).value();
    manager.setSearchService(m_search.get());

    // The statuses are kept in variables so that a failure can print the store's error.
    const Status setWritten = set("s2");
    ASSERT_TRUE(setWritten.ok()) << setWritten.error().toString().toStdString();
    const Status playlistWritten = playlist("p2");
    ASSERT_TRUE(playlistWritten.ok()) << playlistWritten.error().toString().toStdString();
    const Status trackWritten = track("t2");
    ASSERT_TRUE(trackWritten.ok()) << trackWritten.error().toString().toStdString();
    // s1 was written before the table was spoiled and shows that the rebuild took in old
    // documents; s2 was written afterwards through the new writer. The playlists and tracks below
    // follow the same pattern.
    EXPECT_EQ(found<SetsRecord>(QStringLiteral("blue"), &m_context, manager),
              (QStringList{QStringLiteral("sets/s1"), QStringLiteral("sets/s2")}));
    EXPECT_EQ(found<PlaylistsRecord>(QStringLiteral("blue"), &m_context, manager),
              (QStringList{QStringLiteral("playlists/p1"), QStringLiteral("playlists/p2")}));
    EXPECT_EQ(found<TracksRecord>(QStringLiteral("blue"), &m_context, manager),
              (QStringList{QStringLiteral("tracks/t1"), QStringLiteral("tracks/t2")}));
}

// The last entry drops search_postings and makes it again with three bare columns, so the table is
// there by name and a check for missing tables alone would not notice it.
INSTANTIATE_TEST_SUITE_P(Open,
                         SearchTableLostTest,
                         ::testing::Values("DROP TABLE search_postings",
                                           "DROP TABLE search_records",
                                           "DROP TABLE search_users",
                                           "DROP TABLE search_postings; CREATE TABLE "
                                           "search_postings(part, gram, doc)"),
                         [](const auto& row) {
                             // Names depend on the position in the list above, so a new entry
                             // needs its own branch: anything past index 2 gets the last name, and
                             // googletest demands unique names. The SQL text cannot serve, as test
                             // names allow just letters, digits and underscores.
                             return std::string(row.index == 0   ? "PostingsDropped"
                                                : row.index == 1 ? "RecordsDropped"
                                                : row.index == 2 ? "UsersDropped"
                                                                 : "PostingsOfAnotherShape");
                         });

} // namespace
} // namespace tc
