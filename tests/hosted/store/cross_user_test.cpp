// Two real signed-in users under deploy/firestore.rules: U2's sets,
// playlists, tracks, markers and audit logs are closed to U1 for every kind
// of read, query, live query and write.

#include "emulator_store.h"
#include "support/store/store_case_library.h"

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

using namespace library;

class CrossUser : public ::testing::Test {
protected:
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_FIRESTORE_EMULATOR(env);
        TC_REQUIRE_AUTH_EMULATOR(env);
        ASSERT_TRUE(FirestoreAdmin(env).reset());
        store = std::make_unique<EmulatorStore>(env, h.uidProvider());
        h.attach(store.get(), 0);

        // U2 creates a little library of their own, as the app would.
        h.signIn(q("U2"));
        WriteBatch batch;
        batch.set(ref("users/U2"), {{q("display_name"), "Two"}});
        batch.set(ref("sets/s2"), shared("U2", {"U2"}, {"U2"}, {{q("set_name"), "Two's set"}}));
        batch.set(ref("playlists/p2"),
                  shared("U2",
                         {"U2"},
                         {"U2"},
                         {{q("set_ref"), ref("sets/s2")}, {q("playlist_name"), "Two's list"}}));
        batch.set(ref("tracks/t2"),
                  shared("U2",
                         {"U2"},
                         {"U2"},
                         {{q("playlist_ref"), ref("playlists/p2")}, {q("order"), 1.0}}));
        batch.set(ref("tracks/t2/markers/m2"), {{q("is_deleted"), false}});
        batch.set(ref("users/U2/user_audit_logs/l2"), {{q("date"), "2024-05-01"}});
        const Status seeded = h.commit(std::move(batch));
        ASSERT_TRUE(seeded) << seeded.error().toString().toStdString();
        h.signIn(q("U1"));
        ASSERT_TRUE(h.set(ref("users/U1"), {{q("display_name"), "One"}}));
    }

    EmulatorEnv env;
    StoreHarness h;
    std::unique_ptr<EmulatorStore> store;
};

const char* const u2Documents[] = {
    "sets/s2", "playlists/p2", "tracks/t2", "tracks/t2/markers/m2", "users/U2/user_audit_logs/l2"};

TEST_F(CrossUser, ReadingTheOtherUsersDocumentsIsDenied) {
    for (const char* path : u2Documents)
        EXPECT_EQ(codeOf(h.get(ref(path))), q("permission-denied")) << path;
    // The owner reads them all (the set-up is sound).
    h.signIn(q("U2"));
    for (const char* path : u2Documents)
        EXPECT_EQ(codeOf(h.get(ref(path))), q("ok")) << path;
}

TEST_F(CrossUser, QueryingTheOtherUsersDocumentsIsDenied) {
    struct Row {
        const char* what;
        Query query;
    };
    const std::vector<Row> rows{
        {"plain sets", collection("sets")},
        {"plain playlists", collection("playlists")},
        {"plain tracks", collection("tracks").whereEqualTo(q("is_deleted"), false)},
        {"sets array-contains the other user",
         collection("sets").whereArrayContains(q("read_allowed"), q("U2"))},
        {"playlists of the other user's set",
         collection("playlists")
             .whereEqualTo(q("set_ref"), ref("sets/s2"))
             .whereArrayContains(q("read_allowed"), q("U2"))},
        {"tracks array-contains the other user",
         collection("tracks")
             .whereEqualTo(q("playlist_ref"), ref("playlists/p2"))
             .whereEqualTo(q("is_deleted"), false)
             .whereArrayContains(q("read_allowed"), q("U2"))
             .orderBy(q("order"))},
        {"markers of the other user's track", collection("tracks/t2/markers")},
        {"audit logs of the other user", collection("users/U2/user_audit_logs")},
        {"collection group of markers", Query::collectionGroup(q("markers"))},
        {"collection group of audit logs",
         Query::collectionGroup(q("user_audit_logs")).whereEqualTo(q("date"), "2024-05-01")},
        {"collection group of tracks",
         Query::collectionGroup(q("tracks")).whereArrayContains(q("read_allowed"), q("U2"))},
    };
    for (const Row& row : rows)
        EXPECT_EQ(codeOf(h.query(row.query)), q("permission-denied")) << row.what;
    // U1's own view of the shared collections is allowed, and empty.
    auto own = h.query(collection("sets").whereArrayContains(q("read_allowed"), q("U1")));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->documents.empty());
}

// Live documents and live queries go over the live stream, which the rules
// judge too: each ends with one permission-denied and delivers no document.
TEST_F(CrossUser, LiveQueriesOfTheOtherUsersDocumentsAreDenied) {
    for (const char* path : u2Documents) {
        auto live = h.watch(ref(path));
        ASSERT_TRUE(waitFor([&] { return live->count() >= 1; }, 15000)) << path;
        EXPECT_EQ(codeOf(live->last()), q("permission-denied")) << path;
    }
    const std::vector<std::pair<const char*, Query>> queries{
        {"plain sets", collection("sets")},
        {"plain playlists", collection("playlists")},
        {"playlists of the other user's set",
         collection("playlists")
             .whereEqualTo(q("set_ref"), ref("sets/s2"))
             .whereArrayContains(q("read_allowed"), q("U2"))},
        {"tracks array-contains the other user",
         collection("tracks").whereArrayContains(q("read_allowed"), q("U2"))},
        {"markers of the other user's track", collection("tracks/t2/markers")},
        {"collection group of audit logs", Query::collectionGroup(q("user_audit_logs"))},
    };
    for (const auto& [what, query] : queries) {
        auto live = h.watch(query);
        ASSERT_TRUE(waitFor([&] { return live->count() >= 1; }, 15000)) << what;
        EXPECT_EQ(codeOf(live->last()), q("permission-denied")) << what;
        // The stream has ended: nothing more arrives.
        h.settle();
        EXPECT_EQ(live->count(), 1u) << what;
    }
}

TEST_F(CrossUser, WritingTheOtherUsersDocumentsIsDenied) {
    struct Row {
        const char* what;
        std::function<Status()> attempt;
    };
    const std::vector<Row> rows{
        {"update the set",
         [&] {
             return h.update(ref("sets/s2"), {{q("set_name"), "Mine"}});
         }},
        {"replace the set", [&] { return h.set(ref("sets/s2"), shared("U1", {"U1"}, {"U1"})); }},
        {"grant oneself the playlist",
         [&] {
             return h.update(ref("playlists/p2"),
                             {{q("read_allowed"), Value::arrayUnion({q("U1")})},
                              {q("write_allowed"), Value::arrayUnion({q("U1")})}});
         }},
        {"take the track",
         [&] {
             return h.update(ref("tracks/t2"), {{q("owner_ref"), ref("users/U1")}});
         }},
        {"stamp the track",
         [&] {
             return h.update(ref("tracks/t2"), {{q("updated_at"), Value::serverTimestamp()}});
         }},
        {"update the marker",
         [&] {
             return h.update(ref("tracks/t2/markers/m2"), {{q("is_deleted"), true}});
         }},
        {"add a marker",
         [&] {
             return h.set(ref("tracks/t2/markers/new"), {{q("is_deleted"), false}});
         }},
        {"update the audit log",
         [&] {
             return h.update(ref("users/U2/user_audit_logs/l2"), {{q("date"), "x"}});
         }},
        {"add an audit log",
         [&] {
             return h.set(ref("users/U2/user_audit_logs/new"), {{q("date"), "x"}});
         }},
        {"a batch with one foreign write",
         [&] {
             WriteBatch batch;
             batch.set(ref("users/U1/user_audit_logs/mine"), {{q("date"), "x"}});
             batch.update(ref("tracks/t2"), {{q("order"), 2.0}});
             return h.commit(std::move(batch));
         }},
    };
    for (const Row& row : rows)
        EXPECT_EQ(codeOf(row.attempt()), q("permission-denied")) << row.what;

    // Nothing changed (inspected with the rules bypassed).
    FirestoreAdmin admin(env);
    EXPECT_FALSE(admin.document(q("users/U1/user_audit_logs/mine")));
    EXPECT_FALSE(admin.document(q("tracks/t2/markers/new")));
    const auto track = admin.document(q("tracks/t2"));
    ASSERT_TRUE(track);
    EXPECT_FALSE(track->value(q("fields")).toObject().contains(q("updated_at")));
    EXPECT_EQ(
        track->value(q("fields")).toObject().value(q("order")).toObject().value(q("doubleValue")),
        QJsonValue(1.0));
}

} // namespace
} // namespace tc::testing
