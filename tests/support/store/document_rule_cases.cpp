// Store cases for the access rules, the same rules as deploy/firestore.rules
// (deploy/check_rules.py runs the same cases against the emulator).

#include "support/store/document_store_cases.h"
#include "support/store/store_case_library.h"

namespace tc::testing {

namespace {

using namespace library;

// --- Access rules ------------------------------------------------------------

struct RuleRow {
    // Becomes the test's name after the prefix Rule_, so it must be unique.
    const char* name;
    // Without a value the attempt is made signed out.
    std::optional<const char*> uid;
    // Returning a code as text lets reads, queries and writes share one table.
    std::function<QString(StoreHarness&)> attempt; // the outcome's code, or "ok"
    const char* expected;
};

// Reduces a read to its code. The document's contents do not matter to these rows.
QString getCode(StoreHarness& h, const char* path) {
    return codeOf(h.get(ref(path)));
}

QString queryCode(StoreHarness& h, const Query& query) {
    return codeOf(h.query(query));
}

// The rows rely on the documents seedLibrary stores, which are named here by path. Many rows come
// in pairs that differ in one thing, such as the user or one access field, so that a refusal can
// be put down to that thing. Keep both halves when changing one.
std::vector<RuleRow> ruleRows() {
    // The smallest set its owner may create: the same user as owner, reader and writer. The rows
    // that use it capture it by copy, because they run after this function has returned.
    const auto validSet = [](const char* owner) {
        return shared(owner, {owner}, {owner}, {{q("set_name"), "New"}});
    };
    return {
        {"SignedOutCannotReadUsers",
         std::nullopt,
         [](StoreHarness& h) { return getCode(h, "users/alice"); },
         "permission-denied"},
        {"SignedOutCannotQuery",
         std::nullopt,
         [](StoreHarness& h) { return queryCode(h, collection("users")); },
         "permission-denied"},
        {"SignedOutCannotWrite",
         std::nullopt,
         [](StoreHarness& h) {
             return codeOf(h.update(ref("users/alice"), {{q("x"), 1}}));
         },
         "permission-denied"},
        {"AnyUserReadsAnotherUsersDocument",
         "alice",
         [](StoreHarness& h) { return getCode(h, "users/bob"); },
         "ok"},
        {"UserWritesOwnDocument",
         "alice",
         [](StoreHarness& h) {
             return codeOf(h.update(ref("users/alice"), {{q("x"), 1}}));
         },
         "ok"},
        {"UserCannotWriteAnotherUsersDocument",
         "alice",
         [](StoreHarness& h) {
             // The same change alice may make to her own document in the row above, so the path
             // alone decides.
             return codeOf(h.update(ref("users/bob"), {{q("x"), 1}}));
         },
         "permission-denied"},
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
             // A write to a new entry, so the refusal does not depend on a stored log.
             return codeOf(h.set(ref("users/bob/user_audit_logs/x"), {{q("date"), "d"}}));
         },
         "permission-denied"},
        {"OwnAuditLogsAreWritable",
         "alice",
         [](StoreHarness& h) {
             return codeOf(h.set(ref("users/alice/user_audit_logs/x"), {{q("date"), "d"}}));
         },
         "ok"},
        {"SetNotSharedWithUserIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/bobPrivateSet"); },
         "permission-denied"},
        {"SetSharedWithUserIsReadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/bobSharedSet"); },
         "ok"},
        {"MissingSetIsNotFound",
         "alice",
         [](StoreHarness& h) { return getCode(h, "sets/nothing"); },
         "not-found"},
        {"QueryWithoutReadAllowedFailsWhole",
         "alice",
         [](StoreHarness& h) {
             // The filter does not limit the results to documents alice may read. The query then
             // fails as a whole instead of returning the readable part.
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
             // A collection group spans the logs of every user, and a filter on the date does not
             // narrow it to alice's own.
             return queryCode(h,
                              Query::collectionGroup(q("user_audit_logs"))
                                  .whereEqualTo(q("date"), "2024-05-01"));
         },
         "permission-denied"},
        {"UpdateNeedsUserInStoredWriteAllowed",
         "alice",
         [](StoreHarness& h) {
             // Alice may read this set, as an earlier row shows, so the refusal concerns writing
             // alone.
             return codeOf(h.update(ref("sets/bobSharedSet"), {{q("set_name"), "Mine"}}));
         },
         "permission-denied"},
        {"UpdateByWriterIsAllowed",
         "bob",
         [](StoreHarness& h) {
             // The counterpart of the row above: the same field of the same set, changed by a user
             // who may write it.
             return codeOf(h.update(ref("sets/bobSharedSet"), {{q("set_name"), "Renamed"}}));
         },
         "ok"},
        {"UpdateCannotGrantItselfWriteAccess",
         "alice",
         [](StoreHarness& h) {
             // After the union alice would be in the list, so the check has to use the list as
             // stored before the write.
             return codeOf(h.update(ref("sets/bobSharedSet"),
                                    {{q("write_allowed"), Value::arrayUnion({q("alice")})}}));
         },
         "permission-denied"},
        {"SetOverAnotherUsersDocumentIsAnUpdate",
         "alice",
         [validSet](StoreHarness& h) {
             // The same data is accepted at sets/new in the next row. Here a document exists, so
             // its stored writers decide, not the ones alice sends.
             return codeOf(h.set(ref("sets/bobSharedSet"), validSet("alice")));
         },
         "permission-denied"},
        {"CreateAsOwnerInBothListsIsAllowed",
         "alice",
         [validSet](StoreHarness& h) { return codeOf(h.set(ref("sets/new"), validSet("alice"))); },
         "ok"},
        {"CreateForAnotherOwnerIsRefused",
         "alice",
         [](StoreHarness& h) {
             // Alice is in both lists, which leaves the owner as the one thing wrong.
             return codeOf(h.set(ref("sets/new"), shared("bob", {"alice"}, {"alice"})));
         },
         "permission-denied"},
        {"CreateWithoutWriteAccessIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The list of writers is empty while owner and readers are right. Using tracks here
             // and playlists below shows that the create rule is not limited to sets.
             return codeOf(h.set(ref("tracks/new"), shared("alice", {"alice"}, {})));
         },
         "permission-denied"},
        {"CreateWithoutReadAccessIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The opposite gap: alice is owner and writer, but the readers name only bob.
             return codeOf(h.set(ref("playlists/new"), shared("alice", {"bob"}, {"alice"})));
         },
         "permission-denied"},
        {"MarkerOfUnreadableTrackIsUnreadable",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tBob/markers/mb"); },
         "permission-denied"},
        {"MarkersOfUnreadableTrackCannotBeQueried",
         "alice",
         [](StoreHarness& h) {
             // A marker query takes its access from the parent track, so the filter needs no
             // read_allowed. The same query succeeds below on a track shared with alice.
             return queryCode(
                 h, collection("tracks/tBob/markers").whereEqualTo(q("is_deleted"), false));
         },
         "permission-denied"},
        {"MarkersOfReadableTrackCanBeQueried",
         "alice",
         [](StoreHarness& h) {
             return queryCode(
                 h, collection("tracks/tBobShared/markers").whereEqualTo(q("is_deleted"), false));
         },
         "ok"},
        {"MissingMarkerOfReadableTrackIsNotFound",
         "alice",
         [](StoreHarness& h) { return getCode(h, "tracks/tFirst/markers/nothing"); },
         "not-found"},
        {"MarkerNeedsWriteAccessToTheTrack",
         "alice",
         [](StoreHarness& h) {
             // Alice may query the markers of this track, as shown above, but reading a track does
             // not allow adding markers to it.
             return codeOf(h.set(ref("tracks/tBobShared/markers/new"), {{q("is_deleted"), false}}));
         },
         "permission-denied"},
        {"MarkerOnWritableTrackIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // The same marker as in the row above. It carries no access fields, since the right
             // to write comes from the track.
             return codeOf(h.set(ref("tracks/tFirst/markers/new"), {{q("is_deleted"), false}}));
         },
         "ok"},
        // Users: read one at a time, never listed; each writes their own.
        {"UsersCannotBeListed",
         "alice",
         [](StoreHarness& h) { return queryCode(h, collection("users")); },
         "permission-denied"},
        {"UsersCannotBeQueriedByAField",
         "alice",
         [](StoreHarness& h) {
             // Alice can read users/bob by its path, yet a query that might find the same document
             // is refused.
             return queryCode(h, collection("users").whereEqualTo(q("display_name"), "Bob"));
         },
         "permission-denied"},
        {"UserCannotCreateAnotherUsersDocument",
         "alice",
         [](StoreHarness& h) {
             // The path names dave, not the signed-in user, so creating is refused just as
             // updating users/bob is.
             return codeOf(h.set(ref("users/dave"), {{q("display_name"), "Dave"}}));
         },
         "permission-denied"},
        // Who owns a set, playlist or track and who may read or write it:
        // only the owner changes that; other writers change the rest.
        {"WriterChangesWhatTheyDoNotOwn",
         "alice",
         [](StoreHarness& h) {
             // Alice is a writer of this playlist but not its owner. The rows below try the same
             // user on each access field.
             return codeOf(h.update(ref("playlists/bobCoWritten"), {{q("playlist_name"), "Ours"}}));
         },
         "ok"},
        {"WriterSetKeepingTheAccessFieldsIsAllowed",
         "alice",
         [](StoreHarness& h) {
             // A set replaces the whole document, so the owner and both lists have to be sent
             // again with their stored values.
             return codeOf(h.set(ref("playlists/bobCoWritten"),
                                 shared("bob",
                                        {"bob", "alice"},
                                        {"bob", "alice"},
                                        {{q("playlist_name"), "Replaced"}})));
         },
         "ok"},
        {"WriterCannotChangeWhoReads",
         "alice",
         [](StoreHarness& h) {
             // Adding a reader through arrayUnion counts as a change like any other, although the
             // update does not spell out the new list.
             return codeOf(h.update(ref("playlists/bobCoWritten"),
                                    {{q("read_allowed"), Value::arrayUnion({q("carol")})}}));
         },
         "permission-denied"},
        {"WriterCannotChangeWhoWrites",
         "alice",
         [](StoreHarness& h) {
             // Would leave alice as the sole writer and shut the owner out.
             return codeOf(h.update(ref("playlists/bobCoWritten"),
                                    {{q("write_allowed"), strings({"alice"})}}));
         },
         "permission-denied"},
        {"WriterCannotTakeOwnership",
         "alice",
         [](StoreHarness& h) {
             return codeOf(
                 h.update(ref("playlists/bobCoWritten"), {{q("owner_ref"), ref("users/alice")}}));
         },
         "permission-denied"},
        {"WriterSetDroppingTheAccessFieldsIsRefused",
         "alice",
         [](StoreHarness& h) {
             // The set would remove owner_ref and both lists. Leaving them out counts as changing
             // them, whereas an update naming only playlist_name leaves them alone.
             return codeOf(h.set(ref("playlists/bobCoWritten"), {{q("playlist_name"), "Mine"}}));
         },
         "permission-denied"},
        {"OwnerChangesWhoReads",
         "bob",
         [](StoreHarness& h) {
             // Takes alice off the readers, which the owner may do and she, as a writer, may not.
             return codeOf(
                 h.update(ref("playlists/bobCoWritten"), {{q("read_allowed"), strings({"bob"})}}));
         },
         "ok"},
        {"OwnerHandsTheDocumentOver",
         "bob",
         [](StoreHarness& h) {
             // Exactly the write refused to alice above. Coming from the present owner it is
             // accepted.
             return codeOf(
                 h.update(ref("playlists/bobCoWritten"), {{q("owner_ref"), ref("users/alice")}}));
         },
         "ok"},
        {"UnknownCollectionsAreClosed",
         "alice",
         [](StoreHarness& h) {
             // A signed-in user is refused as well: a collection the rules do not name is closed,
             // not open by default.
             return codeOf(h.set(ref("misc/x"), {{q("a"), 1}}));
         },
         "permission-denied"},
    };
}

} // namespace

// Turns each row into a case that prepares its own library and user, so rows can run alone or in a
// different order.
std::vector<StoreCase> documentRuleCases() {
    std::vector<StoreCase> cases;
    for (RuleRow& row : ruleRows()) {
        // The row is copied into the case, because the table does not outlive this loop.
        cases.push_back({std::string("Rule_") + row.name, [row](StoreHarness& h) {
                             // Seeding comes before the sign-in, so that the attempt runs as the
                             // row's user whatever the seeding did.
                             seedLibrary(h);
                             if (row.uid) {
                                 h.signIn(q(*row.uid));
                             } else {
                                 h.signOut();
                             }
                             // An exact code is expected, so not-found does not pass for
                             // permission-denied: the difference would tell a user whether a
                             // document exists.
                             EXPECT_EQ(row.attempt(h), q(row.expected));
                         }});
    }
    return cases;
}

} // namespace tc::testing
