// Live views of a document made on this machine a moment ago, before the
// service has it: the new track itself, and its markers. The rules judge
// them by the track, which the service would answer as missing (refused, as
// a hidden one), so the views show the copy at once and follow the service
// once the queue has brought the track there. On the shared emulators,
// under deploy/firestore.rules, with real tokens.

#include "cached_emulator_store.h"
#include "support/store/store_case_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

using namespace library;

// What a view shows, in a line per document ("<code>" for a failure).
template <typename T> QStringList shown(const LiveRecorder<T>& view, const char* field) {
    QStringList lines;
    for (const Result<T>& delivery : view.deliveries) {
        if (!delivery)
            return {QStringLiteral("<%1>").arg(codeOf(delivery))};
    }
    if (view.deliveries.empty())
        return lines;
    if constexpr (std::is_same_v<T, QuerySnapshot>) {
        for (const DocumentSnapshot& doc : view.last()->documents)
            lines << doc.data.value(q(field)).toString();
    } else {
        lines << view.last()->data.value(q(field)).toString();
    }
    return lines;
}

struct NewParentView {
    const char* name;
    // Watches the view; returns what it shows.
    std::function<std::function<QStringList()>(StoreHarness&)> watch;
    // Written with the track, through the cache; what the view then shows.
    std::function<void(WriteBatch&)> alsoWrite;
    QStringList echoed;
    // Written on the service alone once the queue is empty; what the view
    // then shows.
    std::function<Status(StoreHarness&)> elsewhere;
    QStringList followed;
};

class OfflineNewParent : public ::testing::TestWithParam<NewParentView> {
protected:
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_FIRESTORE_EMULATOR(env);
        TC_REQUIRE_AUTH_EMULATOR(env);
        ASSERT_TRUE(FirestoreAdmin(env).reset());
        ASSERT_TRUE(dir.isValid());
        h.signIn(q("alice"));
        store = std::make_unique<CachedEmulatorStore>(env, dir.path(), h.uidProvider());
        h.attach(store.get(), 300);
    }

    EmulatorEnv env;
    QTemporaryDir dir;
    StoreHarness h;
    std::unique_ptr<CachedEmulatorStore> store;
};

TEST_P(OfflineNewParent, ShowsTheCopyThenFollowsTheService) {
    WriteBatch seed;
    addPlaylist(seed, q("playlists/p1"));
    ASSERT_TRUE(h.commit(std::move(seed)));

    // The track (and what the row adds) goes to the queue, and the view
    // opens at once, as a new take's row does.
    WriteBatch batch;
    batch.set(ref("tracks/t1"),
              shared("alice",
                     {"alice"},
                     {"alice"},
                     {{q("playlist_ref"), ref("playlists/p1")},
                      {q("order"), 1.0},
                      {q("track_name"), "Take 1"}}));
    GetParam().alsoWrite(batch);
    std::optional<Status> answer;
    store->commit(std::move(batch), h.context(), [&](Status s) { answer = s; });
    const auto view = GetParam().watch(h);
    EXPECT_EQ(view().join(QLatin1Char(' ')).toStdString(),
              GetParam().echoed.join(QLatin1Char(' ')).toStdString())
        << "shown from the copy";

    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 20000));
    ASSERT_TRUE(*answer) << answer->error().toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return store->pendingWriteCount() == 0; }, 20000));
    {
        EmulatorStore plain(env, h.uidProvider());
        StoreHarness other;
        other.signIn(q("alice"));
        other.attach(&plain, 0);
        const Status written = GetParam().elsewhere(other);
        ASSERT_TRUE(written) << written.error().toString().toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return view() == GetParam().followed; }, 20000))
        << view().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Views,
    OfflineNewParent,
    ::testing::Values(
        NewParentView{
            "TheTracksMarkers",
            [](StoreHarness& h) {
                auto view = std::shared_ptr(
                    h.watch(collection("tracks/t1/markers").whereEqualTo(q("is_deleted"), false)));
                return std::function<QStringList()>(
                    [view] { return shown(*view, "note_as_markdown"); });
            },
            [](WriteBatch& b) {
                b.set(ref("tracks/t1/markers/m1"),
                      marker("alice", {{q("note_as_markdown"), "here"}}));
            },
            {q("here")},
            [](StoreHarness& other) {
                return other.set(ref("tracks/t1/markers/m2"),
                                 marker("alice", {{q("note_as_markdown"), "there"}}));
            },
            {q("here"), q("there")}},
        NewParentView{"TheTrack",
                      [](StoreHarness& h) {
                          auto view = std::shared_ptr(h.watch(ref("tracks/t1")));
                          return std::function<QStringList()>(
                              [view] { return shown(*view, "track_name"); });
                      },
                      [](WriteBatch&) {},
                      {q("Take 1")},
                      [](StoreHarness& other) {
                          return other.update(ref("tracks/t1"),
                                              {{q("track_name"), "Take 2"},
                                               {q("updated_by"), userRef("alice")},
                                               {q("updated_at"), Value::serverTimestamp()}});
                      },
                      {q("Take 2")}}),
    [](const ::testing::TestParamInfo<NewParentView>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tc::testing
