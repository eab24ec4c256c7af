// Real signed-in users under deploy/firestore.rules. U2 keeps a library of
// their own and one shared with U3 (who may read it, and write its
// playlist); U1 is a stranger to both. Every kind of read, query, live query
// and write of U2's documents that U1 (or U3, beyond what U2 shared) tries is
// refused, and so is every write that would rewrite U2's own audit trail.
// What the owners may do is the store case table (hosted_store_cases_test).

#include "emulator_store.h"
#include "rules_rest.h"
#include "support/store/store_case_library.h"

#include <gtest/gtest.h>

#include <map>

namespace tc::testing {
namespace {

using namespace library;

// An audit-log entry as the app stores it.
Value logEntry(const char* name) {
    // The value sits under a key named after its type, the same text as field_type:
    // logEntry("Two") gives field_value_after {lk_string: "Two"}. Tests tell entries apart by this
    // name alone, since the other three fields are fixed.
    return Value(ValueMap{{q("collection_name"), "sets"},
                          {q("field_name"), "set_name"},
                          {q("field_type"), "lk_string"},
                          {q("field_value_after"), ValueMap{{q("lk_string"), q(name)}}}});
}

// Gives each test the same three accounts and libraries on a freshly reset emulator. One store
// serves all users: h.signIn decides whom the next call through h acts as, while rest() takes its
// user as an argument and FirestoreAdmin reads with the rules bypassed.
class CrossUser : public ::testing::Test {
protected:
    // The reset has to come before the batches, so that documents of an earlier test cannot answer
    // for this one. Each library is written by its own user through the rules, so a rule that
    // refuses an ordinary write already shows up here. The last sign-in is U1, and the tests sign
    // in again themselves rather than rely on it.
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_FIRESTORE_EMULATOR(env);
        TC_REQUIRE_AUTH_EMULATOR(env);
        ASSERT_TRUE(FirestoreAdmin(env).reset());
        // The store gets its user from the harness, so it needs the harness's provider at
        // construction and is attached to it before the first commit.
        store = std::make_unique<EmulatorStore>(env, h.uidProvider());
        h.attach(store.get(), 0);

        // U2's library, as the app would write it: a private set, playlist,
        // track and marker, and a set whose playlist and track U3 may read
        // and (the playlist and track) write.
        WriteBatch own;
        // The e-mail is the one the "users by e-mail" query looks for. That query would match this
        // document, so its refusal cannot be confused with an empty result.
        own.set(ref("users/U2"),
                {{q("display_name"), "Two"},
                 {q("email"), "two@example.com"},
                 {q("phone_number"), "+15550100"}});
        // Holds the name and nothing else. The read test compares the whole map, so a field added
        // here must be added there as well.
        own.set(ref("profiles/U2"), {{q("display_name"), "Two"}});
        // The arguments of shared() are the owner, the readers, the writers and the document's own
        // fields. U2 is alone in both lists here, which makes s2 and what hangs below it private.
        own.set(ref("sets/s2"), shared("U2", {"U2"}, {"U2"}, {{q("set_name"), "Two's set"}}));
        own.set(ref("playlists/p2"),
                shared("U2",
                       {"U2"},
                       {"U2"},
                       {{q("set_ref"), ref("sets/s2")}, {q("playlist_name"), "Two's list"}}));
        own.set(ref("tracks/t2"),
                shared("U2",
                       {"U2"},
                       {"U2"},
                       {{q("playlist_ref"), ref("playlists/p2")},
                        {q("order"), 1.0},
                        {q("track_name"), "Two's take"}}));
        own.set(ref("tracks/t2/markers/m2"), marker("U2"));
        // The date is the one the collection group query on audit logs filters by, and the log
        // starts with one entry so that rewriting or emptying the list would be a visible change.
        own.set(ref("users/U2/user_audit_logs/l2"),
                {{q("date"), "2024-05-01"}, {q("audit_log_changes"), ValueList{logEntry("Two")}}});
        // U3 is among the readers but not the writers. The row that puts a playlist into "a set
        // shared only for reading" depends on this difference.
        own.set(ref("sets/s2s"),
                shared("U2", {"U2", "U3"}, {"U2"}, {{q("set_name"), "Shared set"}}));
        // Created with U2 as its only writer, like its set; U3 joins the writers in the batch
        // after this one.
        own.set(ref("playlists/p2s"),
                shared("U2",
                       {"U2", "U3"},
                       {"U2"},
                       {{q("set_ref"), ref("sets/s2s")}, {q("playlist_name"), "Shared list"}}));
        commitAs("U2", std::move(own));
        WriteBatch sharing; // U2 lets U3 write the shared playlist too
        sharing.update(ref("playlists/p2s"), {{q("write_allowed"), strings({"U2", "U3"})}});
        commitAs("U2", std::move(sharing));
        // Committed after the sharing update, so p2s already lists U3 as a writer when a track
        // naming U3 as a writer is put in it.
        WriteBatch sharedTrack;
        // The duration is stored as a whole number, 1, so that the later attempt to write 12.5
        // differs from it in kind and not just in amount.
        sharedTrack.set(ref("tracks/t2s"),
                        shared("U2",
                               {"U2", "U3"},
                               {"U2", "U3"},
                               {{q("playlist_ref"), ref("playlists/p2s")},
                                {q("order"), 1.0},
                                {q("track_name"), "Shared take"},
                                {q("timeline_duration_in_seconds"), 1}}));
        sharedTrack.set(ref("tracks/t2s/markers/m2s"),
                        marker("U2", {{q("note_as_markdown"), "Two's note"}}));
        commitAs("U2", std::move(sharedTrack));

        // U3 owns no set, playlist or track. What U3 can reach in those collections comes from
        // U2's sharing alone.
        WriteBatch third;
        third.set(ref("users/U3"), {{q("display_name"), "Three"}});
        third.set(ref("profiles/U3"), {{q("display_name"), "Three"}});
        commitAs("U3", std::move(third));

        // U1's own library: the place a stolen track would come from.
        WriteBatch stranger;
        stranger.set(ref("users/U1"), {{q("display_name"), "One"}});
        // The one set that lists U1 as a reader. The query test expects exactly this path back, so
        // another set readable by U1 would break it.
        stranger.set(ref("sets/s1"), shared("U1", {"U1"}, {"U1"}, {{q("set_name"), "One's set"}}));
        stranger.set(ref("playlists/p1"),
                     shared("U1",
                            {"U1"},
                            {"U1"},
                            {{q("set_ref"), ref("sets/s1")}, {q("playlist_name"), "One's list"}}));
        // U1 may write this track, which leaves the target playlist as the thing to refuse when a
        // row moves it to p2.
        stranger.set(ref("tracks/t1"),
                     shared("U1",
                            {"U1"},
                            {"U1"},
                            {{q("playlist_ref"), ref("playlists/p1")}, {q("order"), 1.0}}));
        commitAs("U1", std::move(stranger));
    }

    // Leaves `uid` signed in afterwards. The assertion returns from this helper and not from
    // SetUp, so the later batches still run, but GoogleTest skips the test body after a fatal
    // failure in SetUp.
    void commitAs(const char* uid, WriteBatch batch) {
        h.signIn(q(uid));
        const Status status = h.commit(std::move(batch));
        ASSERT_TRUE(status) << uid << ": " << status.error().toString().toStdString();
    }

    // Writes by REST past the store's own checks, as `uid`.
    RestAs rest(const char* uid) {
        // The token is looked up by `uid`, so the request is made as that user whoever is signed
        // in on the harness. Without a token the failure is recorded here and the request goes out
        // with an empty one.
        const Result<QString> token = store->tokens().tokenOf(q(uid));
        EXPECT_TRUE(token);
        return RestAs(env, token ? *token : QString());
    }

    // Members are destroyed in reverse order, so the store goes before the harness whose uid
    // provider it was given.
    EmulatorEnv env;
    StoreHarness h;
    std::unique_ptr<EmulatorStore> store;
};

// Documents that U2 can read and U1 cannot. The profile is left out because any signed-in user may
// read it. A path added here must exist in the set-up, since the owner's loop expects "ok" for it.
const char* const u2Documents[] = {"users/U2",
                                   "sets/s2",
                                   "playlists/p2",
                                   "tracks/t2",
                                   "tracks/t2/markers/m2",
                                   "users/U2/user_audit_logs/l2"};

TEST_F(CrossUser, ReadingTheOtherUsersDocumentsIsDenied) {
    h.signIn(q("U1"));
    // EXPECT rather than ASSERT, so that one readable document does not hide the result for the
    // rest.
    for (const char* path : u2Documents)
        EXPECT_EQ(codeOf(h.get(ref(path))), q("permission-denied")) << path;
    // The e-mail and phone number stay the owner's, even for a collaborator;
    // the name is there for everyone in the public profile.
    h.signIn(q("U3"));
    // U3 may read U2's shared set, playlist and track, and that must not open the user document or
    // the audit log.
    EXPECT_EQ(codeOf(h.get(ref("users/U2"))), q("permission-denied"));
    EXPECT_EQ(codeOf(h.get(ref("users/U2/user_audit_logs/l2"))), q("permission-denied"));
    auto profile = h.get(ref("profiles/U2"));
    ASSERT_TRUE(profile);
    // Comparing the whole map, not just the name, makes the test fail if the profile ever carries
    // a further field such as the e-mail.
    EXPECT_EQ(profile->data, (ValueMap{{q("display_name"), "Two"}}));
    // The owner reads them all (the set-up is sound).
    h.signIn(q("U2"));
    // A missing document is answered with permission-denied too, as the next test shows. Without
    // this loop a misspelt path in the list would pass the checks above.
    for (const char* path : u2Documents)
        EXPECT_EQ(codeOf(h.get(ref(path))), q("ok")) << path;
}

// A read of a document the reader may not see answers as a read of one that
// does not exist, so ids cannot be probed.
TEST_F(CrossUser, ReadsAndUpdatesDoNotTellAMissingDocumentFromAHiddenOne) {
    // Each pair sets a document that exists against one that does not, in the same collection or
    // below another parent. The markers appear twice: once with an unknown marker below a real
    // track, and once with a known marker id below a track that does not exist.
    const std::vector<std::pair<const char*, const char*>> pairs{
        {"sets/s2", "sets/nothing"},
        {"playlists/p2", "playlists/nothing"},
        {"tracks/t2", "tracks/nothing"},
        {"tracks/t2/markers/m2", "tracks/t2/markers/nothing"},
        {"tracks/t2/markers/m2", "tracks/nothing/markers/m2"},
        {"users/U2", "users/nobody"},
        {"users/U2/user_audit_logs/l2", "users/U2/user_audit_logs/nothing"},
    };
    h.signIn(q("U1"));
    for (const auto& [existing, missing] : pairs) {
        EXPECT_EQ(codeOf(h.get(ref(existing))), q("permission-denied")) << existing;
        EXPECT_EQ(codeOf(h.get(ref(missing))), q("permission-denied")) << missing;
        // The same edit goes to both paths, so a different answer could come only from one
        // document existing. For a reader with access, an update of a missing document would fail
        // as not-found, which is the answer that must not leak.
        const ValueMap edit{{q("order"), 5.0}};
        EXPECT_EQ(codeOf(h.update(ref(existing), edit)), q("permission-denied")) << existing;
        EXPECT_EQ(codeOf(h.update(ref(missing), edit)), q("permission-denied")) << missing;
    }
}

// Firestore's rules do not filter a query's results. They refuse the whole query unless its
// constraints show that what it can return is readable, so asking for documents that list U2 as a
// reader is refused to U1 even though the query has a filter.
TEST_F(CrossUser, QueryingTheOtherUsersDocumentsIsDenied) {
    h.signIn(q("U1"));
    struct Row {
        const char* what;
        Query query;
    };
    // The rows go from no filter at all to filters that match U2's documents exactly, and end with
    // collection groups, which reach across parents and need permission of their own in the rules.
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
        {"users", collection("users")},
        {"users by e-mail", collection("users").whereEqualTo(q("email"), "two@example.com")},
        {"profiles", collection("profiles")},
        {"profiles by name", collection("profiles").whereEqualTo(q("display_name"), "Two")},
        {"collection group of markers", Query::collectionGroup(q("markers"))},
        {"collection group of audit logs",
         Query::collectionGroup(q("user_audit_logs")).whereEqualTo(q("date"), "2024-05-01")},
        {"collection group of tracks",
         Query::collectionGroup(q("tracks")).whereArrayContains(q("read_allowed"), q("U2"))},
    };
    for (const Row& row : rows)
        EXPECT_EQ(codeOf(h.query(row.query)), q("permission-denied")) << row.what;
    // U1's own view of the shared collections is allowed, and holds only
    // U1's own.
    auto own = h.query(collection("sets").whereArrayContains(q("read_allowed"), q("U1")));
    // Checked before the dereference below, since a refused query holds no result to list.
    ASSERT_TRUE(own);
    // Of the three sets in the fixture, s2 lists U2, s2s lists U2 and U3, and s1 lists U1, so s1
    // alone may come back. The same array-contains filter was refused above with U2's id; the id
    // is what makes the difference.
    EXPECT_EQ(pathsOf(*own), QStringList{q("sets/s1")});
}

// Live documents and live queries go over the live stream, which the rules
// judge too: each ends with one permission-denied and delivers no document.
TEST_F(CrossUser, LiveQueriesOfTheOtherUsersDocumentsAreDenied) {
    h.signIn(q("U1"));
    for (const char* path : u2Documents) {
        // The watcher lives for one pass of the loop, so each path is judged on its own.
        auto live = h.watch(ref(path));
        // Waits for a first event of whatever kind, so a document delivered by mistake fails the
        // next check at once rather than timing out. The assertion also keeps last() from being
        // asked when nothing has arrived.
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
        // Checked after settling, because a document or a second error following the refusal would
        // raise the count to 2.
        EXPECT_EQ(live->count(), 1u) << what;
    }
}

// Every write shape that would put content into another's library, name
// someone else as its author, break a field's type, remove a field the lists
// need or rewrite an audit trail.
TEST_F(CrossUser, EveryForeignOrForgedWriteIsRefused) {
    // `uid` is signed in by the loop before `attempt` runs, so an attempt need not sign in itself.
    // `what` is printed if the write is not refused.
    struct Row {
        const char* what;
        const char* uid;
        std::function<Status()> attempt;
    };
    // Declared before the rows, as is pushedTrack: the rows' lambdas capture by reference and run
    // later, so both must outlive the table.
    const Value pushedUrl("https://attacker.example/track.mp3");
    // Builds a track that is well formed apart from what the row varies: its playlist, readers,
    // writers or owner. The order of -10 would sort it ahead of the tracks already there, which
    // have 1. The braced lists live only until the end of the calling expression, so they must be
    // used within the call.
    const auto pushedTrack = [&](const char* playlist,
                                 std::initializer_list<const char*> readers,
                                 std::initializer_list<const char*> writers,
                                 const char* owner) {
        return shared(owner,
                      readers,
                      writers,
                      {{q("playlist_ref"), ref(playlist)},
                       {q("order"), -10.0},
                       {q("track_name"), "Listen to me"},
                       {q("track_file_url"), pushedUrl}});
    };
    // Building the table sends nothing; the writes happen when the loop calls each attempt. Every
    // row expects a refusal, so the rows do not build on one another. Where possible a row breaks
    // one rule and keeps the rest, so that a refusal points to that rule.
    const std::vector<Row> rows{
        // --- Content in another's parent --------------------------------
        {"a track in the other user's playlist, shown to them, with a forged maker",
         "U1",
         [&] {
             // created_by is inserted after the track is built, so that it names U2 while the
             // owner is still U1.
             ValueMap track = pushedTrack("playlists/p2", {"U1", "U2"}, {"U1"}, "U1");
             track.insert(q("created_by"), userRef("U2"));
             return h.set(ref("tracks/pushed"), track);
         }},
        {"a track in the other user's playlist",
         "U1",
         [&] {
             // The row above without its forged maker and without U2 as a reader. What remains to
             // refuse is that U1 cannot write p2.
             return h.set(ref("tracks/pushed"), pushedTrack("playlists/p2", {"U1"}, {"U1"}, "U1"));
         }},
        {"a playlist in the other user's set",
         "U1",
         [&] {
             return h.set(ref("playlists/pushed"),
                          shared("U1",
                                 {"U1", "U2"},
                                 {"U1"},
                                 {{q("set_ref"), ref("sets/s2")}, {q("playlist_name"), "Mine"}}));
         }},
        {"a playlist in a set shared only for reading",
         "U3",
         [&] {
             // U3 owns the new playlist and may read the set. Reading a parent must not be enough
             // to put something in it.
             return h.set(ref("playlists/pushed"),
                          shared("U3",
                                 {"U3"},
                                 {"U3"},
                                 {{q("set_ref"), ref("sets/s2s")}, {q("playlist_name"), "Mine"}}));
         }},
        {"a track in a shared playlist naming a reader the playlist does not",
         "U3",
         [&] {
             // U3 may write p2s, but its readers are U2 and U3. The track names U1 as well and
             // would show part of the playlist to someone it was not shared with.
             return h.set(ref("tracks/pushed"),
                          pushedTrack("playlists/p2s", {"U3", "U1"}, {"U3"}, "U3"));
         }},
        {"a track in a shared playlist owned by someone else",
         "U3",
         [&] {
             // The readers fit the playlist this time, but the owner named is U2 while U3 is the
             // one writing.
             return h.set(ref("tracks/pushed"),
                          pushedTrack("playlists/p2s", {"U3", "U2"}, {"U3"}, "U2"));
         }},
        {"one's own track moved into the other user's playlist",
         "U1",
         [&] {
             // An update and not a creation: a check of the parent made only when a track is
             // created would let this through.
             return h.update(ref("tracks/t1"),
                             {{q("playlist_ref"), ref("playlists/p2")}, {q("order"), 0.0}});
         }},
        {"a marker on the other user's track",
         "U1",
         [&] { return h.set(ref("tracks/t2/markers/pushed"), marker("U1")); }},
        {"a batch that makes its own parent in another's set",
         "U1",
         [&] {
             // A batch is judged as a whole. The track's parent is the playlist made beside it,
             // which belongs to U1, so the batch has to fail on that playlist's own parent, s2.
             WriteBatch batch;
             batch.set(ref("playlists/pushed"),
                       shared("U1",
                              {"U1"},
                              {"U1"},
                              {{q("set_ref"), ref("sets/s2")}, {q("playlist_name"), "Mine"}}));
             batch.set(ref("tracks/pushed"), pushedTrack("playlists/pushed", {"U1"}, {"U1"}, "U1"));
             return h.commit(std::move(batch));
         }},
        // --- Another's documents -----------------------------------------
        {"update the set",
         "U1",
         [&] {
             return h.update(ref("sets/s2"), {{q("set_name"), "Mine"}});
         }},
        {"replace the set",
         "U1",
         [&] {
             // Taken alone, the new content is a correct set of U1's. The refusal has to come from
             // the document already stored, whose only writer is U2.
             return h.set(ref("sets/s2"), shared("U1", {"U1"}, {"U1"}, {{q("set_name"), "Mine"}}));
         }},
        {"grant oneself the playlist",
         "U1",
         [&] {
             // arrayUnion adds to the stored lists, so this would turn {U2} into {U2, U1} in both
             // without naming U2 at all.
             return h.update(ref("playlists/p2"),
                             {{q("read_allowed"), Value::arrayUnion({q("U1")})},
                              {q("write_allowed"), Value::arrayUnion({q("U1")})}});
         }},
        {"take the track",
         "U1",
         [&] {
             return h.update(ref("tracks/t2"), {{q("owner_ref"), userRef("U1")}});
         }},
        {"stamp the track",
         "U1",
         [&] {
             // Changes no content, but a timestamp is still a write to a document U1 may not
             // write.
             return h.update(ref("tracks/t2"), {{q("updated_at"), Value::serverTimestamp()}});
         }},
        {"update the marker",
         "U1",
         [&] {
             // deleted_by truthfully names U1, so the refusal is about access to the marker and
             // not about a forged name.
             return h.update(ref("tracks/t2/markers/m2"),
                             {{q("is_deleted"), true}, {q("deleted_by"), userRef("U1")}});
         }},
        {"a collaborator takes the shared playlist",
         "U3",
         [&] {
             // U3 is a writer of p2s, so this row and the next test what a writer may not change:
             // the owner and the list of readers.
             return h.update(ref("playlists/p2s"), {{q("owner_ref"), userRef("U3")}});
         }},
        {"a collaborator shares the playlist on",
         "U3",
         [&] {
             return h.update(ref("playlists/p2s"),
                             {{q("read_allowed"), Value::arrayUnion({q("U1")})}});
         }},
        // --- Forged attribution ---------------------------------------------
        {"a rename that names the owner as its editor",
         "U3",
         [&] {
             // The same rename with U3 in updated_by is accepted in the last test; the name of the
             // editor is the difference.
             return h.update(ref("playlists/p2s"),
                             {{q("playlist_name"), "Renamed"}, {q("updated_by"), userRef("U2")}});
         }},
        {"a rename that leaves the previous editor's name",
         "U3",
         [&] {
             // An update leaves unnamed fields as they are, so updated_by would go on naming the
             // previous editor beside U3's text. The rules have to look at the resulting document
             // and not just at the fields sent.
             return h.update(ref("playlists/p2s"), {{q("playlist_name"), "Renamed"}});
         }},
        {"a deletion in the owner's name",
         "U3",
         [&] {
             return h.update(ref("playlists/p2s"),
                             {{q("is_deleted"), true},
                              {q("deleted_by"), userRef("U2")},
                              {q("deleted_at"), Value::serverTimestamp()}});
         }},
        {"a note edited in the owner's name",
         "U3",
         [&] {
             return h.update(ref("tracks/t2s/markers/m2s"),
                             {{q("note_as_markdown"), "Forged"}, {q("updated_by"), userRef("U2")}});
         }},
        {"a note edited leaving the owner's name",
         "U3",
         [&] {
             return h.update(ref("tracks/t2s/markers/m2s"), {{q("note_as_markdown"), "Forged"}});
         }},
        {"the maker rewritten",
         "U3",
         [&] {
             // updated_by is correct here, which leaves the change of created_by as the reason to
             // refuse.
             return h.update(ref("tracks/t2s"),
                             {{q("created_by"), userRef("U3")}, {q("updated_by"), userRef("U3")}});
         }},
        {"a set of one's own that another made",
         "U1",
         [&] {
             // Owner, readers and writers are all U1, and no parent is involved. Only created_by
             // is false.
             return h.set(ref("sets/forged"),
                          shared("U1",
                                 {"U1"},
                                 {"U1"},
                                 {{q("set_name"), "Forged"}, {q("created_by"), userRef("U2")}}));
         }},
        // --- Wrong types ----------------------------------------------------
        {"deletion as text",
         "U3",
         [&] {
             // Deleting is setting a flag, so the flag's type matters: a query for is_deleted
             // equal to false matches neither "yes" nor a missing field.
             return h.update(ref("playlists/p2s"),
                             {{q("is_deleted"), "yes"}, {q("deleted_by"), userRef("U3")}});
         }},
        {"a playlist reference as text",
         "U3",
         [&] {
             return h.update(ref("tracks/t2s"), {{q("playlist_ref"), "playlists/p1"}});
         }},
        {"a duration with a fraction",
         "U3",
         [&] {
             return h.update(
                 ref("tracks/t2s"),
                 {{q("timeline_duration_in_seconds"), 12.5}, {q("updated_by"), userRef("U3")}});
         }},
        {"a client's time for the server's",
         "U3",
         [&] {
             // The given time is 1,000,000 microseconds, one second after the Unix epoch. Apart
             // from that the write is the accepted rename of the last test, which sends the
             // server's timestamp instead.
             return h.update(ref("playlists/p2s"),
                             {{q("playlist_name"), "Renamed"},
                              {q("updated_by"), userRef("U3")},
                              {q("updated_at"), Timestamp::fromMicroseconds(1000000)}});
         }},
        {"a name that is a number",
         "U3",
         [&] {
             return h.update(ref("playlists/p2s"),
                             {{q("playlist_name"), 42}, {q("updated_by"), userRef("U3")}});
         }},
        // --- Removed fields ---------------------------------------------------
        {"the playlist replaced without its deletion flag",
         "U3",
         [&] {
             // set() replaces the whole document, so a key taken out of the copy is a field
             // removed from the store. Reading the document first keeps all the other fields
             // valid, and both names are set to U3 so that the missing flag is what is left to
             // refuse.
             auto doc = h.get(ref("playlists/p2s"));
             ValueMap data = doc ? doc->data : ValueMap();
             data.remove(q("is_deleted"));
             data.insert(q("updated_by"), userRef("U3"));
             data.insert(q("deleted_by"), userRef("U3"));
             return h.set(ref("playlists/p2s"), data);
         }},
        {"the track replaced without its order",
         "U3",
         [&] {
             // The same method for `order`. Firestore leaves documents without the field out of a
             // query ordered by it, so such a track would vanish from an ordered list.
             auto doc = h.get(ref("tracks/t2s"));
             ValueMap data = doc ? doc->data : ValueMap();
             data.remove(q("order"));
             data.insert(q("updated_by"), userRef("U3"));
             return h.set(ref("tracks/t2s"), data);
         }},
        // --- The audit trail: the owner may only add to it ------------------
        {"an audit log's changes rewritten by its owner",
         "U2",
         [&] {
             // U2 may write this log, but an update with a plain list replaces the stored entries,
             // while arrayUnion would add to them.
             return h.update(ref("users/U2/user_audit_logs/l2"),
                             {{q("audit_log_changes"), ValueList{logEntry("Rewritten")}}});
         }},
        {"an audit log's changes emptied by its owner",
         "U2",
         [&] {
             return h.update(ref("users/U2/user_audit_logs/l2"),
                             {{q("audit_log_changes"), ValueList{}}});
         }},
        {"an audit log's day changed by its owner",
         "U2",
         [&] {
             return h.update(ref("users/U2/user_audit_logs/l2"), {{q("date"), "2020-01-01"}});
         }},
        {"an audit log replaced by its owner",
         "U2",
         [&] {
             // The date is unchanged; the harm is in what is absent. A set() without
             // audit_log_changes would drop every entry.
             return h.set(ref("users/U2/user_audit_logs/l2"), {{q("date"), "2024-05-01"}});
         }},
        {"an entry added to another's audit log",
         "U1",
         [&] {
             // arrayUnion is the shape that adds an entry without touching the others. It is
             // refused here because of who sends it.
             return h.update(ref("users/U2/user_audit_logs/l2"),
                             {{q("audit_log_changes"), Value::arrayUnion({logEntry("Pushed")})}});
         }},
        {"an audit log made for another",
         "U1",
         [&] {
             return h.set(ref("users/U2/user_audit_logs/new"), {{q("date"), "x"}});
         }},
        // --- User documents and profiles -------------------------------------
        {"the other user's document",
         "U1",
         [&] {
             return h.update(ref("users/U2"), {{q("email"), "me@x"}});
         }},
        {"the other user's profile",
         "U1",
         [&] {
             return h.set(ref("profiles/U2"), {{q("display_name"), "Not Two"}});
         }},
        {"a profile that publishes the e-mail",
         "U1",
         [&] {
             // U1's own profile with a correct name. The extra field is refused because any
             // signed-in user can read a profile.
             return h.set(ref("profiles/U1"),
                          {{q("display_name"), "One"}, {q("email"), "one@example.com"}});
         }},
        {"a batch with one foreign write",
         "U1",
         [&] {
             // The first write goes to U1's own log, the second to U2's track. A batch is applied
             // whole or not at all, so the log "mine" must be absent afterwards too, which is
             // checked at the end.
             WriteBatch batch;
             batch.set(ref("users/U1/user_audit_logs/mine"), {{q("date"), "x"}});
             batch.update(ref("tracks/t2"), {{q("order"), 2.0}});
             return h.commit(std::move(batch));
         }},
    };
    // The documents that existed before the rows ran and that a row or a REST call tries to
    // change, with a few beside them. U1's own t1 is here because one row tries to move it.
    // Documents a row would create are checked separately below.
    const QStringList watched{q("users/U2"),
                              q("profiles/U2"),
                              q("sets/s2"),
                              q("playlists/p2"),
                              q("tracks/t2"),
                              q("tracks/t2/markers/m2"),
                              q("users/U2/user_audit_logs/l2"),
                              q("sets/s2s"),
                              q("playlists/p2s"),
                              q("tracks/t2s"),
                              q("tracks/t2s/markers/m2s"),
                              q("tracks/t1")};
    FirestoreAdmin admin(env);
    // Taken before the first attempt. An answer code alone would not show a write that was refused
    // to the caller yet applied, so the stored documents are compared as well.
    std::map<QString, std::optional<QJsonObject>> before;
    for (const QString& path : watched)
        before[path] = admin.document(path);

    for (const Row& row : rows) {
        // Neighbouring rows may belong to different users, so the user is set anew for each one.
        h.signIn(q(row.uid));
        EXPECT_EQ(codeOf(row.attempt()), q("permission-denied")) << row.what;
    }

    // Shapes the store refuses before sending, sent by REST: the rules
    // refuse them too (HTTP 403).
    const QString longName(1001, QLatin1Char('x'));
    // The name has 1,001 characters, one more than the limit, and updated_by is correct, so the
    // length alone is at stake.
    EXPECT_EQ(rest("U3").update(q("playlists/p2s"),
                                {{q("playlist_name"), longName}, {q("updated_by"), userRef("U3")}}),
              403)
        << "a name over 1,000 characters";
    // The last argument adds names to the update mask. In Firestore's REST interface a field that
    // is in the mask but not in the body is deleted, so this asks to remove playlist_ref without
    // sending any value.
    EXPECT_EQ(rest("U3").update(q("tracks/t2s"), {}, {q("playlist_ref")}), 403)
        << "the track's playlist removed by an update mask";
    EXPECT_EQ(rest("U3").update(
                  q("playlists/p2s"), {{q("deleted_by"), userRef("U3")}}, {q("is_deleted")}),
              403)
        << "the deletion flag removed by an update mask";
    // Sent as U2, the log's owner: the trail must hold against its owner by this way too.
    EXPECT_EQ(rest("U2").update(q("users/U2/user_audit_logs/l2"), {}, {q("audit_log_changes")}),
              403)
        << "an audit log's changes removed by an update mask";

    // Nothing changed, and nothing was made (inspected with the rules
    // bypassed).
    for (const QString& path : watched)
        EXPECT_EQ(admin.document(path), before[path]) << path.toStdString();
    // The paths the refused rows would have created. This and the comparison above must come
    // before the permitted REST edit at the end, which does change t2s.
    for (const char* path : {"tracks/pushed",
                             "playlists/pushed",
                             "sets/forged",
                             "tracks/t2/markers/pushed",
                             "users/U2/user_audit_logs/new",
                             "users/U1/user_audit_logs/mine"})
        EXPECT_FALSE(admin.document(q(path))) << path;

    // (The REST path itself is sound: an edit the rules allow passes.)
    EXPECT_EQ(
        rest("U3").update(q("tracks/t2s"),
                          {{q("track_name"), "Edited by Three"}, {q("updated_by"), userRef("U3")}}),
        200);
}

// What the rules do allow between these accounts: the collaborator edits
// the shared playlist and track in their own name, adds a track and a marker
// to it, and anyone signed in reads a profile.
TEST_F(CrossUser, WhatWasSharedCanBeWrittenInOnesOwnName) {
    h.signIn(q("U3"));
    // The counterpart of the refused renames: the editor named is the one signed in, and the time
    // is the server's.
    EXPECT_EQ(codeOf(h.update(ref("playlists/p2s"),
                              {{q("playlist_name"), "Ours"},
                               {q("updated_by"), userRef("U3")},
                               {q("updated_at"), Value::serverTimestamp()}})),
              q("ok"));
    // Readers U3 and U2 both belong to p2s's readers, and the owner is the user writing. The
    // refused rows for this playlist each break one of these two conditions.
    EXPECT_EQ(codeOf(h.set(ref("tracks/t3"),
                           shared("U3",
                                  {"U3", "U2"},
                                  {"U3"},
                                  {{q("playlist_ref"), ref("playlists/p2s")},
                                   {q("order"), -10.0},
                                   {q("track_name"), "Three's take"}}))),
              q("ok"));
    EXPECT_EQ(codeOf(h.set(ref("tracks/t2s/markers/m3"), marker("U3"))), q("ok"));
    // A client's time is accepted for updated_at on a marker, unlike on the playlist, where a row
    // above has it refused.
    EXPECT_EQ(codeOf(h.update(ref("tracks/t2s/markers/m2s"),
                              {{q("note_as_markdown"), "Three's words"},
                               {q("updated_by"), userRef("U3")},
                               {q("updated_at"), Timestamp::now()}})),
              q("ok"));
    // U1 shares no document with U3, so this read rests on the profile being open to signed-in
    // users.
    h.signIn(q("U1"));
    auto profile = h.get(ref("profiles/U3"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->data.value(q("display_name")), Value("Three"));
    // Profiles are readable by any signed-in user, so a missing one is reported as such. This
    // differs from the hidden collections, where a missing document answers permission-denied.
    EXPECT_EQ(codeOf(h.get(ref("profiles/nobody"))), q("not-found"));
}

} // namespace
} // namespace tc::testing
