// Writes that the service refuses after they were shown: the cache takes
// them back in every view and the snack bar says what was not saved and why.
// On the shared emulators, under deploy/firestore.rules, with real tokens.

#include "cached_emulator_store.h"
#include "support/recording_message_sink.h"
#include "support/store/store_case_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

using namespace library;

QStringList names(const Result<QuerySnapshot>& result) {
    QStringList out;
    if (!result)
        return {QStringLiteral("<%1>").arg(codeOf(result))};
    for (const DocumentSnapshot& doc : result->documents)
        out << doc.data.value(q("track_name")).toString();
    return out;
}

class OfflineRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_FIRESTORE_EMULATOR(env);
        TC_REQUIRE_AUTH_EMULATOR(env);
        ASSERT_TRUE(FirestoreAdmin(env).reset());
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<CachedEmulatorStore>(env, dir.path(), h.uidProvider());
        store->cached().setMessageSink(&messages);
        h.attach(store.get(), 300);
    }

    EmulatorEnv env;
    QTemporaryDir dir;
    StoreHarness h;
    RecordingMessageSink messages;
    std::unique_ptr<CachedEmulatorStore> store;
};

// Each row: what bob's write does to alice's shared track after alice has
// taken bob out of its write list (he still reads it), written as the app
// writes it (bob named as its maker, the server's time), so that only the
// lost access refuses it.
struct RefusedWrite {
    const char* name;
    std::function<void(WriteBatch&)> write;
};

class OfflineRefusal : public OfflineRefusalTest,
                       public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(OfflineRefusal, IsTakenBackInEveryViewWithAMessage) {
    h.signIn(q("alice"));
    WriteBatch seed;
    addPlaylist(seed, q("playlists/p1"), q("alice"), {q("alice"), q("bob")});
    seed.set(ref("tracks/t1"),
             shared("alice",
                    {"alice", "bob"},
                    {"alice", "bob"},
                    {{q("playlist_ref"), ref("playlists/p1")},
                     {q("order"), 1.0},
                     {q("track_name"), "Take 1"}}));
    ASSERT_TRUE(h.commit(std::move(seed)));

    h.signIn(q("bob"));
    auto list = h.watch(tracksOf("playlists/p1", "bob"));
    auto track = h.watch(ref("tracks/t1"));
    ASSERT_TRUE(waitFor([&] { return names(list->last()) == QStringList{q("Take 1")}; }, 20000));

    // Alice takes bob's write access away, through the service alone.
    {
        EmulatorStore owner(env, [] { return std::optional<QString>(q("alice")); });
        StoreHarness ownerHarness;
        ownerHarness.signIn(q("alice"));
        ownerHarness.attach(&owner, 0);
        ASSERT_TRUE(
            ownerHarness.update(ref("tracks/t1"), {{q("write_allowed"), strings({"alice"})}}));
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return track->last() &&
                   track->last()->data.value(q("write_allowed")) == Value(strings({"alice"}));
        },
        20000));

    WriteBatch batch;
    GetParam().write(batch);
    Status answer = Error{ErrorCode::Unknown, QString()};
    bool answered = false;
    store->commit(std::move(batch), h.context(), [&](Status s) {
        answer = s;
        answered = true;
    });
    // Shown at once, before the service answers.
    ASSERT_TRUE(waitFor(
        [&] { return names(list->last()) != QStringList{q("Take 1")} && !answered; }, 2000));
    ASSERT_TRUE(track->last());
    EXPECT_TRUE(track->last()->hasPendingWrites);

    ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
    EXPECT_EQ(codeOf(answer), q("permission-denied"));
    h.settle();
    EXPECT_EQ(names(list->last()), QStringList{q("Take 1")}) << "taken back in the list";
    ASSERT_TRUE(track->last());
    EXPECT_EQ(track->last()->data.value(q("track_name")), Value(q("Take 1")))
        << "and in the document's view";
    EXPECT_FALSE(list->last()->hasPendingWrites);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().front().startsWith(q("Not saved: track \"Take 1\"")))
        << messages.texts().front().toStdString();
    EXPECT_EQ(store->pendingWriteCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Writes,
    OfflineRefusal,
    ::testing::Values(RefusedWrite{"Rename",
                                   [](WriteBatch& b) {
                                       b.update(ref("tracks/t1"),
                                                {{q("track_name"), "Bob's name"},
                                                 {q("updated_by"), ref("users/bob")},
                                                 {q("updated_at"), Value::serverTimestamp()}});
                                   }},
                      RefusedWrite{"SoftDelete",
                                   [](WriteBatch& b) {
                                       b.update(ref("tracks/t1"),
                                                {{q("is_deleted"), true},
                                                 {q("deleted_by"), ref("users/bob")},
                                                 {q("deleted_at"), Value::serverTimestamp()}});
                                   }}),
    [](const ::testing::TestParamInfo<RefusedWrite>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tc::testing
