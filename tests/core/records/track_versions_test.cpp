// Versions of a track on the embedded store: adding v2 and v3 (the track
// mirrors the newest, its first version is written from the track), choosing
// one, deleting one, markers that remember their version, the search's
// fields unchanged, and everything read again from a store opened with cold
// caches.

#include "core/records/markers_record.h"
#include "core/records/query_collection.h"
#include "core/records/track_versions.h"
#include "store_fixture.h"
#include "support/store/store_case_library.h"

#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using records_test::waitFor;

const DocumentReference kPlaylist(QStringLiteral("playlists/P1"));
const DocumentReference kTrack(QStringLiteral("tracks/T1"));
const DocumentReference kU1(QStringLiteral("users/U1"));
const DocumentReference kU2(QStringLiteral("users/U2"));

// Keeps playlist P1 and track T1 in a database file that can be closed and opened again within a
// test. The helpers turn the store's callbacks into plain return values by running the event loop
// until the answer is in.
class TrackVersionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Serves as the first opening too; the resets inside it do nothing while the pointers are
        // still null.
        reopen();
        WriteBatch batch;
        // U2 may write the playlist and the track too (a band mate).
        const QStringList members{QStringLiteral("U1"), QStringLiteral("U2")};
        testing::library::addPlaylist(batch, kPlaylist.path(), QStringLiteral("U1"), members);
        // Sets no version number, so T1 starts as a track from before versions existed. The file,
        // the 95.5 seconds and the hash given here are what the tests later expect to find in
        // version 1.
        ValueMap track =
            createTracksRecordData({.playlistRef = kPlaylist,
                                    .order = 1.0,
                                    .timelineDurationInSeconds = 95,
                                    .ownerRef = kU1,
                                    .trackName = QStringLiteral("Intro <b>mix</b>"),
                                    .trackFileUrl = QStringLiteral("file:///s/v1.wav"),
                                    .isDeleted = false,
                                    .timelineDurationInSecondsAsDouble = 95.5,
                                    .createdBy = kU1,
                                    .updatedBy = kU1,
                                    .sourceFilePath = QStringLiteral("/m/Intro v1.wav"),
                                    .contentHash = QStringLiteral("xxh128:one")});
        // Both users need to be in both lists: U2 adds a version in one of the tests, and U1 must
        // be able to read it.
        track.insert(QStringLiteral("read_allowed"), Value::fromStringList(members));
        track.insert(QStringLiteral("write_allowed"), Value::fromStringList(members));
        // Becomes the upload time of version 1 when that version is written from the track.
        track.insert(QStringLiteral("created_at"), Value::serverTimestamp());
        track.insert(QStringLiteral("updated_at"), Value::serverTimestamp());
        batch.set(kTrack, std::move(track));
        ASSERT_TRUE(commit(std::move(batch)).ok());
    }

    void TearDown() override {
        m_context.reset();
        m_store.reset();
    }

    // Closes the store and opens the file again: nothing is cached.
    void reopen() {
        m_context.reset();
        // The old store has to be gone before the file is opened again, so that later reads come
        // from the file and not from its caches.
        m_store.reset();
        // The callback holds its own shared pointer to the uid, so it stays valid apart from the
        // fixture and sees a later signIn() without a reopen. The mutex allows it to be called
        // from another thread than the test's.
        auto opened =
            EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("t.db")), [uid = m_uid] {
                QMutexLocker lock(&uid->mutex);
                return uid->value;
            });
        ASSERT_TRUE(opened.ok()) << opened.error().toString().toStdString();
        m_store = std::move(opened).value();
        m_context = std::make_unique<QObject>();
    }

    void signIn(const QString& uid) {
        QMutexLocker lock(&m_uid->mutex);
        m_uid->value = uid;
    }

    Status commit(WriteBatch batch) {
        std::optional<Status> done;
        m_store->commit(std::move(batch), m_context.get(), [&](Status s) { done = std::move(s); });
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(waitFor([&] { return done.has_value(); }));
        // Without an answer in time the caller gets a failed status, so it cannot mistake a
        // timeout for success.
        return done.value_or(Status(Error{}));
    }

    // Reads T1 from the store on each call, so a test that needs the earlier state has to keep a
    // copy before it changes the track.
    TracksRecord track() {
        std::optional<Result<TracksRecord>> got;
        TracksRecord::getDocumentOnce(
            *m_store, kTrack, m_context.get(), [&](Result<TracksRecord> r) { got = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        EXPECT_TRUE(got && got->ok());
        return std::move(**got);
    }

    // Returns the version documents that were written, which is none for a track that never got a
    // second version. trackVersionsOf() combines them with the track itself.
    std::vector<TrackVersionsRecord> stored() {
        std::optional<Result<std::vector<TrackVersionsRecord>>> got;
        queryCollectionOnce<TrackVersionsRecord>(*m_store,
                                                 TrackVersionsRecord::collection(kTrack),
                                                 &TrackVersionsRecord::fromSnapshot,
                                                 {},
                                                 false,
                                                 m_context.get(),
                                                 [&](auto r) { got = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        return got && got->ok() ? std::move(**got) : std::vector<TrackVersionsRecord>{};
    }

    Result<qint64> add(const QString& name, const DocumentReference& user = kU1) {
        std::optional<Result<qint64>> got;
        addTrackVersion(*m_store,
                        kTrack,
                        {QStringLiteral("file:///s/") + name,
                         QStringLiteral("/m/") + name,
                         name,
                         QStringLiteral("xxh128:") + name},
                        user,
                        m_context.get(),
                        [&](Result<qint64> r) { got = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        return got.value_or(Error{});
    }

    Status play(qint64 number) {
        std::optional<Status> done;
        // track() and stored() finish their own reads while the arguments are evaluated, so the
        // call works on the state as it is just before the change.
        playTrackVersion(*m_store, track(), stored(), number, kU1, m_context.get(), [&](Status s) {
            done = std::move(s);
        });
        EXPECT_TRUE(waitFor([&] { return done.has_value(); }));
        return done.value_or(Status(Error{}));
    }

    Status remove(qint64 number) {
        std::optional<Status> done;
        // Like play(), passes the track and its versions as read just now; an older copy could
        // name another version as the one that plays.
        deleteTrackVersion(
            *m_store, track(), stored(), number, kU1, m_context.get(), [&](Status s) {
                done = std::move(s);
            });
        EXPECT_TRUE(waitFor([&] { return done.has_value(); }));
        return done.value_or(Status(Error{}));
    }

    // The number `add` gave, 0 when it failed.
    qint64 added(const QString& name, const DocumentReference& user = kU1) {
        const Result<qint64> r = add(name, user);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().toString().toStdString());
        return r.ok() ? *r : 0;
    }

    // Keeps the given order, so the expected lists also check that the newest comes first. With
    // `live` set, deleted versions are left out: 3, 2, 1 with 3 deleted gives 2, 1.
    static std::vector<qint64> numbers(const std::vector<TrackVersion>& versions,
                                       bool live = false) {
        std::vector<qint64> out;
        for (const TrackVersion& v : versions) {
            if (!live || !v.isDeleted) {
                out.push_back(v.number);
            }
        }
        return out;
    }

    struct Uid {
        QMutex mutex;
        // The optional leaves room for nobody being signed in; the tests start as U1.
        std::optional<QString> value = QStringLiteral("U1");
    };
    std::shared_ptr<Uid> m_uid = std::make_shared<Uid>();
    // Declared before the store so that it is destroyed after it: the folder is removed only once
    // the database is closed.
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::unique_ptr<QObject> m_context;
};

// With no version documents, the one version listed is made up from the track. Its file name comes
// from the end of the source path, since the file URL ends in "v1.wav" and the track's name is
// different again.
TEST_F(TrackVersionsTest, ATrackWithoutVersionsIsItsOwnFirst) {
    const std::vector<TrackVersion> versions = trackVersionsOf(track(), stored());
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].number, 1);
    EXPECT_EQ(versions[0].fileName, QStringLiteral("Intro v1.wav"));
    EXPECT_EQ(versions[0].uploadedBy, kU1);
    // 0 means that the track stores no version number, and versionNumberOrFirst() reads that as
    // version 1. For the same reason the next number after an empty list is 2: the track itself
    // already counts as 1.
    EXPECT_EQ(track().versionNumber(), 0);
    EXPECT_EQ(track().versionNumberOrFirst(), 1);
    EXPECT_EQ(nextVersionNumber({}), 2);
}

TEST_F(TrackVersionsTest, NewVersionsPlayAndTheFirstIsWrittenFromTheTrack) {
    // Taken before any version is added, because the track's file, duration and hash are replaced
    // by those of the newest version.
    const TracksRecord before = track();
    // This first call writes two versions: the new one as 2, and the track as it stood until now
    // as 1.
    ASSERT_EQ(added(QStringLiteral("Intro v2.wav")), 2);
    signIn(QStringLiteral("U2"));
    ASSERT_EQ(added(QStringLiteral("Intro v3.wav"), kU2), 3);
    signIn(QStringLiteral("U1"));

    const TracksRecord now = track();
    EXPECT_EQ(now.versionNumber(), 3);
    EXPECT_EQ(now.trackFileUrl(), QStringLiteral("file:///s/Intro v3.wav"));
    EXPECT_EQ(now.sourceFilePath(), QStringLiteral("/m/Intro v3.wav"));
    EXPECT_EQ(now.contentHash(), QStringLiteral("xxh128:Intro v3.wav"));
    EXPECT_EQ(now.timelineDurationInSeconds(), 1) << "a placeholder until the player reports";
    EXPECT_EQ(now.updatedBy(), kU2);
    // The fields the search and every list read stay the track's.
    EXPECT_EQ(now.trackName(), before.trackName());
    EXPECT_EQ(now.playlistRef(), before.playlistRef());
    EXPECT_EQ(now.order(), before.order());
    EXPECT_EQ(now.createdBy(), kU1);

    const std::vector<TrackVersion> versions = trackVersionsOf(now, stored());
    EXPECT_EQ(numbers(versions), (std::vector<qint64>{3, 2, 1}));
    EXPECT_EQ(versions[0].uploadedBy, kU2);
    EXPECT_EQ(versions[0].fileName, QStringLiteral("Intro v3.wav"));
    EXPECT_EQ(versions[1].uploadedBy, kU1);
    // v1: the track as it was uploaded, in its maker's name and time.
    EXPECT_EQ(versions[2].fileUrl, QStringLiteral("file:///s/v1.wav"));
    EXPECT_EQ(versions[2].fileName, QStringLiteral("Intro v1.wav"));
    // The track itself shows a duration of 1 by now, so 95.5 can only come from what was saved
    // when version 2 was added.
    EXPECT_EQ(versions[2].durationAsDouble, 95.5);
    EXPECT_EQ(versions[2].contentHash, QStringLiteral("xxh128:one"));
    EXPECT_EQ(versions[2].uploadedBy, kU1);
    // Version 1 carries the time the track was created, not the later moment at which its document
    // was written.
    EXPECT_EQ(versions[2].uploadedAt, before.createdAt());
    ASSERT_TRUE(versions[0].uploadedAt.has_value());
}

// Going back to version 1 has to restore its duration and hash along with the file, and going
// forward to 2 shows that choosing an older version loses nothing. Number 7 was never given, so it
// is not found.
TEST_F(TrackVersionsTest, ChoosingAVersionMakesItPlay) {
    ASSERT_TRUE(add(QStringLiteral("Intro v2.wav")).ok());
    ASSERT_TRUE(play(1).ok());
    EXPECT_EQ(track().versionNumber(), 1);
    EXPECT_EQ(track().trackFileUrl(), QStringLiteral("file:///s/v1.wav"));
    EXPECT_EQ(track().timelineDurationInSecondsAsDouble(), 95.5);
    EXPECT_EQ(track().contentHash(), QStringLiteral("xxh128:one"));
    ASSERT_TRUE(play(2).ok());
    EXPECT_EQ(track().trackFileUrl(), QStringLiteral("file:///s/Intro v2.wav"));
    EXPECT_EQ(play(7).error().code, ErrorCode::NotFound);
}

// The versions left go from 3, 2, 1 to 2, 1 and then to 2 alone. Deleted ones still count for
// numbering, which is why the version added at the end gets 4 although 3 is no longer in use.
TEST_F(TrackVersionsTest, DeletingAVersion) {
    ASSERT_TRUE(add(QStringLiteral("Intro v2.wav")).ok());
    ASSERT_TRUE(add(QStringLiteral("Intro v3.wav")).ok());
    // The one that plays: the newest left plays instead.
    ASSERT_TRUE(remove(3).ok());
    EXPECT_EQ(track().versionNumber(), 2);
    EXPECT_EQ(track().trackFileUrl(), QStringLiteral("file:///s/Intro v2.wav"));
    EXPECT_EQ(numbers(trackVersionsOf(track(), stored()), true), (std::vector<qint64>{2, 1}));
    // Another one: the one that plays stays.
    ASSERT_TRUE(remove(1).ok());
    EXPECT_EQ(track().versionNumber(), 2);
    // A deleted or unknown one, and the last one left, are refused.
    EXPECT_EQ(remove(3).error().code, ErrorCode::NotFound);
    EXPECT_EQ(play(3).error().code, ErrorCode::NotFound);
    // Version 2 exists but is the last one left, so the error differs from the NotFound of a
    // deleted version.
    EXPECT_EQ(remove(2).error().code, ErrorCode::FailedPrecondition);
    // A number is never given twice.
    EXPECT_EQ(added(QStringLiteral("Intro v4.wav")), 4);
}

TEST_F(TrackVersionsTest, MarkersStayAndRememberTheirVersionAcrossAReopen) {
    WriteBatch markers;
    // An old marker without a version, then one made on v2.
    markers.set(MarkersRecord::collection(kTrack).document(QStringLiteral("m1")),
                createMarkersRecordData({.timelineLocationInSeconds = 12,
                                         .ownerRef = kU1,
                                         .isDeleted = false,
                                         .createdBy = kU1}));
    ASSERT_TRUE(commit(std::move(markers)).ok());
    ASSERT_TRUE(add(QStringLiteral("Intro v2.wav")).ok());
    WriteBatch onV2;
    // The number is read from the track at this moment, after v2 was added and before v3, so the
    // marker stores 2. Adding v3 must not move it.
    onV2.set(MarkersRecord::collection(kTrack).document(QStringLiteral("m2")),
             createMarkersRecordData({.timelineLocationInSeconds = 30,
                                      .ownerRef = kU1,
                                      .isDeleted = false,
                                      .createdBy = kU1,
                                      .versionNumber = track().versionNumberOrFirst()}));
    ASSERT_TRUE(commit(std::move(onV2)).ok());
    ASSERT_TRUE(add(QStringLiteral("Intro v3.wav")).ok());

    // From here on everything is read from the file, so the checks cover what was stored and not
    // what was cached.
    reopen();
    std::optional<Result<std::vector<MarkersRecord>>> got;
    queryCollectionOnce<MarkersRecord>(*m_store,
                                       MarkersRecord::collection(kTrack),
                                       &MarkersRecord::fromSnapshot,
                                       {},
                                       false,
                                       m_context.get(),
                                       [&](auto r) { got = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok());
    std::map<QString, qint64> versionOf;
    for (const MarkersRecord& marker : **got) {
        // Marker m1 was made without a version number and therefore reads as belonging to version
        // 1.
        versionOf[marker.reference().id()] = marker.versionNumberOrFirst();
    }
    EXPECT_EQ(versionOf,
              (std::map<QString, qint64>{{QStringLiteral("m1"), 1}, {QStringLiteral("m2"), 2}}));
    // The versions and the track that mirrors v3 read back the same.
    EXPECT_EQ(track().versionNumber(), 3);
    EXPECT_EQ(numbers(trackVersionsOf(track(), stored())), (std::vector<qint64>{3, 2, 1}));
}

// U3 is in neither access list of the track, so the commit is refused.
TEST_F(TrackVersionsTest, OnlyUsersWhoMayWriteTheTrackAddVersions) {
    signIn(QStringLiteral("U3"));
    const Result<qint64> refused =
        add(QStringLiteral("Intro v2.wav"), DocumentReference(QStringLiteral("users/U3")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::PermissionDenied);
    // Reading needs a user in "read_allowed" again, which U3 is not.
    signIn(QStringLiteral("U1"));
    // Not even version 1 was written: the refused call left neither a version document nor a
    // number on the track.
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(track().versionNumber(), 0);
}

} // namespace
} // namespace tc
