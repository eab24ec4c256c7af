/*
 * Builds the list of behaviours that every document store under test must show, and the fixture
 * that runs one of them against one store. A case is a name and a function that takes a harness;
 * documentStoreCases() joins the query rows, the rule cases, the behaviours written out here and
 * the limit cases into one list. The fixture's parameter pairs a store factory with a case:
 * SetUp() creates the store in a temporary directory and attaches it to the harness, and runCase()
 * calls the case. Cases sign in through the harness before they read or write, and those that need
 * the shared library seed it before that. Live cases call settle() before they count deliveries,
 * so that late ones are counted too.
 */
#include "support/store/document_store_cases.h"

#include "core/values/color.h"
#include "support/store/store_case_library.h"

#include <QElapsedTimer>

namespace tc::testing {

namespace {

using namespace library;

// Alice's audit logs: the collection the cases of query semantics read, as
// every signed-in user may query their own.
constexpr const char* aliceLogs = "users/alice/user_audit_logs";

// Gives the full path, so aliceLog("q1") is "users/alice/user_audit_logs/q1", the form in which
// query results are compared.
QString aliceLog(const char* id) {
    return QString::fromUtf8(aliceLogs) + QLatin1Char('/') + q(id);
}

// --- Queries ---------------------------------------------------------------

struct QueryRow {
    // Becomes the test's name after "Query_", so it must be unique among the rows and hold only
    // characters that GoogleTest accepts in a name.
    const char* name;
    const char* uid;
    // A function rather than a finished query, so the query is built when the case runs and not
    // when the list of cases is put together.
    std::function<Query()> query;
    QStringList expected; // paths in order, or "<error: code>"
};

// The expected paths rest on the documents that seedLibrary() writes, so a change to the seeded
// library can change the answers here. Order counts as well: the lists are compared element by
// element. A refused query is written as a list whose one element is the error text.
std::vector<QueryRow> queryRows() {
    return {
        {"TracksOfPlaylistInOrderSkippingDeletedAndUnreadable",
         "alice",
         [] { return tracksOf("playlists/alicePlaylist", "alice"); },
         {q("tracks/tFirst"), q("tracks/tSecond"), q("tracks/tBobShared"), q("tracks/tThird")}},
        {"LimitKeepsTheFirstInOrder",
         "alice",
         [] { return tracksOf("playlists/alicePlaylist", "alice").limit(2); },
         {q("tracks/tFirst"), q("tracks/tSecond")}},
        {"AnotherUserSeesOnlyWhatIsSharedWithThem",
         "bob",
         [] { return tracksOf("playlists/alicePlaylist", "bob"); },
         {q("tracks/tBob"), q("tracks/tBobShared")}},
        {"SetsOfUserByNameIncludeSetsSharedWithThem",
         "alice",
         [] { return setsOf("alice"); },
         {q("sets/aliceSet2"), q("sets/aliceSet"), q("sets/bobSharedSet")}},
        {"PlaylistsOfSetByName",
         "alice",
         [] {
             return collection("playlists")
                 .whereEqualTo(q("set_ref"), ref("sets/aliceSet"))
                 .whereEqualTo(q("is_deleted"), false)
                 .whereArrayContains(q("read_allowed"), q("alice"))
                 .orderBy(q("playlist_name"));
         },
         {q("playlists/alicePlaylist"), q("playlists/aliceOther")}},
        {"MarkersOfOneTrackThatAreNotDeleted",
         "alice",
         [] { return collection("tracks/tFirst/markers").whereEqualTo(q("is_deleted"), false); },
         {q("tracks/tFirst/markers/m1")}},
        {"AuditLogOfOneDay",
         "alice",
         [] {
             // The limit comes on top of an equality filter with no explicit order, so the row
             // also covers that combination.
             return collection("users/alice/user_audit_logs")
                 .whereEqualTo(q("date"), "2024-05-02")
                 .limit(1);
         },
         {q("users/alice/user_audit_logs/log2")}},
        {"NoMatchIsAnEmptyList", "alice", [] { return tracksOf("playlists/none", "alice"); }, {}},
        {"EqualityComparesNumbersNumericallyButNotStrings",
         "alice",
         [] { return collection(aliceLogs).whereEqualTo(q("level"), 3); },
         {aliceLog("q1"), aliceLog("q2")}},
        {"EqualityOnAStringDoesNotMatchNumbers",
         "alice",
         [] { return collection(aliceLogs).whereEqualTo(q("level"), "3"); },
         {aliceLog("q3")}},
        {"DottedFilterReadsNestedMaps",
         "alice",
         [] { return collection(aliceLogs).whereEqualTo(q("prefs.theme"), "dark"); },
         {aliceLog("q1")}},
        {"OrderLeavesOutDocumentsWithoutTheField",
         "alice",
         [] { return collection(aliceLogs).orderBy(q("display_name")); },
         {aliceLog("q1"), aliceLog("q2")}},
        {"UnorderedResultsComeInIdOrder",
         "alice",
         [] { return collection(aliceLogs); },
         {aliceLog("log1"), aliceLog("log2"), aliceLog("q1"), aliceLog("q2"), aliceLog("q3")}},
        {"FiltersWithAnOrderNeedADeclaredIndex",
         "alice",
         [] {
             // Two filters with an order on track_name must give an error, not an empty or
             // unsorted list. That way a missing index shows up in tests against any store.
             return collection("tracks")
                 .whereEqualTo(q("playlist_ref"), ref("playlists/alicePlaylist"))
                 .whereArrayContains(q("read_allowed"), q("alice"))
                 .orderBy(q("track_name"));
         },
         {q("<error: failed-precondition>")}},
        {"OnlyOneArrayContainsPerQuery",
         "alice",
         [] {
             // The two filters name different fields, so it is the second array-contains itself
             // that is refused, not a repeated field.
             return collection(aliceLogs).whereArrayContains(q("a"), 1).whereArrayContains(q("b"),
                                                                                           2);
         },
         {q("<error: invalid-argument>")}},
        {"LimitMustBePositive",
         "alice",
         [] { return collection(aliceLogs).limit(0); },
         {q("<error: invalid-argument>")}},
        {"EmptyFieldPathSegmentIsRefused",
         "alice",
         [] { return collection(aliceLogs).whereEqualTo(q("prefs..theme"), "dark"); },
         {q("<error: invalid-argument>")}},
    };
}
// --- Writes ------------------------------------------------------------------

void setReplacesTheWholeDocument(StoreHarness& h) {
    // The second set shares no key with the first. A store that merged would return a, b and c,
    // while a replacing one returns c alone.
    h.signIn(q("alice"));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("a"), 1}, {q("b"), 2}}));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("c"), 3}}));
    auto doc = h.get(ref("users/alice"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data, (ValueMap{{q("c"), 3}}));
    EXPECT_EQ(doc->reference, ref("users/alice"));
}

// In a set, "a.b" is the name of one top-level field. The same key given to update would be a path
// to b inside the map a, as the next case shows.
void setTakesDottedKeysLiterally(StoreHarness& h) {
    h.signIn(q("alice"));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("a.b"), 1}}));
    auto doc = h.get(ref("users/alice"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data, (ValueMap{{q("a.b"), 1}}));
}

void updateChangesOnlyTheGivenKeysWithDottedPaths(StoreHarness& h) {
    h.signIn(q("alice"));
    ASSERT_TRUE(
        h.set(ref("users/alice"),
              {{q("a"), ValueMap{{q("x"), 0}, {q("y"), 1}}}, {q("e"), 3}, {q("s"), "scalar"}}));
    // Each key covers another way through the maps. "a.x" turns 0 into 5 and leaves y at 1,
    // "a.z.w" creates the map z on the way, "b" adds a top-level field, and "s.inner" replaces the
    // string "scalar" with a map. The field e is not named and must survive.
    const Status status =
        h.update(ref("users/alice"),
                 {{q("a.x"), 5}, {q("a.z.w"), true}, {q("b"), 2}, {q("s.inner"), "now a map"}});
    ASSERT_TRUE(status) << status.error().toString().toStdString();
    auto doc = h.get(ref("users/alice"));
    ASSERT_TRUE(doc);
    const ValueMap expected{
        {q("a"), ValueMap{{q("x"), 5}, {q("y"), 1}, {q("z"), ValueMap{{q("w"), true}}}}},
        {q("e"), 3},
        {q("s"), ValueMap{{q("inner"), "now a map"}}},
        {q("b"), 2}};
    EXPECT_EQ(doc->data, expected) << doc->data.debugString().toStdString();
}

void updateOfMissingDocumentFailsTheWholeBatch(StoreHarness& h) {
    h.signIn(q("alice"));
    WriteBatch batch;
    // This write is valid on its own and comes before the failing one. Finding it absent
    // afterwards shows that the batch is applied as a whole or not at all.
    batch.set(ref("users/alice/user_audit_logs/a"), {{q("date"), "d"}});
    batch.update(ref("users/alice/user_audit_logs/missing"), {{q("date"), "d"}});
    const Status status = h.commit(std::move(batch));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ErrorCode::NotFound);
    EXPECT_EQ(codeOf(h.get(ref("users/alice/user_audit_logs/a"))), q("not-found"));
}

void deniedWriteFailsTheWholeBatch(StoreHarness& h) {
    seedLibrary(h);
    h.signIn(q("alice"));
    WriteBatch batch;
    // The permitted write goes first, so a store that applied writes one by one would already have
    // changed tFirst when tBob is denied. The order read back at the end must therefore still be
    // 1, not 9.
    batch.update(ref("tracks/tFirst"), {{q("order"), 9.0}});
    batch.update(ref("tracks/tBob"), {{q("order"), 9.0}});
    const Status status = h.commit(std::move(batch));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ErrorCode::PermissionDenied);
    auto first = h.get(ref("tracks/tFirst"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data.value(q("order")), Value(1));
}

void laterWritesOfABatchSeeEarlierOnes(StoreHarness& h) {
    h.signIn(q("alice"));
    WriteBatch batch;
    batch.set(ref("users/alice"), {{q("a"), 1}});
    // An update needs an existing document, and users/alice exists only through the set before it
    // in this batch. A store that checked each write against the state before the commit would
    // answer not-found here.
    batch.update(ref("users/alice"), {{q("b"), 2}});
    ASSERT_TRUE(h.commit(std::move(batch)));
    auto doc = h.get(ref("users/alice"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data, (ValueMap{{q("a"), 1}, {q("b"), 2}}));
}

// Places the server timestamp at the top level, inside a map and in a second document of the same
// batch. All three must resolve to one value, which is also the document's update time.
void serverTimestampIsOneCommitTime(StoreHarness& h) {
    h.signIn(q("alice"));
    // Taken before the commit, so it is a lower bound for the commit time.
    const Timestamp before = Timestamp::now();
    WriteBatch batch;
    batch.set(ref("users/alice"),
              {{q("created_at"), Value::serverTimestamp()},
               {q("meta"), ValueMap{{q("at"), Value::serverTimestamp()}}}});
    batch.set(ref("users/alice/user_audit_logs/l"), {{q("at"), Value::serverTimestamp()}});
    ASSERT_TRUE(h.commit(std::move(batch)));
    auto user = h.get(ref("users/alice"));
    auto log = h.get(ref("users/alice/user_audit_logs/l"));
    ASSERT_TRUE(user && log);
    const Value at = user->data.value(q("created_at"));
    // Checks that the placeholder was replaced by a real timestamp before its time is read and
    // compared.
    ASSERT_TRUE(at.is(Value::Type::Timestamp)) << at.debugString().toStdString();
    EXPECT_GE(at.toTimestamp(), before);
    EXPECT_EQ(user->data.value(q("meta")).toMap().value(q("at")), at);
    EXPECT_EQ(log->data.value(q("at")), at);
    EXPECT_EQ(user->updateTime, at.toTimestamp());

    // An update's server timestamp is its own commit's time, later.
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("meta.at"), Value::serverTimestamp()}}));
    auto updated = h.get(ref("users/alice"));
    ASSERT_TRUE(updated);
    // The comparison is strict, so two commits in quick succession must still get different,
    // rising times.
    EXPECT_GT(updated->data.value(q("meta")).toMap().value(q("at")).toTimestamp(),
              at.toTimestamp());
    // The update named only meta.at, so created_at keeps the time of the first commit.
    EXPECT_EQ(updated->data.value(q("created_at")), at);
}

// Starts from a list, from a union inside a map and from a union on a new field, then applies a
// second union to each. A union on a missing field acts as if on an empty list, and repeats within
// the union itself are dropped, so x, x is stored as a single x.
void arrayUnionAppendsOnlyMissingElements(StoreHarness& h) {
    h.signIn(q("alice"));
    ASSERT_TRUE(
        h.set(ref("users/alice"),
              {{q("tags"), ValueList{Value("a"), Value(3)}},
               {q("nested"), ValueMap{{q("list"), Value::arrayUnion({Value("x"), Value("x")})}}},
               {q("fresh"), Value::arrayUnion({Value(ValueMap{{q("k"), 1}})})}}));
    // For tags, the list a, 3 joined with b, 3.0, a, c, b gives a, 3, b, c: 3.0 counts as the 3
    // already there, and the second b meets the first one just added. Maps are compared by content
    // in the same way, so {k: 1.0} matches {k: 1} and only {k: 2} is appended. New elements go to
    // the end in the order given.
    const Status status = h.update(
        ref("users/alice"),
        {{q("tags"),
          Value::arrayUnion({Value("b"), Value(3.0), Value("a"), Value("c"), Value("b")})},
         {q("nested.list"), Value::arrayUnion({Value("y"), Value("x")})},
         {q("fresh"),
          Value::arrayUnion({Value(ValueMap{{q("k"), 1.0}}), Value(ValueMap{{q("k"), 2}})})},
         {q("scalar"), Value::arrayUnion({Value(true)})}});
    ASSERT_TRUE(status) << status.error().toString().toStdString();
    auto doc = h.get(ref("users/alice"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data.value(q("tags")),
              Value(ValueList{Value("a"), Value(3), Value("b"), Value("c")}));
    EXPECT_EQ(doc->data.value(q("nested")).toMap().value(q("list")),
              Value(ValueList{Value("x"), Value("y")}));
    EXPECT_EQ(doc->data.value(q("fresh")),
              Value(ValueList{Value(ValueMap{{q("k"), 1}}), Value(ValueMap{{q("k"), 2}})}));
    EXPECT_EQ(doc->data.value(q("scalar")), Value(ValueList{Value(true)}));
}

void writeThatChangesNothingKeepsTheUpdateTime(StoreHarness& h) {
    h.signIn(q("alice"));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("tags"), ValueList{Value("a")}}, {q("n"), 1}}));
    auto first = h.get(ref("users/alice"));
    ASSERT_TRUE(first);
    // The union finds "a" already present, so the document stays as it is although a write was
    // sent.
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("tags"), Value::arrayUnion({Value("a")})}}));
    // The same fields in another order. Since a set replaces the document, this is a no-op only if
    // the store compares contents before it moves the update time.
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("n"), 1}, {q("tags"), ValueList{Value("a")}}}));
    auto again = h.get(ref("users/alice"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->updateTime, first->updateTime);
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("n"), 1.0}})); // another kind is a change
    auto changed = h.get(ref("users/alice"));
    ASSERT_TRUE(changed);
    // Here 1 and 1.0 differ, unlike in an array union where they count as the same element. The
    // update time moves on while the creation time stays.
    EXPECT_GT(changed->updateTime, first->updateTime);
    EXPECT_EQ(changed->createTime, first->createTime);
}

void invalidWritesAreRefused(StoreHarness& h) {
    h.signIn(q("alice"));
    // One bad write. The kind matters because dots in keys are paths in an update but plain
    // characters in a set, so the path errors can be provoked only by an update.
    struct Row {
        const char* what;
        WriteBatch::Write::Kind kind;
        ValueMap data;
    };
    const std::vector<Row> rows{
        {"colour not converted", WriteBatch::Write::Kind::Set, {{q("c"), Color(0xFF112233)}}},
        {"enum not converted",
         WriteBatch::Write::Kind::Set,
         {{q("e"), EnumValue{q("TrackSortingType"), q("NAME")}}}},
        {"server timestamp in a list",
         WriteBatch::Write::Kind::Set,
         {{q("l"), ValueList{Value::serverTimestamp()}}}},
        {"list in a list", WriteBatch::Write::Kind::Set, {{q("l"), ValueList{Value(ValueList{})}}}},
        {"empty field name", WriteBatch::Write::Kind::Set, {{q(""), 1}}},
        {"empty path segment", WriteBatch::Write::Kind::Update, {{q("a..b"), 1}}},
        {"field and field inside it",
         WriteBatch::Write::Kind::Update,
         {{q("a"), ValueMap{}}, {q("a.b"), 1}}},
    };
    // The document must exist beforehand, or the update rows could fail with not-found instead of
    // the expected invalid-argument.
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("a"), 1}}));
    for (const Row& row : rows) {
        WriteBatch batch;
        // A valid companion write, placed before the bad one in each batch, to show that nothing
        // of a refused batch is kept.
        batch.set(ref("users/alice/user_audit_logs/ok"), {{q("date"), "d"}});
        if (row.kind == WriteBatch::Write::Kind::Set) {
            batch.set(ref("users/alice"), row.data);
        } else {
            batch.update(ref("users/alice"), row.data);
        }
        // EXPECT rather than ASSERT, so one failing row does not hide the rest; row.what tells
        // which one it was.
        EXPECT_EQ(codeOf(h.commit(std::move(batch))), q("invalid-argument")) << row.what;
    }
    // One check after the loop is enough: if any of the batches had been applied in part, this
    // document would be there.
    EXPECT_EQ(codeOf(h.get(ref("users/alice/user_audit_logs/ok"))), q("not-found"));
}

void readsReturnDataAndTimes(StoreHarness& h) {
    h.signIn(q("alice"));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("a"), 1}}));
    auto created = h.get(ref("users/alice"));
    ASSERT_TRUE(created);
    // After a single write the document has been created and last changed by the same commit, so
    // both times are equal.
    EXPECT_EQ(created->createTime, created->updateTime);
    // A document the user may read whatever it holds: missing is not-found.
    EXPECT_EQ(codeOf(h.get(ref("users/alice/user_audit_logs/nothing"))), q("not-found"));
}

// --- Live deliveries -------------------------------------------------------------

Value trackOrder(const Result<QuerySnapshot>& r, qsizetype i) {
    // The caller must have checked that r holds a result, and i must be below the number of
    // documents.
    return r->documents[static_cast<size_t>(i)].data.value(q("order"));
}

void liveQueryDeliversFirstResultThenEachChange(StoreHarness& h) {
    seedLibrary(h);
    h.signIn(q("alice"));
    // The first result has arrived by the time watch() returns, which is why the count is checked
    // without a settle().
    auto live = h.watch(tracksOf("playlists/alicePlaylist", "alice"));
    ASSERT_EQ(live->count(), 1u);
    ASSERT_TRUE(live->last());
    EXPECT_EQ(pathsOf(*live->last()).size(), 4);

    // A change of a listed track: the whole new list, in order.
    ASSERT_TRUE(h.update(ref("tracks/tFirst"), {{q("order"), 10.0}}));
    h.settle();
    ASSERT_EQ(live->count(), 2u);
    // With order 10, tFirst moves from the first place to the last; the other three keep their
    // order.
    EXPECT_EQ(
        pathsOf(*live->last()),
        (QStringList{
            q("tracks/tSecond"), q("tracks/tBobShared"), q("tracks/tThird"), q("tracks/tFirst")}));
    EXPECT_EQ(trackOrder(live->last(), 3), Value(10.0));

    // A new matching track appears; a soft-deleted one goes.
    WriteBatch batch;
    // Order 0.0 puts the new track in front of the rest, while tThird leaves the list through
    // is_deleted. Both happen in one commit, so no delivery may show one change without the other.
    batch.set(ref("tracks/tNew"),
              shared("alice",
                     {"alice"},
                     {"alice"},
                     {{q("playlist_ref"), ref("playlists/alicePlaylist")}, {q("order"), 0.0}}));
    batch.update(ref("tracks/tThird"),
                 {{q("is_deleted"), true}, {q("deleted_by"), userRef("alice")}});
    ASSERT_TRUE(h.commit(std::move(batch)));
    h.settle();
    // One commit, one delivery. A store that shows the write before the
    // service has it (the delivery says so) guesses the new track's server
    // times, and delivers once more when the service's replace them.
    const bool echoed =
        live->count() > 3u && live->deliveries[2] && live->deliveries[2]->hasPendingWrites;
    ASSERT_EQ(live->count(), echoed ? 4u : 3u) << "one commit, one delivery";
    const QStringList afterBatch{
        q("tracks/tNew"), q("tracks/tSecond"), q("tracks/tBobShared"), q("tracks/tFirst")};
    // With an echo there are two deliveries to check, and both must list the same tracks, since
    // only the server times may differ between them.
    for (size_t i = 2; i < live->count(); ++i) {
        ASSERT_TRUE(live->deliveries[i]);
        EXPECT_EQ(pathsOf(*live->deliveries[i]), afterBatch) << "delivery " << i;
    }
    // Whether or not there was an echo, the stream must come to rest on a result that the service
    // has confirmed.
    EXPECT_FALSE(live->last()->hasPendingWrites);
}

void liveQueryIsQuietWhenItsResultStaysTheSame(StoreHarness& h) {
    seedLibrary(h);
    h.signIn(q("alice"));
    auto live = h.watch(tracksOf("playlists/alicePlaylist", "alice"));
    ASSERT_EQ(live->count(), 1u);
    // Another playlist's track, a track that does not match, a write that
    // changes nothing, and another collection.
    ASSERT_TRUE(h.update(ref("tracks/tOther"), {{q("order"), 7.0}}));
    ASSERT_TRUE(
        h.update(ref("tracks/tDeleted"),
                 {{q("track_name"), "Still deleted"}, {q("updated_by"), userRef("alice")}}));
    ASSERT_TRUE(h.update(ref("tracks/tSecond"), {{q("order"), 2.0}}));
    ASSERT_TRUE(h.update(ref("sets/aliceSet"),
                         {{q("set_name"), "Renamed"}, {q("updated_by"), userRef("alice")}}));
    // Without this wait the count would be 1 even for a store that sends needless deliveries,
    // because they would not have arrived yet.
    h.settle();
    EXPECT_EQ(live->count(), 1u);
}

// An empty result is a delivery in its own right: a listener hears that there is nothing, rather
// than waiting or getting an error. The stream then goes on and reports the first document that
// matches.
void liveQueryStartsWithAnEmptyList(StoreHarness& h) {
    h.signIn(q("alice"));
    auto live = h.watch(collection("users/alice/user_audit_logs").whereEqualTo(q("date"), "d"));
    ASSERT_EQ(live->count(), 1u);
    ASSERT_TRUE(live->last());
    EXPECT_TRUE(live->last()->documents.empty());
    ASSERT_TRUE(h.set(ref("users/alice/user_audit_logs/x"), {{q("date"), "d"}}));
    h.settle();
    ASSERT_EQ(live->count(), 2u);
    EXPECT_EQ(pathsOf(*live->last()), QStringList{q("users/alice/user_audit_logs/x")});
}

// For a single document, not-found is a state and not the end of the stream: the same subscription
// reports the document once it is created. A failing query behaves differently, as
// failingLiveQueryEndsWithOneError() shows.
void liveDocumentReportsMissingThenCreated(StoreHarness& h) {
    h.signIn(q("alice"));
    auto live = h.watch(ref("users/alice"));
    ASSERT_EQ(live->count(), 1u);
    EXPECT_EQ(codeOf(live->last()), q("not-found"));
    ASSERT_TRUE(h.set(ref("users/alice"), {{q("a"), 1}}));
    h.settle();
    ASSERT_EQ(live->count(), 2u);
    ASSERT_TRUE(live->last());
    EXPECT_EQ(live->last()->data, (ValueMap{{q("a"), 1}}));
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("a"), 1}})); // unchanged
    // A failed write to another document must not wake this stream either.
    ASSERT_FALSE(h.update(ref("users/alice/user_audit_logs/none"), {{q("a"), 1}}));
    h.settle();
    EXPECT_EQ(live->count(), 2u);
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("a"), 2}}));
    h.settle();
    ASSERT_EQ(live->count(), 3u);
    EXPECT_EQ(live->last()->data.value(q("a")), Value(2));
}

void cancelledStreamsDeliverNothingMore(StoreHarness& h) {
    h.signIn(q("alice"));
    const DocumentReference log(aliceLog("x"));
    ASSERT_TRUE(h.set(log, {{q("a"), 1}}));
    auto live = h.watch(collection(aliceLogs));
    ASSERT_EQ(live->count(), 1u);
    // The commit's re-run may already be on its way when cancel() runs.
    h.store().update(log,
                     {{q("audit_log_changes"), Value::arrayUnion({Value("added")})}},
                     h.context(),
                     [](Status) {});
    live->subscription.cancel();
    EXPECT_FALSE(live->subscription.isActive());
    // Gives a delivery that was already under way the time to arrive, so the unchanged count means
    // that it was dropped.
    h.settle();
    EXPECT_EQ(live->count(), 1u);
}

void destroyedContextGetsNothing(StoreHarness& h) {
    h.signIn(q("alice"));
    const DocumentReference log(aliceLog("x"));
    ASSERT_TRUE(h.set(log, {{q("a"), 1}}));
    int calls = 0;
    // A context of its own, not the harness's, so it can be destroyed while the store and the
    // harness live on.
    auto context = std::make_unique<QObject>();
    Subscription sub = h.store().watchQuery(
        collection(aliceLogs), context.get(), [&calls](Result<QuerySnapshot>) { ++calls; });
    h.store().getDocument(log, context.get(), [&calls](Result<DocumentSnapshot>) { ++calls; });
    // The stream's first result and the single read are both still outstanding at this point, and
    // neither may reach its callback any more.
    context.reset();
    h.settle();
    // A later change would make a live query deliver again, so this covers the stream after its
    // first result as well. sub is still in scope here, so it is the context's end that must keep
    // it quiet.
    ASSERT_TRUE(h.update(log, {{q("audit_log_changes"), Value::arrayUnion({Value("added")})}}));
    h.settle();
    EXPECT_EQ(calls, 0);
}

// The read, the stream and the write share one flag. It must still be false after all three calls,
// which shows that none ran its callback before returning; callers can therefore finish their own
// setup first. The settle() at the end also lets callbacks run while the flag they refer to still
// exists.
void deliveriesAreNeverSynchronous(StoreHarness& h) {
    h.signIn(q("alice"));
    bool called = false;
    h.store().getDocument(
        ref("users/alice"), h.context(), [&called](Result<DocumentSnapshot>) { called = true; });
    Subscription sub = h.store().watchQuery(
        collection(aliceLogs), h.context(), [&called](Result<QuerySnapshot>) { called = true; });
    h.store().set(
        ref("users/alice"), {{q("a"), 1}}, h.context(), [&called](Status) { called = true; });
    EXPECT_FALSE(called);
    h.settle();
    EXPECT_TRUE(called);
}

void failingLiveQueryEndsWithOneError(StoreHarness& h) {
    seedLibrary(h);
    h.signIn(q("alice"));
    // The same kind of filtered and ordered query that the query rows expect to be refused, this
    // time as a stream.
    auto live = h.watch(collection("tracks")
                            .whereEqualTo(q("is_deleted"), false)
                            .whereArrayContains(q("read_allowed"), q("alice"))
                            .orderBy(q("track_name")));
    ASSERT_EQ(live->count(), 1u);
    EXPECT_EQ(codeOf(live->last()), q("failed-precondition"));
    // tFirst matches the filters and its track_name, the field ordered by, changes. A stream that
    // were still running would have reason to deliver again.
    ASSERT_TRUE(h.update(ref("tracks/tFirst"),
                         {{q("track_name"), "x"}, {q("updated_by"), userRef("alice")}}));
    h.settle();
    EXPECT_EQ(live->count(), 1u);
}

// What a marker's reader may see depends on the track above it, so a change of the track alone,
// with no marker touched, must reach the stream.
void markerStreamEndsWhenTheTrackIsNoLongerShared(StoreHarness& h) {
    seedLibrary(h);
    h.signIn(q("alice"));
    auto live =
        h.watch(collection("tracks/tBobShared/markers").whereEqualTo(q("is_deleted"), false));
    ASSERT_EQ(live->count(), 1u);
    ASSERT_TRUE(live->last());
    // Bob makes the change and stays signed in while the stream is checked again. He remains in
    // read_allowed, yet the stream must end with permission-denied, so it is judged by alice, who
    // opened it, and not by the current user.
    h.signIn(q("bob"));
    ASSERT_TRUE(h.update(ref("tracks/tBobShared"), {{q("read_allowed"), strings({"bob"})}}));
    h.settle();
    ASSERT_EQ(live->count(), 2u);
    EXPECT_EQ(codeOf(live->last()), q("permission-denied"));
}

// Needs no store, since the paths are refused when they are parsed. "users/./x/y" has an even
// number of segments, as a document path must, so the dot alone rules it out; "users" has one
// segment and names a collection.
void documentPathsWithBadSegmentsAreRefused(StoreHarness&) {
    for (const char* path : {"users//x", "users/./x/y", "users/..", "", "users"}) {
        EXPECT_FALSE(DocumentReference::tryParse(q(path))) << path;
    }
    // Three segments would be a proper count for a collection path, so the refusal comes from
    // "..". The constructor reports it by throwing, where tryParse() above returns a failure.
    EXPECT_THROW(CollectionReference(q("tracks/../markers")), InvalidPathError);
}

} // namespace

std::vector<StoreCase> documentStoreCases() {
    std::vector<StoreCase> cases;
    for (QueryRow& row : queryRows()) {
        // The row is captured by copy because the list from queryRows() is gone once this loop
        // ends, long before the case runs.
        cases.push_back({std::string("Query_") + row.name, [row](StoreHarness& h) {
                             seedLibrary(h);
                             h.signIn(q(row.uid));
                             // h.paths() gives the result's paths or the error text as a list, so
                             // successful and refused queries go through one comparison.
                             EXPECT_EQ(h.paths(row.query()), row.expected);
                         }});
    }
    for (StoreCase& rule : documentRuleCases()) {
        cases.push_back(std::move(rule));
    }
    // Names are written out beside their functions, so a new function has no effect until it gets
    // an entry here. The prefixes Write_, Read_ and Live_ let a test filter pick one group.
    const std::vector<std::pair<const char*, void (*)(StoreHarness&)>> behaviours{
        {"Write_SetReplacesTheWholeDocument", setReplacesTheWholeDocument},
        {"Write_SetTakesDottedKeysLiterally", setTakesDottedKeysLiterally},
        {"Write_UpdateChangesOnlyTheGivenKeysWithDottedPaths",
         updateChangesOnlyTheGivenKeysWithDottedPaths},
        {"Write_UpdateOfMissingDocumentFailsTheWholeBatch",
         updateOfMissingDocumentFailsTheWholeBatch},
        {"Write_DeniedWriteFailsTheWholeBatch", deniedWriteFailsTheWholeBatch},
        {"Write_LaterWritesOfABatchSeeEarlierOnes", laterWritesOfABatchSeeEarlierOnes},
        {"Write_ServerTimestampIsOneCommitTime", serverTimestampIsOneCommitTime},
        {"Write_ArrayUnionAppendsOnlyMissingElements", arrayUnionAppendsOnlyMissingElements},
        {"Write_WriteThatChangesNothingKeepsTheUpdateTime",
         writeThatChangesNothingKeepsTheUpdateTime},
        {"Write_InvalidWritesAreRefused", invalidWritesAreRefused},
        {"Read_ReturnsDataAndTimesOrNotFound", readsReturnDataAndTimes},
        {"Read_DocumentPathsWithBadSegmentsAreRefused", documentPathsWithBadSegmentsAreRefused},
        {"Live_QueryDeliversFirstResultThenEachChange", liveQueryDeliversFirstResultThenEachChange},
        {"Live_QueryIsQuietWhenItsResultStaysTheSame", liveQueryIsQuietWhenItsResultStaysTheSame},
        {"Live_QueryStartsWithAnEmptyList", liveQueryStartsWithAnEmptyList},
        {"Live_DocumentReportsMissingThenCreated", liveDocumentReportsMissingThenCreated},
        {"Live_CancelledStreamsDeliverNothingMore", cancelledStreamsDeliverNothingMore},
        {"Live_DestroyedContextGetsNothing", destroyedContextGetsNothing},
        {"Live_DeliveriesAreNeverSynchronous", deliveriesAreNeverSynchronous},
        {"Live_FailingQueryEndsWithOneError", failingLiveQueryEndsWithOneError},
        {"Live_MarkerStreamEndsWhenTheTrackIsNoLongerShared",
         markerStreamEndsWhenTheTrackIsNoLongerShared},
    };
    for (const auto& [name, run] : behaviours) {
        cases.push_back({name, run});
    }
    for (StoreCase& limit : documentLimitCases()) {
        cases.push_back(std::move(limit));
    }
    return cases;
}

// Joins the factory's name and the case's name, as in <factory>_Query_LimitMustBePositive.
// GoogleTest needs the result to be unique and made of letters, digits and underscores, so both
// parts must keep to that.
std::string DocumentStoreCases::name(const ::testing::TestParamInfo<ParamType>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

void DocumentStoreCases::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    const StoreFactory& factory = std::get<0>(GetParam());
    // The store asks the harness's provider who is signed in, which is how h.signIn() can switch
    // users in the middle of a case without a new store.
    m_store = factory.create(m_dir.path(), m_harness.uidProvider());
    // A failed assertion here ends SetUp(), so a null store is never attached, and GoogleTest then
    // skips the test body.
    ASSERT_NE(m_store, nullptr);
    m_harness.attach(m_store.get(), factory.quietMs);
}

// Destroys the store while its directory and the harness that supplies its user still exist,
// rather than leaving this to the order of the members. It also runs after a failed SetUp(), where
// resetting an empty pointer does nothing.
void DocumentStoreCases::TearDown() {
    m_store.reset();
}

// A failed ASSERT inside a case returns from that case's function only, so the cases need no
// cleanup of their own beyond what TearDown() does.
void DocumentStoreCases::runCase() {
    std::get<1>(GetParam()).run(m_harness);
}

} // namespace tc::testing
