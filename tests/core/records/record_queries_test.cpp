/*
 * Seeds an embedded store with tracks, markers, audit logs and users, then reads them back through
 * the live and one-shot query helpers. Callbacks store their deliveries in local variables, and
 * the tests run the event loop until those are filled before checking them. A live list query
 * hands over plain lists and reports its failures to the log only, while a one-shot query gives
 * its caller a Result. The fixture creates the playlist first, because the store accepts a track
 * only in a playlist that its maker may write.
 */
#include "core/records/record_queries.h"
#include "core/records/users_record.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

using records_test::LogCapture;
using records_test::spin;
using records_test::waitFor;

const DocumentReference kUser(QStringLiteral("users/U1"));
const DocumentReference kPlaylist(QStringLiteral("playlists/P1"));

// Keeps the order of the records, so one comparison checks both which records came and how they
// were sorted.
QStringList pathsOf(const std::vector<TracksRecord>& records) {
    QStringList out;
    for (const auto& r : records) {
        out << r.reference().path();
    }
    return out;
}

// A track of U1's in playlist P1; extra entries are added or override.
ValueMap trackData(double order, const ValueMap& extra = {}) {
    ValueMap data = createTracksRecordData({.playlistRef = kPlaylist,
                                            .order = order,
                                            .ownerRef = kUser,
                                            .trackName = QStringLiteral("Track"),
                                            .isDeleted = false});
    // The queries below find tracks by this list, so a track without "U1" in it would not match
    // them.
    data.insert(QStringLiteral("read_allowed"), Value::fromStringList({QStringLiteral("U1")}));
    data.insert(QStringLiteral("write_allowed"), Value::fromStringList({QStringLiteral("U1")}));
    // Runs last so that an extra entry replaces a default: {"track_name", 5} puts a number where
    // "Track" was, which makes a document that no TracksRecord can be built from.
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

// "tracks of the selected playlist"
Query tracksOfPlaylist(Query query) {
    // The "read_allowed" condition does more than filter: the store refuses a query on tracks that
    // lacks it, even when the user could read every match.
    return query.whereEqualTo(QStringLiteral("playlist_ref"), kPlaylist)
        .whereEqualTo(QStringLiteral("is_deleted"), false)
        .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
        .orderBy(QStringLiteral("order"));
}

class RecordQueries : public records_test::StoreTest {
protected:
    // The base opens the store and signs "U1" in, so it has to run before the playlist can be
    // committed.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(addPlaylist().ok());
    }

    DocumentReference track(const char* id) {
        return TracksRecord::collection().document(QString::fromUtf8(id));
    }
};

// T2 has order 1.0, between T3 at 0.5 and T1 at 2.0. It would be in the middle of the list, so the
// expected T3, T1 shows that one bad document is skipped without ending the list or disturbing its
// neighbours.
TEST_F(RecordQueries, LiveQueryLeavesOutAndLogsUnbuildableDocuments) {
    ASSERT_TRUE(set(track("T1"), trackData(2.0)).ok());
    // Goes past the access rules, which would refuse a number as "track_name" through set().
    ASSERT_TRUE(
        setUnchecked(track("T2"), trackData(1.0, {{QStringLiteral("track_name"), 5}})).ok());
    ASSERT_TRUE(set(track("T3"), trackData(0.5)).ok());

    // Must exist before the query starts, or the message about T2 could be missed.
    LogCapture log;
    std::vector<std::vector<TracksRecord>> lists;
    Subscription sub = queryTracksRecord(
        store(), tracksOfPlaylist, context(), [&](std::vector<TracksRecord> records) {
            lists.push_back(std::move(records));
        });
    ASSERT_TRUE(waitFor([&] { return !lists.empty(); }));
    EXPECT_EQ(pathsOf(lists.back()),
              (QStringList{QStringLiteral("tracks/T3"), QStringLiteral("tracks/T1")}));

    // Only the start of the message and the name of the bad field are checked; the wording between
    // them is left open.
    const QString prefix = QStringLiteral("Error serializing doc tracks/T2:\n");
    const auto logged = std::find_if(log.lines().begin(), log.lines().end(), [&](const QString& l) {
        return l.startsWith(prefix);
    });
    ASSERT_NE(logged, log.lines().end()) << log.lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(logged->contains(QStringLiteral("track_name"))) << logged->toStdString();

    // A later change delivers the whole new list, in order.
    ASSERT_TRUE(set(track("T4"), trackData(1.5)).ok());
    // Order 1.5 puts T4 between T3 and T1. The last list is the one compared, so extra deliveries
    // on the way do no harm.
    ASSERT_TRUE(waitFor([&] { return lists.size() >= 2; }));
    EXPECT_EQ(pathsOf(lists.back()),
              (QStringList{QStringLiteral("tracks/T3"),
                           QStringLiteral("tracks/T4"),
                           QStringLiteral("tracks/T1")}));
}

// The optionals tell "nothing delivered yet" from "an empty list was delivered". The wait ends
// only if both callbacks are called, even with no track to report.
TEST_F(RecordQueries, EmptyResultIsAnEmptyList) {
    std::optional<std::vector<TracksRecord>> live;
    Subscription sub = queryTracksRecord(
        store(), tracksOfPlaylist, context(), [&](auto records) { live = std::move(records); });
    std::optional<Result<std::vector<TracksRecord>>> once;
    queryTracksRecordOnce(
        store(), tracksOfPlaylist, context(), [&](auto result) { once = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return live && once; }));
    EXPECT_TRUE(live->empty());
    ASSERT_TRUE(once->ok()) << once->error().toString().toStdString();
    EXPECT_TRUE(once->value().empty());
}

TEST_F(RecordQueries, FailingLiveQueryIsLoggedAndDropped) {
    ASSERT_TRUE(set(track("T1"), trackData(1.0)).ok());
    LogCapture log;
    // An empty result would count here too, since a live query delivers an empty list when nothing
    // matches.
    int deliveries = 0;
    // Without the "read_allowed" constraint the store refuses the query.
    Subscription sub = queryTracksRecord(
        store(),
        [](Query q) { return q.whereEqualTo(QStringLiteral("playlist_ref"), kPlaylist); },
        context(),
        [&](const std::vector<TracksRecord>&) { ++deliveries; });
    const QString expected =
        QStringLiteral("Error querying CollectionReference(tracks): permission-denied");
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& l) {
            return l.startsWith(expected);
        });
    })) << log.lines().join(QLatin1Char('|')).toStdString();
    // The wait above ends as soon as the error is logged. Running the loop a little longer gives a
    // late delivery the chance to show up.
    spin(300);
    EXPECT_EQ(deliveries, 0);
}

TEST_F(RecordQueries, FailingOneShotQueryGoesToTheCaller) {
    std::optional<Result<std::vector<TracksRecord>>> once;
    // An empty query builder adds no conditions, so this asks for all tracks and is refused for
    // want of the "read_allowed" condition.
    queryTracksRecordOnce(store(), {}, context(), [&](auto result) { once = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return once.has_value(); }));
    ASSERT_FALSE(once->ok());
    EXPECT_EQ(once->error().code, ErrorCode::PermissionDenied);
}

TEST_F(RecordQueries, OneShotQueryLeavesOutUnbuildableDocuments) {
    ASSERT_TRUE(
        setUnchecked(track("T1"), trackData(1.0, {{QStringLiteral("order"), "first"}})).ok());
    ASSERT_TRUE(set(track("T2"), trackData(2.0)).ok());
    LogCapture log;
    std::optional<Result<std::vector<TracksRecord>>> once;
    queryTracksRecordOnce(
        store(),
        [](Query q) {
            // Matches on "read_allowed" alone, so T1 with its text in "order" is still found by
            // the query and is dropped only when its record is built.
            return q.whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"));
        },
        context(),
        [&](auto result) { once = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return once.has_value(); }));
    ASSERT_TRUE(once->ok());
    EXPECT_EQ(pathsOf(once->value()), QStringList{QStringLiteral("tracks/T2")});
    EXPECT_TRUE(log.lines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Error serializing doc tracks/T1:\n")));
}

// Both logs match the date and the builder sets no limit, so the single result comes from the
// limit inside the query function. Which of the two arrives is left open.
TEST_F(RecordQueries, AuditLogQueryIsLimitedToOneDocument) {
    const CollectionReference logs = UserAuditLogsRecord::collection(kUser);
    ASSERT_TRUE(
        set(logs.document(QStringLiteral("L1")), {{QStringLiteral("date"), "2024-07-25"}}).ok());
    ASSERT_TRUE(
        set(logs.document(QStringLiteral("L2")), {{QStringLiteral("date"), "2024-07-25"}}).ok());
    std::optional<Result<std::vector<UserAuditLogsRecord>>> once;
    queryUserAuditLogsRecordOnce(
        store(),
        kUser,
        [](Query q) {
            return q.whereEqualTo(QStringLiteral("date"), QStringLiteral("2024-07-25"));
        },
        context(),
        [&](auto result) { once = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return once.has_value(); }));
    ASSERT_TRUE(once->ok()) << once->error().toString().toStdString();
    EXPECT_EQ(once->value().size(), 1u);
}

TEST_F(RecordQueries, MarkersAreQueriedUnderTheirTrack) {
    ASSERT_TRUE(set(track("T1"), trackData(1.0)).ok());
    const ValueMap marker = createMarkersRecordData(
        {.timelineLocationInSeconds = 4, .ownerRef = kUser, .isDeleted = false});
    ASSERT_TRUE(
        set(MarkersRecord::collection(track("T1")).document(QStringLiteral("M1")), marker).ok());
    std::optional<std::vector<MarkersRecord>> markers;
    // Takes the track as the parent, so the markers come from tracks/T1/markers and not from a
    // shared collection.
    Subscription sub = queryMarkersRecord(
        store(),
        track("T1"),
        [](Query q) { return q.whereEqualTo(QStringLiteral("is_deleted"), false); },
        context(),
        [&](auto records) { markers = std::move(records); });
    ASSERT_TRUE(waitFor([&] { return markers.has_value(); }));
    ASSERT_EQ(markers->size(), 1u);
    EXPECT_EQ(markers->front().reference().path(), QStringLiteral("tracks/T1/markers/M1"));
    EXPECT_EQ(markers->front().timelineLocationInSeconds(), 4);
}

TEST_F(RecordQueries, SingleDocumentReadsFailWithoutARecord) {
    // Unlike the mistyped track above, this document is accepted by an ordinary set(). The mistake
    // surfaces on reading, as DataLoss with the document's path in the message.
    ASSERT_TRUE(set(kUser, {{QStringLiteral("email"), 7}}).ok());
    std::optional<Result<UsersRecord>> mistyped;
    std::optional<Result<UsersRecord>> missing;
    UsersRecord::getDocumentOnce(
        store(), kUser, context(), [&](auto r) { mistyped = std::move(r); });
    // A missing document that the user may read: their own.
    signIn(QStringLiteral("U2"));
    UsersRecord::getDocumentOnce(store(),
                                 DocumentReference(QStringLiteral("users/U2")),
                                 context(),
                                 [&](auto r) { missing = std::move(r); });
    signIn(QStringLiteral("U1"));
    ASSERT_TRUE(waitFor([&] { return mistyped && missing; }));
    ASSERT_FALSE(mistyped->ok());
    EXPECT_EQ(mistyped->error().code, ErrorCode::DataLoss);
    EXPECT_TRUE(mistyped->error().message.contains(QStringLiteral("users/U1")));
    ASSERT_FALSE(missing->ok());
    EXPECT_EQ(missing->error().code, ErrorCode::NotFound);
}

// An error does not end a live document: the same subscription first reports NotFound and then
// delivers the record once the document is written.
TEST_F(RecordQueries, LiveDocumentFollowsItsDocument) {
    std::vector<Result<UsersRecord>> deliveries;
    Subscription sub =
        UsersRecord::getDocument(store(), kUser, context(), [&](Result<UsersRecord> r) {
            deliveries.push_back(std::move(r));
        });
    ASSERT_TRUE(waitFor([&] { return !deliveries.empty(); }));
    ASSERT_FALSE(deliveries.back().ok());
    EXPECT_EQ(deliveries.back().error().code, ErrorCode::NotFound);

    ASSERT_TRUE(set(kUser, createUsersRecordData({.email = QStringLiteral("a@b.c")})).ok());
    // Calling back() here relies on the earlier wait, which made sure of one delivery; the vector
    // only grows after that.
    ASSERT_TRUE(waitFor([&] { return deliveries.back().ok(); }));
    EXPECT_EQ(deliveries.back().value().email(), QStringLiteral("a@b.c"));
}

} // namespace
} // namespace tc
