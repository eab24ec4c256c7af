/*
 * Builds the shared set of documents that the store cases query, along with the row builders and
 * queries they use on it. The builders fill in a default map and lay the caller's extra fields
 * over it. The seeding function collects such maps into one batch per commit and commits each
 * batch while signed in as the user who writes it. Order matters there: a playlist is shared
 * before the other user adds tracks to it. The queries at the end filter on the same field names
 * the builders write, so a renamed field must change in both places.
 */
#include "support/store/store_case_library.h"

#include <gtest/gtest.h>

namespace tc::testing::library {

// A set, playlist or track document as its owner creates it.
Value userRef(const char* uid) {
    // The joined string is a temporary that lives until the end of this statement, which is long
    // enough because ref() copies the bytes into a QString.
    return ref((std::string("users/") + uid).c_str());
}

ValueMap shared(const char* owner,
                std::initializer_list<const char*> readers,
                std::initializer_list<const char*> writers,
                ValueMap extra) {
    ValueMap data{{q("owner_ref"), userRef(owner)},
                  {q("read_allowed"), strings(readers)},
                  {q("write_allowed"), strings(writers)},
                  {q("is_deleted"), false},
                  {q("created_by"), userRef(owner)},
                  {q("updated_by"), userRef(owner)},
                  {q("created_at"), Value::serverTimestamp()},
                  {q("updated_at"), Value::serverTimestamp()}};
    // The extra fields go in last so that they win over the defaults: passing "is_deleted" as true
    // turns a live row into a deleted one.
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

// Only queues the two writes; the caller commits the batch. For "playlists/p" the id is "p",
// giving the set "sets/p-set" named "p set" and a playlist named "p" that points to it. Neither
// document gets "created_at" or "updated_at".
void addPlaylist(WriteBatch& batch,
                 const QString& playlist,
                 const QString& owner,
                 QStringList members) {
    // A non-empty member list is used as given, so the owner must be in it to appear among the
    // readers and writers.
    if (members.isEmpty()) {
        members = {owner};
    }
    const DocumentReference list(playlist);
    const DocumentReference set(QStringLiteral("sets/") + list.id() + QStringLiteral("-set"));
    const Value ownerRef(DocumentReference(QStringLiteral("users/") + owner));
    const ValueMap common{{q("owner_ref"), ownerRef},
                          {q("read_allowed"), Value::fromStringList(members)},
                          {q("write_allowed"), Value::fromStringList(members)},
                          {q("is_deleted"), false},
                          {q("created_by"), ownerRef},
                          {q("updated_by"), ownerRef}};
    ValueMap setData = common;
    setData.insert(q("set_name"), list.id() + QStringLiteral(" set"));
    ValueMap listData = common;
    listData.insert(q("set_ref"), set);
    listData.insert(q("playlist_name"), list.id());
    batch.set(set, std::move(setData));
    batch.set(list, std::move(listData));
}

// Unlike shared(), this writes one fixed time into both timestamps instead of asking for the
// server's, and it has no reader or writer lists.
ValueMap marker(const char* owner, ValueMap extra) {
    const Timestamp at = Timestamp::fromMicroseconds(1721901600000000);
    ValueMap data{{q("owner_ref"), userRef(owner)},
                  {q("is_deleted"), false},
                  {q("created_by"), userRef(owner)},
                  {q("updated_by"), userRef(owner)},
                  {q("created_at"), at},
                  {q("updated_at"), at},
                  {q("note_as_markdown"), ""}};
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

void seedLibrary(StoreHarness& h) {
    // Signs in before committing, so the store sees the batch as written by that user. ASSERT_TRUE
    // returns from this lambda only: after a failed commit the test is marked as failed, but the
    // later batches are still attempted.
    auto commitAs = [&](const char* uid, WriteBatch batch) {
        h.signIn(q(uid));
        const Status status = h.commit(std::move(batch));
        ASSERT_TRUE(status) << status.error().toString().toStdString();
    };
    WriteBatch alice;
    alice.set(ref("users/alice"),
              {{q("display_name"), "Alice"},
               {q("level"), 3},
               {q("prefs"), ValueMap{{q("theme"), "dark"}}}});
    alice.set(ref("sets/aliceSet"),
              shared("alice", {"alice"}, {"alice"}, {{q("set_name"), "Beta"}}));
    alice.set(ref("sets/aliceSet2"),
              shared("alice", {"alice"}, {"alice"}, {{q("set_name"), "Alpha"}}));
    // "Aardvark" sorts before "Alpha" and "Beta", so a query that forgets the "is_deleted" filter
    // shows it in first place.
    alice.set(
        ref("sets/aliceDeletedSet"),
        shared(
            "alice", {"alice"}, {"alice"}, {{q("set_name"), "Aardvark"}, {q("is_deleted"), true}}));
    alice.set(ref("playlists/alicePlaylist"),
              shared("alice",
                     {"alice"},
                     {"alice"},
                     {{q("set_ref"), ref("sets/aliceSet")}, {q("playlist_name"), "Main"}}));
    alice.set(ref("playlists/aliceOther"),
              shared("alice",
                     {"alice"},
                     {"alice"},
                     {{q("set_ref"), ref("sets/aliceSet")}, {q("playlist_name"), "Other"}}));
    const Value mainPlaylist = ref("playlists/alicePlaylist");
    // Builds a track in the main playlist that only Alice may read or write. A null order leaves
    // the field out rather than storing a null.
    auto track = [&](const char* name, Value order) {
        ValueMap extra{{q("playlist_ref"), mainPlaylist}, {q("track_name"), q(name)}};
        if (!order.isNull()) {
            extra.insert(q("order"), order);
        }
        return shared("alice", {"alice"}, {"alice"}, extra);
    };
    alice.set(ref("tracks/tSecond"), track("Second", 2.0));
    alice.set(ref("tracks/tFirst"), track("First", 1)); // stored as an integer
    alice.set(ref("tracks/tThird"), track("Third", 3.0));
    // Order 0.5 would put this track ahead of "First" if deleted rows were not filtered out.
    ValueMap deleted = track("Deleted", 0.5);
    deleted.insert(q("is_deleted"), true);
    alice.set(ref("tracks/tDeleted"), deleted);
    // Same order value as "First" but in the other playlist, so only the "playlist_ref" filter
    // keeps the two apart.
    ValueMap other = track("Elsewhere", 1.0);
    other.insert(q("playlist_ref"), ref("playlists/aliceOther"));
    alice.set(ref("tracks/tOther"), other);
    alice.set(ref("tracks/tFirst/markers/m1"),
              marker("alice", {{q("timeline_location_in_seconds"), 10}}));
    alice.set(ref("tracks/tFirst/markers/m2"), marker("alice", {{q("is_deleted"), true}}));
    alice.set(ref("tracks/tSecond/markers/m3"), marker("alice"));
    alice.set(ref("users/alice/user_audit_logs/log1"),
              {{q("date"), "2024-05-01"},
               {q("audit_log_changes"),
                ValueList{Value(
                    ValueMap{{q("collection_name"), "sets"},
                             {q("field_name"), "set_name"},
                             {q("field_type"), "lk_string"},
                             {q("field_value_after"), ValueMap{{q("lk_string"), "Beta"}}}})}}});
    alice.set(ref("users/alice/user_audit_logs/log2"), {{q("date"), "2024-05-02"}});
    // Field shapes for the query cases: numbers of two kinds and a string of
    // the same digit, a nested map, a field that one document lacks.
    alice.set(ref("users/alice/user_audit_logs/q1"),
              {{q("display_name"), "Alice"},
               {q("level"), 3},
               {q("prefs"), ValueMap{{q("theme"), "dark"}}}});
    alice.set(ref("users/alice/user_audit_logs/q2"),
              {{q("display_name"), "Bob"}, {q("level"), 3.0}});
    alice.set(ref("users/alice/user_audit_logs/q3"), {{q("level"), "3"}});
    commitAs("alice", std::move(alice));
    // Alice shares her playlist with Bob, who adds tracks to it.
    WriteBatch sharing;
    // The update replaces both lists whole, so Alice is named again to keep her own access. The
    // tracks keep their own lists, and Bob does not become a reader of hers.
    sharing.update(ref("playlists/alicePlaylist"),
                   {{q("read_allowed"), strings({"alice", "bob"})},
                    {q("write_allowed"), strings({"alice", "bob"})}});
    commitAs("alice", std::move(sharing));

    WriteBatch bob;
    bob.set(ref("users/bob"), {{q("display_name"), "Bob"}, {q("level"), 3.0}});
    bob.set(ref("profiles/bob"), {{q("display_name"), "Bob"}});
    bob.set(ref("sets/bobPrivateSet"),
            shared("bob", {"bob"}, {"bob"}, {{q("set_name"), "Bob private"}}));
    bob.set(ref("sets/bobSharedSet"),
            shared("bob", {"bob", "alice"}, {"bob"}, {{q("set_name"), "Gamma"}}));
    // Order 1.5 falls between "First" and "Second", but Alice is not a reader, so her query must
    // skip it while Bob's returns it.
    bob.set(
        ref("tracks/tBob"),
        shared("bob", {"bob"}, {"bob"}, {{q("playlist_ref"), mainPlaylist}, {q("order"), 1.5}}));
    bob.set(ref("tracks/tBobShared"),
            shared("bob",
                   {"bob", "alice"},
                   {"bob"},
                   {{q("playlist_ref"), mainPlaylist}, {q("order"), 2.5}}));
    bob.set(ref("tracks/tBob/markers/mb"), marker("bob"));
    // Alice starts as a reader only; her write access comes from a separate commit below.
    bob.set(ref("playlists/bobCoWritten"),
            shared("bob",
                   {"bob", "alice"},
                   {"bob"},
                   {{q("set_ref"), ref("sets/bobSharedSet")}, {q("playlist_name"), "Co"}}));
    bob.set(ref("users/bob/user_audit_logs/logB"), {{q("date"), "2024-05-01"}});
    commitAs("bob", std::move(bob));
    // Bob lets Alice write his playlist too (he owns it, so he may).
    WriteBatch coWriting;
    coWriting.update(ref("playlists/bobCoWritten"),
                     {{q("write_allowed"), strings({"bob", "alice"})}});
    commitAs("bob", std::move(coWriting));

    WriteBatch carol;
    // The level is a string here, where Alice has the integer 3 and Bob the double 3.0.
    carol.set(ref("users/carol"), {{q("level"), "3"}});
    commitAs("carol", std::move(carol));
    h.signOut();
}

// On the seeded library, Alice's main playlist gives tFirst (1), tSecond (2.0), tBobShared (2.5)
// and tThird (3.0), mixing integer and double orders. For Bob it gives tBob (1.5) and tBobShared
// (2.5).
Query tracksOf(const char* playlist, const char* uid) {
    return Query(CollectionReference(q("tracks")))
        .whereEqualTo(q("playlist_ref"), ref(playlist))
        .whereEqualTo(q("is_deleted"), false)
        .whereArrayContains(q("read_allowed"), q(uid))
        .orderBy(q("order"));
}

// For Alice the seeded library gives "Alpha", "Beta" and "Gamma", the last being the set Bob
// shares with her.
Query setsOf(const char* uid) {
    return Query(CollectionReference(q("sets")))
        .whereArrayContains(q("read_allowed"), q(uid))
        .whereEqualTo(q("is_deleted"), false)
        .orderBy(q("set_name"));
}

// No filter or order is applied, so deleted rows are included; callers add their own conditions.
Query collection(const char* path) {
    return Query(CollectionReference(q(path)));
}

} // namespace tc::testing::library
