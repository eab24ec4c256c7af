// The hosted store's live queries through a restart of the document database:
// a user signed in with a real token from the identity emulator, under
// deploy/firestore.rules, with three live queries open through the store. The
// emulator is the test's own, stopped and started again on the same port with
// the same rules and its data kept (exported, then seeded from the export).

#include "emulator_store.h"
#include "support/emulator_docs.h"
#include "support/firestore_emulator_process.h"
#include "support/store/store_case_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace tc::testing {
namespace {

using namespace library;

constexpr int kQuietMs = 1500;

// One delivery as the listener saw it: each document's path and name, in
// the delivered order; a failure as its code.
QStringList summary(const Result<QuerySnapshot>& delivery) {
    if (!delivery)
        return {QStringLiteral("<%1>").arg(codeOf(delivery))};
    QStringList out;
    for (const DocumentSnapshot& doc : delivery->documents) {
        QString name;
        for (const char* field : {"set_name", "playlist_name", "track_name"}) {
            if (doc.data.contains(q(field)))
                name = doc.data.value(q(field)).toString();
        }
        out << doc.reference.path() + QLatin1Char('=') + name;
    }
    return out;
}

std::vector<QStringList> summaries(const LiveRecorder<QuerySnapshot>& live) {
    std::vector<QStringList> out;
    for (const auto& delivery : live.deliveries)
        out.push_back(summary(delivery));
    return out;
}

std::string describe(const std::vector<QStringList>& deliveries) {
    QStringList out;
    for (const QStringList& delivery : deliveries)
        out << QLatin1Char('[') + delivery.join(QStringLiteral(", ")) + QLatin1Char(']');
    return out.join(QLatin1Char(' ')).toStdString();
}

class StoreRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_AUTH_EMULATOR(env);
        if (!FirestoreEmulatorProcess::available())
            GTEST_SKIP()
                << "The Firestore emulator is not installed (see scripts/hosted-emulators.sh).";
        ASSERT_TRUE(emulator.start());
        env.firestoreHost = emulator.host();
        store = std::make_unique<EmulatorStore>(env, h.uidProvider());
        // A write during the outage gives up after two quick tries.
        store->hosted().setRetryPolicy({50, 100, 100, 2, 2});
        h.attach(store.get(), 300);
        h.signIn(q("alice"));
    }

    // Writes the same three changes: the set's and the playlist's names, and
    // a new track at the end of the playlist.
    Status change(const char* suffix, const char* track, double order) {
        WriteBatch batch;
        batch.update(ref("sets/s1"), {{q("set_name"), q("One ") + q(suffix)}});
        batch.update(ref("playlists/p1"), {{q("playlist_name"), q("List ") + q(suffix)}});
        batch.set(DocumentReference(q("tracks/") + q(track)),
                  shared("alice",
                         {"alice"},
                         {"alice"},
                         {{q("playlist_ref"), ref("playlists/p1")},
                          {q("order"), order},
                          {q("track_name"), q(track)}}));
        return h.commit(std::move(batch));
    }

    EmulatorEnv env;
    FirestoreEmulatorProcess emulator;
    StoreHarness h;
    std::unique_ptr<EmulatorStore> store;
};

TEST_F(StoreRestartTest, LiveQueriesResumeWithEveryChangeOnceAndWritesDuringTheOutageFail) {
    WriteBatch seed;
    seed.set(ref("sets/s1"), shared("alice", {"alice"}, {"alice"}, {{q("set_name"), "One"}}));
    seed.set(ref("playlists/p1"),
             shared("alice",
                    {"alice"},
                    {"alice"},
                    {{q("set_ref"), ref("sets/s1")}, {q("playlist_name"), "List"}}));
    seed.set(ref("tracks/t1"),
             shared("alice",
                    {"alice"},
                    {"alice"},
                    {{q("playlist_ref"), ref("playlists/p1")},
                     {q("order"), 1.0},
                     {q("track_name"), "t1"}}));
    const Status seeded = h.commit(std::move(seed));
    ASSERT_TRUE(seeded) << seeded.error().toString().toStdString();

    const std::array<Query, 3> queries{
        setsOf("alice"),
        collection("playlists")
            .whereEqualTo(q("set_ref"), ref("sets/s1"))
            .whereEqualTo(q("is_deleted"), false)
            .whereArrayContains(q("read_allowed"), q("alice")),
        tracksOf("playlists/p1", "alice"),
    };
    std::array<std::unique_ptr<LiveRecorder<QuerySnapshot>>, 3> live;
    for (std::size_t i = 0; i < 3; ++i)
        live[i] = h.watch(queries[i]);
    const auto lastIs = [&](const std::array<QStringList, 3>& expected) {
        return waitFor(
            [&] {
                for (std::size_t i = 0; i < 3; ++i) {
                    if (live[i]->deliveries.empty() || summary(live[i]->last()) != expected[i])
                        return false;
                }
                return true;
            },
            60000);
    };
    const std::array<QStringList, 3> initial{QStringList{q("sets/s1=One")},
                                             QStringList{q("playlists/p1=List")},
                                             QStringList{q("tracks/t1=t1")}};
    ASSERT_TRUE(lastIs(initial));

    // A change before the outage.
    ASSERT_TRUE(change("before", "t2", 2.0));
    const std::array<QStringList, 3> before{QStringList{q("sets/s1=One before")},
                                            QStringList{q("playlists/p1=List before")},
                                            QStringList{q("tracks/t1=t1"), q("tracks/t2=t2")}};
    ASSERT_TRUE(lastIs(before));

    // The outage; the data is kept (the emulator's --export-on-exit does not
    // run on SIGTERM, so it is exported first). The seeded documents carry
    // new update times: the stream delivers them again, the store must not.
    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    const QString metadata =
        EmulatorDocs(env.firestoreHost, env.projectId).exportTo(exportDir.path());
    ASSERT_FALSE(metadata.isEmpty());
    emulator.stop();

    // A write during the outage fails, saying so: nothing is queued to turn
    // up later (it would show in the set's live query).
    EXPECT_EQ(codeOf(h.update(ref("sets/s1"), {{q("set_name"), "During"}})), q("unavailable"));

    ASSERT_TRUE(emulator.start({QStringLiteral("--seed_from_export=%1").arg(metadata)}));
    ASSERT_TRUE(change("after", "t3", 3.0));
    const std::array<QStringList, 3> after{
        QStringList{q("sets/s1=One after")},
        QStringList{q("playlists/p1=List after")},
        QStringList{q("tracks/t1=t1"), q("tracks/t2=t2"), q("tracks/t3=t3")}};
    ASSERT_TRUE(lastIs(after)) << describe(summaries(*live[0])) << " | "
                               << describe(summaries(*live[1])) << " | "
                               << describe(summaries(*live[2]));
    h.settle();
    waitFor([] { return false; }, kQuietMs);

    // Each listener saw each state once, in order: nothing lost, nothing
    // repeated, nothing from the outage.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(describe(summaries(*live[i])), describe({initial[i], before[i], after[i]}))
            << "live query " << i;
    }
}

} // namespace
} // namespace tc::testing
