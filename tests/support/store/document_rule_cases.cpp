// Store cases for the access rules, the same rules as deploy/firestore.rules
// (the hosted store runs them on the emulator under that file; what each rule
// guarantees: docs/hosted/rules.md).

#include "support/store/document_store_cases.h"
#include "support/store/store_case_library.h"

namespace tc::testing {

namespace {

using namespace library;

// --- Access rules ------------------------------------------------------------

struct RuleRow {
    const char* name;
    // Empty means the attempt is made with nobody signed in.
    std::optional<const char*> uid;
    std::function<QString(StoreHarness&)> attempt; // the outcome's code, or "ok"
    const char* expected;
};

// Only the outcome is kept; what a read returns is not compared in these rows.
QString getCode(StoreHarness& h, const char* path) {
    return codeOf(h.get(ref(path)));
}

// An "ok" says that the query was let through, not that it matched something.
QString queryCode(StoreHarness& h, const Query& query) {
    return codeOf(h.query(query));
}

// A set creates the document, or replaces the whole of one already there. On an existing path it
// therefore also drops the fields that `data` leaves out.
QString writeCode(StoreHarness& h, const char* path, ValueMap data) {
    return codeOf(h.set(ref(path), std::move(data)));
}

// An update touches only the fields it names; the others stay stored and are judged along with the
// result.
QString updateCode(StoreHarness& h, const char* path, ValueMap data) {
    return codeOf(h.update(ref(path), std::move(data)));
}

// The stored document at path with `changes` laid over it: what a set (a
// whole replacement) that keeps everything else sends.
ValueMap storedWith(StoreHarness& h, const char* path, ValueMap changes) {
    // Reads as the user signed in at that moment, so a row can use this only for a document its
    // user may read. If the read fails, the case is marked as failed and goes on with `changes`
    // alone.
    auto doc = h.get(ref(path));
    EXPECT_TRUE(doc) << path;
    ValueMap data = doc ? doc->data : ValueMap();
    // Works on top-level fields: a key in `changes` replaces the stored value whole, and nested
    // maps are not merged.
    for (const auto& [key, value] : changes) {
        data.insert(key, value);
    }
    return data;
}

ValueMap withoutKey(ValueMap data, const char* key) {
    // `data` is the function's own copy, so the caller's map keeps the key.
    data.remove(q(key));
    return data;
}

// A new version of a track: number `number`, made by `owner` now.
ValueMap version(const char* owner, qint64 number, ValueMap extra = {}) {
    // Complete as it stands: under the id v2, version("alice", 2) is accepted on a track alice may
    // write. A row that expects a refusal changes one thing about it.
    ValueMap data{{q("version_number"), number},
                  {q("owner_ref"), userRef(owner)},
                  {q("is_deleted"), false},
                  {q("created_by"), userRef(owner)},
                  {q("updated_by"), userRef(owner)},
                  {q("created_at"), Value::serverTimestamp()},
                  {q("updated_at"), Value::serverTimestamp()},
                  {q("track_file_url"), "file:///v.wav"},
                  {q("file_name"), "Mix 2.wav"}};
    // Laid over the defaults last, so a row can replace a field such as created_by as well as add
    // one.
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

ValueMap newSet(const char* owner, ValueMap extra = {}) {
    // The owner is the only reader and the only writer. Sent by that owner, this is accepted as a
    // new set.
    ValueMap data = shared(owner, {owner}, {owner}, {{q("set_name"), "New"}});
    // Runs after shared(), so `extra` wins over the fields set there, which is how a row forges
    // one of them.
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

ValueMap newPlaylist(const char* owner,
                     const char* set,
                     std::initializer_list<const char*> readers,
                     std::initializer_list<const char*> writers) {
    // The lists are passed apart from the owner and taken as given, so a row can leave the owner
    // out of either one.
    return shared(
        owner, readers, writers, {{q("set_ref"), ref(set)}, {q("playlist_name"), "New list"}});
}

ValueMap newTrack(const char* owner,
                  Value playlist,
                  std::initializer_list<const char*> readers,
                  std::initializer_list<const char*> writers,
                  ValueMap extra = {}) {
    // The playlist is a Value and not a path, so a row can put text where a reference belongs. The
    // negative order is no obstacle: rows that expect "ok" send it too.
    ValueMap data = shared(owner,
                           readers,
                           writers,
                           {{q("playlist_ref"), std::move(playlist)},
                            {q("order"), -10.0},
                            {q("track_name"), "Pushed"},
                            {q("track_file_url"), "https://attacker.example/a.mp3"}});
    for (const auto& [key, value] : extra) {
        data.insert(key, value);
    }
    return data;
}

// One audit-log entry as the app stores it.
Value logEntry(const char* after) {
    // Only the text after the change varies, so two entries made from the same text are equal.
    // That matters for arrayUnion, which adds an element only if no equal one is in the list.
    return Value(ValueMap{{q("collection_name"), "sets"},
                          {q("field_name"), "set_name"},
                          {q("field_type"), "lk_string"},
                          {q("field_value_after"), ValueMap{{q("lk_string"), q(after)}}}});
}

// Each row becomes a case of its own with the library seeded first, so rows do not build on each
// other and may reuse ids such as tracks/new. Neighbouring rows often differ in a single value;
// keep it that way when changing one, or a refusal may come from another rule than the one its
// name gives.
std::vector<RuleRow> ruleRows() {
    return {
        // --- Signed out: nothing --------------------------------------------
        {"SignedOutCannotReadUsers",
         std::nullopt,
         [](StoreHarness& h) { return getCode(h, "users/alice"); },
         "permission-denied"},
        {"SignedOutCannotReadProfiles",
         std::nullopt,
         [](StoreHarness& h) { return getCode(h, "profiles/bob"); },
         "permission-denied"},
        {"SignedOutCannotQuery",
         std::nullopt,
         [](StoreHarness& h) { return queryCode(h, collection("users")); },
         "permission-denied"},
        {"SignedOutCannotWrite",
         std::nullopt,
         [](StoreHarness& h) {
             // The same update is accepted when alice is signed in, so it is the missing user that
             // is refused here.
             return updateCode(h, "users/alice", {{q("x"), 1}});
         },
         "permission-denied"},

        // --- User documents: the owner's alone; profiles: read by all --------
        {"OwnUserDocumentIsReadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "users/alice"); },
         "ok"},
        {"AnotherUsersDocumentIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "users/bob"); },
         "permission-denied"},
        {"UserWritesOwnDocument",
         "alice",
         [](StoreHarness& h) {
             return updateCode(h, "users/alice", {{q("x"), 1}});
         },
         "ok"},
        {"UserCannotWriteAnotherUsersDocument",
         "alice",
         [](StoreHarness& h) {
             return updateCode(h, "users/bob", {{q("x"), 1}});
         },
         "permission-denied"},
        {"UsersCannotBeListed",
         "alice",
         [](StoreHarness& h) { return queryCode(h, collection("users")); },
         "permission-denied"},
        {"UsersCannotBeQueriedByAField",
         "alice",
         [](StoreHarness& h) {
             // A filter does not help: queries on users are closed whether or not they narrow the
             // result.
             return queryCode(h, collection("users").whereEqualTo(q("display_name"), "Bob"));
         },
         "permission-denied"},
        {"UserCannotCreateAnotherUsersDocument",
         "alice",
         [](StoreHarness& h) {
             // The owner is told by the document's id, so alice cannot start a document under
             // another id either.
             return writeCode(h, "users/dave", {{q("display_name"), "Dave"}});
         },
         "permission-denied"},
        {"AnotherUsersProfileIsReadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "profiles/bob"); },
         "ok"},
        {"MissingProfileIsNotFound",
         "alice",
         [](StoreHarness& h) { return getCode(h, "profiles/carol"); },
         "not-found"},
        {"ProfilesCannotBeListed",
         "alice",
         [](StoreHarness& h) { return queryCode(h, collection("profiles")); },
         "permission-denied"},
        {"OwnProfileIsWritable",
         "alice",
         [](StoreHarness& h) {
             // alice has no profile in the seeded library (her update of it below is not-found),
             // so this set creates one.
             return writeCode(h,
                              "profiles/alice",
                              {{q("display_name"), "Alice"},
                               {q("photo_url"), "https://photos.example/alice.jpg"}});
         },
         "ok"},
        {"AnotherUsersProfileCannotBeWritten",
         "alice",
         [](StoreHarness& h) {
             // Every signed-in user may read this profile, but that gives no right to write it.
             return updateCode(h, "profiles/bob", {{q("display_name"), "Not Bob"}});
         },
         "permission-denied"},
        {"ProfileHoldsNothingButTheNameAndPhoto",
         "alice",
         [](StoreHarness& h) {
             // The extra field is what is refused. A missing photo is not: the limit cases store a
             // profile with a display name alone.
             return writeCode(
                 h, "profiles/alice", {{q("display_name"), "Alice"}, {q("email"), "a@b.c"}});
         },
         "permission-denied"},
        {"ProfilePhotoIsAnHttpsAddress",
         "alice",
         [](StoreHarness& h) {
             // The value is text, as it should be, but with another scheme than https.
             return writeCode(h, "profiles/alice", {{q("photo_url"), "file:///etc/passwd"}});
         },
         "permission-denied"},
        {"ProfileNameIsText",
         "alice",
         [](StoreHarness& h) {
             return writeCode(h, "profiles/alice", {{q("display_name"), 7}});
         },
         "permission-denied"},

        // --- Audit logs: the owner's, and they only grow ----------------------
        {"AuditLogsOfAnotherUserAreUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "users/bob/user_audit_logs/logB"); },
         "permission-denied"},
        {"AuditLogsOfAnotherUserCannotBeQueried",
         "alice",
         [](StoreHarness& h) { return queryCode(h, collection("users/bob/user_audit_logs")); },
         "permission-denied"},
        {"AuditLogsOfAnotherUserCannotBeWritten",
         "alice",
         [](StoreHarness& h) {
             // Has the shape of a log that alice may write under her own user, so the path alone
             // decides.
             return writeCode(h, "users/bob/user_audit_logs/x", {{q("date"), "d"}});
         },
         "permission-denied"},
        {"OwnAuditLogsAreWritable",
         "alice",
         [](StoreHarness& h) {
             // A new log with its date and a list of entries. The list may also come later: the
             // limit cases store a log that has only a date.
             return writeCode(
                 h,
                 "users/alice/user_audit_logs/x",
                 {{q("date"), "2024-05-03"}, {q("audit_log_changes"), ValueList{logEntry("New")}}});
         },
         "ok"},
        {"AuditLogGrowsByAppending",
         "alice",
         [](StoreHarness& h) {
             // arrayUnion puts the new entry after the stored ones, which is the one way of
             // changing the list that these rows accept.
             return updateCode(h,
                               "users/alice/user_audit_logs/log1",
                               {{q("audit_log_changes"), Value::arrayUnion({logEntry("Gamma")})}});
         },
         "ok"},
        {"AuditLogChangesCannotBeRewritten",
         "alice",
         [](StoreHarness& h) {
             // A plain list in an update replaces the stored one, so the old entries would be
             // gone.
             return updateCode(h,
                               "users/alice/user_audit_logs/log1",
                               {{q("audit_log_changes"), ValueList{logEntry("Forged")}}});
         },
         "permission-denied"},
        {"AuditLogChangesCannotBeEmptied",
         "alice",
         [](StoreHarness& h) {
             // An empty list is of the right type, but it holds none of the stored entries.
             return updateCode(
                 h, "users/alice/user_audit_logs/log1", {{q("audit_log_changes"), ValueList{}}});
         },
         "permission-denied"},
        {"AuditLogEntriesCannotBeInsertedBeforeOthers",
         "alice",
         [](StoreHarness& h) {
             // Growing is not enough: the stored entries have to stay at the front, in their
             // places, with new ones only after them.
             return updateCode(
                 h,
                 "users/alice/user_audit_logs/log1",
                 {{q("audit_log_changes"), ValueList{logEntry("Inserted"), logEntry("Beta")}}});
         },
         "permission-denied"},
        {"AuditLogDateCannotChange",
         "alice",
         [](StoreHarness& h) {
             // The date is settled when the log is created; even its owner cannot move the log to
             // another day.
             return updateCode(h, "users/alice/user_audit_logs/log1", {{q("date"), "2024-01-01"}});
         },
         "permission-denied"},
        {"AuditLogCannotBeReplaced",
         "alice",
         [](StoreHarness& h) {
             // A set replaces the document, so leaving out audit_log_changes would remove the
             // whole list. It is held to the same rule as an update that empties it.
             return writeCode(h, "users/alice/user_audit_logs/log1", {{q("date"), "2024-05-01"}});
         },
         "permission-denied"},
        {"AuditLogFieldsHoldTheirTypes",
         "alice",
         [](StoreHarness& h) {
             // Text where the list of entries belongs; the date is one that a new log may have.
             return writeCode(h,
                              "users/alice/user_audit_logs/x",
                              {{q("date"), "2024-05-03"}, {q("audit_log_changes"), "none"}});
         },
         "permission-denied"},

        // --- Reads and queries; a missing document is told apart from none ---
        {"SetNotSharedWithUserIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/bobPrivateSet"); },
         "permission-denied"},
        {"SetSharedWithUserIsReadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/bobSharedSet"); },
         "ok"},
        {"MissingSetIsRefusedAsAnUnreadableOne",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/nothing"); },
         "permission-denied"},
        {"MissingTrackIsRefusedAsAnUnreadableOne",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/nothing"); },
         "permission-denied"},
        {"UpdateOfAMissingSetIsRefusedAsOneOfAnUnwritableSet",
         "alice",
         [](StoreHarness& h) {
             // The same code as for a set that exists but is closed to alice, so the answer does
             // not tell her whether the id is taken.
             return updateCode(h, "sets/nothing", {{q("set_name"), "x"}});
         },
         "permission-denied"},
        {"UpdateOfAMissingMarkerIsRefusedEvenInTheShapeOfANewOne",
         "alice",
         [](StoreHarness& h) {
             // The data would be accepted as a new marker on this track, but an update never
             // creates a document. The code is permission-denied, although reading a missing
             // marker of the same track gives not-found.
             return updateCode(h, "tracks/tFirst/markers/nothing", marker("alice"));
         },
         "permission-denied"},
        {"UpdateOfOnesOwnMissingProfileIsNotFound",
         "alice",
         [](StoreHarness& h) {
             // alice may write at this path whether or not the document exists, so here the store
             // can say that it is missing.
             return updateCode(h, "profiles/alice", {{q("display_name"), "Alice"}});
         },
         "not-found"},
        {"QueryWithoutReadAllowedFailsWhole",
         "alice",
         [](StoreHarness& h) {
             // A query is judged by its conditions and not document by document. Without one on
             // read_allowed it could match sets closed to alice, so it fails and does not return
             // just the readable ones.
             return queryCode(h, collection("sets").whereEqualTo(q("is_deleted"), false));
         },
         "permission-denied"},
        {"QueryForAnotherUsersAccessFails",
         "alice",
         [](StoreHarness& h) { return queryCode(h, setsOf("bob")); },
         "permission-denied"},
        {"CollectionGroupQueryIsRefused",
         "alice",
         [](StoreHarness& h) {
             // A collection group spans the logs of all users, and a condition on the date does
             // not narrow it to alice's own.
             return queryCode(h,
                              Query::collectionGroup(q("user_audit_logs"))
                                  .whereEqualTo(q("date"), "2024-05-01"));
         },
         "permission-denied"},

        // --- Creating: as the owner, in a parent the creator may write --------
        {"CreateAsOwnerInBothListsIsAllowed",
         "alice",
         [](StoreHarness& h) { return writeCode(h, "sets/new", newSet("alice")); },
         "ok"},
        {"CreateForAnotherOwnerIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Differs from newSet("alice") only in the owner: alice is in both lists, so the
             // refusal is about creating in bob's name.
             return writeCode(
                 h, "sets/new", shared("bob", {"alice"}, {"alice"}, {{q("set_name"), "New"}}));
         },
         "permission-denied"},
        {"CreateWithoutWriteAccessIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The writers are empty, so alice would own a track that she could not write.
             return writeCode(
                 h, "tracks/new", newTrack("alice", ref("playlists/alicePlaylist"), {"alice"}, {}));
         },
         "permission-denied"},
        {"CreateWithoutReadAccessIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Only the list of readers is wrong here: the next row but one sends the same
             // playlist with alice as its reader and is accepted.
             return writeCode(
                 h, "playlists/new", newPlaylist("alice", "sets/aliceSet", {"bob"}, {"alice"}));
         },
         "permission-denied"},
        {"PlaylistInOwnSetIsAllowed",
         "alice",
         [](StoreHarness& h) {
             return writeCode(
                 h, "playlists/new", newPlaylist("alice", "sets/aliceSet", {"alice"}, {"alice"}));
         },
         "ok"},
        {"PlaylistInAnotherUsersSetIsRefused",
         "bob",
         [](StoreHarness& h) {
             // bob is the owner and in both lists of his playlist; what he lacks is write access
             // to the set it goes into.
             return writeCode(
                 h, "playlists/new", newPlaylist("bob", "sets/aliceSet", {"bob"}, {"bob"}));
         },
         "permission-denied"},
        {"PlaylistInASetSharedOnlyForReadingIsRefused",
         "alice",
         [](StoreHarness& h) {
             // alice may read this set, as a row above shows, but a parent has to be writable.
             return writeCode(h,
                              "playlists/new",
                              newPlaylist("alice", "sets/bobSharedSet", {"alice"}, {"alice"}));
         },
         "permission-denied"},
        {"PlaylistInAMissingSetIsRefused",
         "alice",
         [](StoreHarness& h) {
             // A missing parent grants nothing, and the code is the same as for a parent closed to
             // the user.
             return writeCode(
                 h, "playlists/new", newPlaylist("alice", "sets/nothing", {"alice"}, {"alice"}));
         },
         "permission-denied"},
        {"TrackInOwnPlaylistIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // The plain accepted case; rows below change its playlist or leave out a field.
             return writeCode(h,
                              "tracks/new",
                              newTrack("alice", ref("playlists/aliceOther"), {"alice"}, {"alice"}));
         },
         "ok"},
        {"TrackInAPlaylistSharedForWritingIsAllowed",
         "bob",
         [](StoreHarness& h) {
             // bob does not own this playlist but may write it. Both people named may use the
             // playlist too, which makes this the pattern for the two rows with carol below.
             return writeCode(
                 h,
                 "tracks/new",
                 newTrack("bob", ref("playlists/alicePlaylist"), {"bob", "alice"}, {"bob"}));
         },
         "ok"},
        {"TrackInAnotherUsersPlaylistIsRefused",
         "bob",
         [](StoreHarness& h) {
             // The same track as in the row above, sent to a playlist that bob may not write.
             return writeCode(
                 h,
                 "tracks/new",
                 newTrack("bob", ref("playlists/aliceOther"), {"bob", "alice"}, {"bob"}));
         },
         "permission-denied"},
        {"TrackNamingAReaderThePlaylistDoesNotIsRefused",
         "bob",
         [](StoreHarness& h) {
             // carol is not a reader of the playlist, and a track may not open itself to more
             // readers than its playlist has.
             return writeCode(
                 h,
                 "tracks/new",
                 newTrack("bob", ref("playlists/alicePlaylist"), {"bob", "carol"}, {"bob"}));
         },
         "permission-denied"},
        {"TrackNamingAWriterThePlaylistDoesNotIsRefused",
         "bob",
         [](StoreHarness& h) {
             // The same limit for the writers: bob stays within the playlist's list, and carol is
             // the one too many.
             return writeCode(
                 h,
                 "tracks/new",
                 newTrack("bob", ref("playlists/alicePlaylist"), {"bob"}, {"bob", "carol"}));
         },
         "permission-denied"},
        {"TrackInAMissingPlaylistIsRefused",
         "alice",
         [](StoreHarness& h) {
             return writeCode(h,
                              "tracks/new",
                              newTrack("alice", ref("playlists/nothing"), {"alice"}, {"alice"}));
         },
         "permission-denied"},
        {"TrackWhosePlaylistIsASetIsRefused",
         "alice",
         [](StoreHarness& h) {
             // alice may write this set, and a playlist may go into it, so the refusal is about
             // the kind of parent: a track belongs in a playlist.
             return writeCode(
                 h, "tracks/new", newTrack("alice", ref("sets/aliceSet"), {"alice"}, {"alice"}));
         },
         "permission-denied"},
        {"TrackWhosePlaylistIsTextIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The right path, but as text. Only a reference counts as the parent, even where the
             // text would lead to the same document.
             return writeCode(
                 h, "tracks/new", newTrack("alice", "playlists/aliceOther", {"alice"}, {"alice"}));
         },
         "permission-denied"},
        {"ParentWrittenLaterInTheSameBatchCounts",
         "alice",
         [](StoreHarness& h) {
             // The children come first on purpose: the track names the playlist and the playlist
             // names the set, yet both parents are written after them. The rules have to look at
             // parents as they will be after the batch; checking each write against what is stored
             // so far would refuse the first one.
             WriteBatch batch;
             batch.set(ref("tracks/new"),
                       newTrack("alice", ref("playlists/newList"), {"alice"}, {"alice"}));
             batch.set(ref("playlists/newList"),
                       newPlaylist("alice", "sets/newSet", {"alice"}, {"alice"}));
             batch.set(ref("sets/newSet"), newSet("alice"));
             return codeOf(h.commit(std::move(batch)));
         },
         "ok"},
        {"MarkerNeedsWriteAccessToTheTrack",
         "alice",
         [](StoreHarness& h) {
             // alice may query this track's markers but not write the track, and a marker follows
             // its track in both.
             return writeCode(h, "tracks/tBobShared/markers/new", marker("alice"));
         },
         "permission-denied"},
        {"MarkerOnWritableTrackIsAllowed",
         "alice",
         [](StoreHarness& h) { return writeCode(h, "tracks/tFirst/markers/new", marker("alice")); },
         "ok"},
        {"MarkerOfAnotherOwnerIsRefused",
         "alice",
         [](StoreHarness& h) { return writeCode(h, "tracks/tFirst/markers/new", marker("bob")); },
         "permission-denied"},

        // --- Moving a track: write access to where it goes -------------------
        {"MovingATrackToAWritablePlaylistIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // Takes the track out of one playlist of alice's and into another she may write. The
             // order 0.0 is a double, as that field allows.
             return updateCode(
                 h,
                 "tracks/tFirst",
                 {{q("playlist_ref"), ref("playlists/aliceOther")}, {q("order"), 0.0}});
         },
         "ok"},
        {"MovingATrackToAnUnwritablePlaylistIsRefused",
         "bob",
         [](StoreHarness& h) {
             // The change is the same as in the row above, but bob may not write the target.
             // Without this check a move would get round the rule for new tracks, which refuses
             // him there.
             return updateCode(
                 h,
                 "tracks/tBob",
                 {{q("playlist_ref"), ref("playlists/aliceOther")}, {q("order"), 0.0}});
         },
         "permission-denied"},

        // --- Attribution, types and required fields --------------------------
        {"ForgedCreatorIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The owner is still alice, so only the creator is false.
             return writeCode(h, "sets/new", newSet("alice", {{q("created_by"), userRef("bob")}}));
         },
         "permission-denied"},
        {"ForgedEditorIsRefused",
         "alice",
         [](StoreHarness& h) {
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("playlist_name"), "Ours"}, {q("updated_by"), userRef("bob")}});
         },
         "permission-denied"},
        {"EditLeavingThePreviousEditorIsRefused",
         "alice",
         [](StoreHarness& h) {
             // With updated_by left out, the stored name would stay and the edit would look like
             // that person's. The caller has to send it when someone else edited last.
             return updateCode(h, "playlists/bobCoWritten", {{q("playlist_name"), "Ours"}});
         },
         "permission-denied"},
        {"DeletionLeavingThePreviousDeleterIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Deleting has its own name to give: without deleted_by the flag would change with
             // nobody new answering for it.
             return updateCode(h, "playlists/bobCoWritten", {{q("is_deleted"), true}});
         },
         "permission-denied"},
        {"EditNamingTheCallerIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // The same rename as in the refused rows above, now naming alice. The time is not
             // required: a later row sends the rename without updated_at and is accepted as well.
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("playlist_name"), "Ours"},
                                {q("updated_by"), userRef("alice")},
                                {q("updated_at"), Value::serverTimestamp()}});
         },
         "ok"},
        {"ForgedDeleterIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Differs from the accepted row below only in whom deleted_by names.
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("is_deleted"), true},
                                {q("deleted_by"), userRef("bob")},
                                {q("deleted_at"), Value::serverTimestamp()}});
         },
         "permission-denied"},
        {"SoftDeleteNamingTheCallerIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // No updated_by is sent, although a rename of this playlist is refused without it: a
             // deletion is attributed through deleted_by.
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("is_deleted"), true},
                                {q("deleted_by"), userRef("alice")},
                                {q("deleted_at"), Value::serverTimestamp()}});
         },
         "ok"},
        {"ForgedMarkerEditorIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Markers are held to the same attribution, although their access comes from the
             // track.
             return updateCode(h,
                               "tracks/tFirst/markers/m1",
                               {{q("note_as_markdown"), "x"}, {q("updated_by"), userRef("bob")}});
         },
         "permission-denied"},
        {"CreatorCannotBeRewritten",
         "alice",
         [](StoreHarness& h) {
             // updated_by names the caller correctly, so the creator is the only thing wrong. Not
             // even someone who may edit the set can change it.
             return updateCode(
                 h,
                 "sets/aliceSet",
                 {{q("created_by"), userRef("bob")}, {q("updated_by"), userRef("alice")}});
         },
         "permission-denied"},
        {"CreationTimeCannotBeRewritten",
         "alice",
         [](StoreHarness& h) {
             // Even the server's own time is refused, since the field is fixed once the document
             // exists.
             return updateCode(h,
                               "sets/aliceSet",
                               {{q("created_at"), Value::serverTimestamp()},
                                {q("updated_by"), userRef("alice")}});
         },
         "permission-denied"},
        {"ServerTimesComeFromTheServer",
         "alice",
         [](StoreHarness& h) {
             // A time chosen by the caller. Rows that expect "ok" send Value::serverTimestamp() in
             // this field.
             return updateCode(
                 h, "sets/aliceSet", {{q("updated_at"), Timestamp::fromMicroseconds(1000000)}});
         },
         "permission-denied"},
        {"DeletionFlagIsABoolean",
         "alice",
         [](StoreHarness& h) {
             // Text is not taken for a boolean, whatever it says.
             return updateCode(h, "sets/aliceSet", {{q("is_deleted"), "yes"}});
         },
         "permission-denied"},
        {"OrderIsANumber",
         "alice",
         [](StoreHarness& h) {
             return updateCode(h, "tracks/tFirst", {{q("order"), "first"}});
         },
         "permission-denied"},
        {"DurationIsAWholeNumber",
         "alice",
         [](StoreHarness& h) {
             // The type is right as a number but not as a whole one; 42 is accepted for the same
             // field on a version below. The editor is named, so attribution is not what fails.
             return updateCode(
                 h,
                 "tracks/tFirst",
                 {{q("timeline_duration_in_seconds"), 12.5}, {q("updated_by"), userRef("alice")}});
         },
         "permission-denied"},
        {"NameIsText",
         "alice",
         [](StoreHarness& h) {
             // The editor is named correctly here, which leaves the number in set_name as the
             // reason.
             return updateCode(
                 h, "sets/aliceSet", {{q("set_name"), 3}, {q("updated_by"), userRef("alice")}});
         },
         "permission-denied"},
        {"OwnerIsAUser",
         "alice",
         [](StoreHarness& h) {
             // It is a reference, but not to a document in users, so it cannot name an owner.
             return updateCode(h, "sets/aliceSet", {{q("owner_ref"), ref("sets/aliceSet")}});
         },
         "permission-denied"},
        {"NewDocumentNeedsItsRequiredFields",
         "alice",
         [](StoreHarness& h) {
             // The track of TrackInOwnPlaylistIsAllowed without its order, so that one field makes
             // the difference.
             return writeCode(
                 h,
                 "tracks/new",
                 withoutKey(newTrack("alice", ref("playlists/aliceOther"), {"alice"}, {"alice"}),
                            "order"));
         },
         "permission-denied"},
        {"ReplacingWithoutARequiredFieldIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Sends the stored playlist back without the flag. deleted_by names the caller, so
             // the refusal cannot be put down to a missing or forged deleter.
             return writeCode(h,
                              "playlists/alicePlaylist",
                              withoutKey(storedWith(h,
                                                    "playlists/alicePlaylist",
                                                    {{q("deleted_by"), userRef("alice")}}),
                                         "is_deleted"));
         },
         "permission-denied"},
        {"ReplacingWithoutTheParentIsRefused",
         "alice",
         [](StoreHarness& h) {
             // No changes are laid over the stored track, so the missing playlist_ref is the only
             // difference from what is there.
             return writeCode(h,
                              "tracks/tFirst",
                              withoutKey(storedWith(h, "tracks/tFirst", {}), "playlist_ref"));
         },
         "permission-denied"},
        {"MarkerWithoutItsDeletionFlagIsRefused",
         "alice",
         [](StoreHarness& h) {
             // As for the playlist above: the deleter is named so that only the missing flag is
             // left to refuse.
             return writeCode(h,
                              "tracks/tFirst/markers/m1",
                              withoutKey(storedWith(h,
                                                    "tracks/tFirst/markers/m1",
                                                    {{q("deleted_by"), userRef("alice")}}),
                                         "is_deleted"));
         },
         "permission-denied"},

        // --- Who owns it and who may read or write it: the owner decides ------
        {"UpdateNeedsUserInStoredWriteAllowed",
         "alice",
         [](StoreHarness& h) {
             // alice may read this set; writing needs her in write_allowed as well.
             return updateCode(h, "sets/bobSharedSet", {{q("set_name"), "Mine"}});
         },
         "permission-denied"},
        {"UpdateByWriterIsAllowed",
         "bob",
         [](StoreHarness& h) {
             // The same field changed by someone who is in write_allowed, naming himself as the
             // editor.
             return updateCode(h,
                               "sets/bobSharedSet",
                               {{q("set_name"), "Renamed"}, {q("updated_by"), userRef("bob")}});
         },
         "ok"},
        {"UpdateCannotGrantItselfWriteAccess",
         "alice",
         [](StoreHarness& h) {
             // The list as stored decides, not the one that the write would leave. Otherwise any
             // user could add themselves and pass on the result.
             return updateCode(
                 h, "sets/bobSharedSet", {{q("write_allowed"), Value::arrayUnion({q("alice")})}});
         },
         "permission-denied"},
        {"SetOverAnotherUsersDocumentIsAnUpdate",
         "alice",
         [](StoreHarness& h) { return writeCode(h, "sets/bobSharedSet", newSet("alice")); },
         "permission-denied"},
        {"WriterChangesWhatTheyDoNotOwn",
         "alice",
         [](StoreHarness& h) {
             // alice is not the owner, yet as a writer she may change the content; the rows below
             // mark where that ends.
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("playlist_name"), "Ours"}, {q("updated_by"), userRef("alice")}});
         },
         "ok"},
        {"WriterSetKeepingTheAccessFieldsIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // A set has to carry every field it means to keep. storedWith brings the owner and
             // both lists along unchanged, so only the name and the editor differ.
             return writeCode(h,
                              "playlists/bobCoWritten",
                              storedWith(h,
                                         "playlists/bobCoWritten",
                                         {{q("playlist_name"), "Replaced"},
                                          {q("updated_by"), userRef("alice")}}));
         },
         "ok"},
        {"WriterCannotChangeWhoReads",
         "alice",
         [](StoreHarness& h) {
             // Adding one reader is already too much for a writer; the owner replaces the same
             // list below and is accepted.
             return updateCode(h,
                               "playlists/bobCoWritten",
                               {{q("read_allowed"), Value::arrayUnion({q("carol")})}});
         },
         "permission-denied"},
        {"WriterCannotChangeWhoWrites",
         "alice",
         [](StoreHarness& h) {
             // The list would leave alice as the only writer.
             return updateCode(
                 h, "playlists/bobCoWritten", {{q("write_allowed"), strings({"alice"})}});
         },
         "permission-denied"},
        {"WriterCannotTakeOwnership",
         "alice",
         [](StoreHarness& h) {
             // The owner sends this very update below and is accepted: who is signed in decides,
             // not the value.
             return updateCode(h, "playlists/bobCoWritten", {{q("owner_ref"), userRef("alice")}});
         },
         "permission-denied"},
        {"WriterSetDroppingTheAccessFieldsIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The set leaves out the owner and both lists, which would remove them. Dropping them
             // counts as changing them.
             return writeCode(h, "playlists/bobCoWritten", {{q("playlist_name"), "Mine"}});
         },
         "permission-denied"},
        {"OwnerChangesWhoReads",
         "bob",
         [](StoreHarness& h) {
             // The list is replaced, not added to, so the owner can take access away as well as
             // give it.
             return updateCode(
                 h, "playlists/bobCoWritten", {{q("read_allowed"), strings({"bob"})}});
         },
         "ok"},
        {"OwnerHandsTheDocumentOver",
         "bob",
         [](StoreHarness& h) {
             // Only owner_ref changes; the lists of readers and writers stay as they are.
             return updateCode(h, "playlists/bobCoWritten", {{q("owner_ref"), userRef("alice")}});
         },
         "ok"},
        {"MarkerOfAReadableTrackIsReadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tFirst/markers/m1"); },
         "ok"},
        {"MarkerOfUnreadableTrackIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tBob/markers/mb"); },
         "permission-denied"},
        {"MarkersOfUnreadableTrackCannotBeQueried",
         "alice",
         [](StoreHarness& h) {
             // The track decides for all its markers, so no condition on the markers themselves
             // can open the query.
             return queryCode(
                 h, collection("tracks/tBob/markers").whereEqualTo(q("is_deleted"), false));
         },
         "permission-denied"},
        {"MarkersOfReadableTrackCanBeQueried",
         "alice",
         [](StoreHarness& h) {
             // The same query on a track that alice may read. Unlike a query on sets, it needs no
             // condition on read_allowed, because access comes from the track in the path.
             return queryCode(
                 h, collection("tracks/tBobShared/markers").whereEqualTo(q("is_deleted"), false));
         },
         "ok"},
        {"MissingMarkerOfReadableTrackIsNotFound",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tFirst/markers/nothing"); },
         "not-found"},
        // --- Versions of a track: they follow the track, as markers do ------
        {"VersionNeedsWriteAccessToTheTrack",
         "alice",
         [](StoreHarness& h) {
             // The version itself is in order and is accepted on tracks/tFirst; reading this track
             // is not enough for adding one to it.
             return writeCode(h, "tracks/tBobShared/versions/v2", version("alice", 2));
         },
         "permission-denied"},
        {"VersionOnWritableTrackIsAllowed",
         "alice",
         [](StoreHarness& h) {
             return writeCode(h, "tracks/tFirst/versions/v2", version("alice", 2));
         },
         "ok"},
        {"VersionIdIsItsNumber",
         "alice",
         [](StoreHarness& h) {
             // The id has to be v followed by version_number, so the number 2 belongs under v2.
             // This ties a number to a single document of the track.
             return writeCode(h, "tracks/tFirst/versions/v3", version("alice", 2));
         },
         "permission-denied"},
        {"VersionMadeInAnothersNameIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The extra field replaces the creator that version() filled in; the owner and the
             // editor are still alice.
             return writeCode(h,
                              "tracks/tFirst/versions/v2",
                              version("alice", 2, {{q("created_by"), userRef("bob")}}));
         },
         "permission-denied"},
        {"VersionFileStaysAsUploaded",
         "alice",
         [](StoreHarness& h) {
             const QString made = writeCode(h, "tracks/tFirst/versions/v2", version("alice", 2));
             if (made != q("ok")) {
                 return made;
             }
             // Not even the user who made the version, on a track she may write, can point it at
             // another file. A new file needs a new version.
             return updateCode(
                 h, "tracks/tFirst/versions/v2", {{q("track_file_url"), "file:///other.wav"}});
         },
         "permission-denied"},
        {"VersionLengthsAndDeletionMayChange",
         "alice",
         [](StoreHarness& h) {
             const QString made = writeCode(h, "tracks/tFirst/versions/v2", version("alice", 2));
             // If the version cannot be made, the code of that failure becomes the outcome, so the
             // case fails with the reason and the update is not tried.
             if (made != q("ok")) {
                 return made;
             }
             // Changes only what may still change: the length and the deletion, with alice named
             // as deleter and editor. The file, its name and the number are not sent, so they
             // stay.
             return updateCode(h,
                               "tracks/tFirst/versions/v2",
                               {{q("timeline_duration_in_seconds"), 42},
                                {q("is_deleted"), true},
                                {q("deleted_by"), userRef("alice")},
                                {q("updated_by"), userRef("alice")}});
         },
         "ok"},
        {"VersionOfUnreadableTrackIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tBob/versions/v1"); },
         "permission-denied"},
        {"VersionsOfReadableTrackCanBeQueried",
         "alice",
         [](StoreHarness& h) { return queryCode(h, collection("tracks/tBobShared/versions")); },
         "ok"},
        {"TrackVersionFieldsAreTyped",
         "alice",
         [](StoreHarness& h) {
             // On the track itself the field is a number too; the user may write this track, so
             // the type is what is refused.
             return updateCode(h, "tracks/tFirst", {{q("version_number"), "two"}});
         },
         "permission-denied"},
        // --- End of versions --------------------------------------------------
        {"UnknownCollectionsAreClosed",
         "alice",
         [](StoreHarness& h) {
             // No rule opens this collection, and whatever is not opened is refused, to signed-in
             // users too.
             return writeCode(h, "misc/x", {{q("a"), 1}});
         },
         "permission-denied"},
    };
}

} // namespace

std::vector<StoreCase> documentRuleCases() {
    std::vector<StoreCase> cases;
    for (RuleRow& row : ruleRows()) {
        // The rows live in a temporary that ends with the loop, so the case keeps a copy of its
        // row and can run at any later time.
        cases.push_back({std::string("Rule_") + row.name, [row](StoreHarness& h) {
                             // Seeding comes before the sign-in below, so the attempt is made as
                             // the row's user, whoever the seeding ran as.
                             seedLibrary(h);
                             if (row.uid) {
                                 h.signIn(q(*row.uid));
                             } else {
                                 // Done explicitly, so that a row without a user does not depend
                                 // on who was signed in before.
                                 h.signOut();
                             }
                             // The attempt runs only here, against the seeded library, and a
                             // refusal counts as a pass only with the exact code.
                             EXPECT_EQ(row.attempt(h), q(row.expected));
                         }});
    }
    return cases;
}

} // namespace tc::testing
