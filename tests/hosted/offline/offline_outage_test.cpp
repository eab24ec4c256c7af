// The hosted store with its cache through an outage of the document
// database: a user signed in with a real token from the identity emulator,
// under deploy/firestore.rules, on an emulator of the test's own that is
// stopped and started again on the same port with its data kept. Writes made
// during the outage show at once, survive the app quitting and starting
// again, and reach the service exactly once, in order, when it is back.

#include "cached_emulator_store.h"
#include "support/emulator_docs.h"
#include "support/firestore_emulator_process.h"
#include "support/store/store_case_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

using namespace library;

const char* const kTrack = "tracks/t1";

Query markersOfTrack() {
    return collection("tracks/t1/markers").whereEqualTo(q("is_deleted"), false);
}

// A document's fields in a line ("name=…, order=…"), to compare views with
// the service's state.
QString fieldsOf(const DocumentSnapshot& doc) {
    QStringList fields;
    for (const char* field :
         {"set_name", "track_name", "order", "is_deleted", "note_as_markdown"}) {
        if (const Value* value = doc.data.find(q(field)))
            fields << q(field) + QLatin1Char('=') + value->debugString();
    }
    return doc.reference.path() + QLatin1Char('{') + fields.join(QLatin1Char(',')) +
           QLatin1Char('}');
}

QStringList linesOf(const Result<QuerySnapshot>& result) {
    if (!result)
        return {QStringLiteral("<%1>").arg(codeOf(result))};
    QStringList lines;
    for (const DocumentSnapshot& doc : result->documents)
        lines << fieldsOf(doc);
    return lines;
}

// One write of the table, as the app makes it (the maker named, the times
// stamped): made during the outage, then what the view and the service must
// show once it has arrived.
struct OutageWrite {
    const char* name;
    std::function<Status(StoreHarness&)> write;
    // The query whose view shows it, and a line that view (and the service)
    // must hold afterwards.
    std::function<Query()> view;
    QString expected;
};

std::vector<OutageWrite> outageWrites() {
    return {
        {"rename",
         [](StoreHarness& h) {
             return h.update(ref("sets/s1"),
                             {{q("set_name"), "Renamed"},
                              {q("updated_by"), ref("users/alice")},
                              {q("updated_at"), Value::serverTimestamp()}});
         },
         [] { return setsOf("alice"); },
         q("sets/s1{set_name=Renamed,is_deleted=false}")},
        {"new marker",
         [](StoreHarness& h) {
             return h.set(ref("tracks/t1/markers/mNew"),
                          {{q("owner_ref"), ref("users/alice")},
                           {q("created_by"), ref("users/alice")},
                           {q("updated_by"), ref("users/alice")},
                           {q("is_deleted"), false},
                           {q("note_as_markdown"), "new"},
                           {q("timeline_location_in_seconds"), 3}});
         },
         markersOfTrack,
         q("tracks/t1/markers/mNew{is_deleted=false,note_as_markdown=new}")},
        {"note edited twice",
         [](StoreHarness& h) {
             const auto note = [&](const char* text) {
                 return h.update(ref("tracks/t1/markers/m1"),
                                 {{q("note_as_markdown"), text},
                                  {q("updated_by"), ref("users/alice")},
                                  {q("updated_at"), Timestamp::now()}});
             };
             const Status first = note("first");
             if (!first)
                 return first;
             return note("second");
         },
         markersOfTrack,
         q("tracks/t1/markers/m1{is_deleted=false,note_as_markdown=second}")},
        {"reorder batch",
         [](StoreHarness& h) {
             WriteBatch batch;
             batch.update(ref("tracks/t1"), {{q("order"), 30.0}});
             batch.update(ref("tracks/t2"), {{q("order"), 20.0}});
             batch.update(ref("tracks/t3"), {{q("order"), 10.0}});
             return h.commit(std::move(batch));
         },
         [] { return tracksOf("playlists/p1", "alice"); },
         q("tracks/t1{track_name=t1,order=30.0,is_deleted=false}")},
        {"delete",
         [](StoreHarness& h) {
             return h.update(ref("tracks/t2"),
                             {{q("is_deleted"), true},
                              {q("deleted_by"), ref("users/alice")},
                              {q("deleted_at"), Value::serverTimestamp()}});
         },
         [] { return tracksOf("playlists/p1", "alice"); },
         QString()}, // t2 is gone from the list: checked below
    };
}

class OfflineOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_AUTH_EMULATOR(env);
        if (!FirestoreEmulatorProcess::available())
            GTEST_SKIP()
                << "The Firestore emulator is not installed (see scripts/hosted-emulators.sh).";
        ASSERT_TRUE(cacheDir.isValid());
        ASSERT_TRUE(emulator.start());
        env.firestoreHost = emulator.host();
        h.signIn(q("alice"));
        openApp();
    }

    // The app's store, as a start of the app makes it (the cache cold).
    void openApp() {
        store.reset();
        hosted::offline::CachedDocumentStore::Options options;
        options.retryInitialMs = 100;
        options.retryMaxMs = 500;
        store =
            std::make_unique<CachedEmulatorStore>(env, cacheDir.path(), h.uidProvider(), options);
        // Quick tries, so that the outage is noticed at once.
        store->remote().hosted().setRetryPolicy({50, 100, 100, 2, 2});
        h.attach(store.get(), 300);
    }

    void seed() {
        WriteBatch batch;
        batch.set(ref("sets/s1"), shared("alice", {"alice"}, {"alice"}, {{q("set_name"), "One"}}));
        batch.set(ref("playlists/p1"),
                  shared("alice",
                         {"alice"},
                         {"alice"},
                         {{q("set_ref"), ref("sets/s1")}, {q("playlist_name"), "List"}}));
        for (int i = 1; i <= 3; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            batch.set(DocumentReference(q("tracks/") + id),
                      shared("alice",
                             {"alice"},
                             {"alice"},
                             {{q("playlist_ref"), ref("playlists/p1")},
                              {q("order"), double(i)},
                              {q("track_name"), id}}));
        }
        batch.set(ref("tracks/t1/markers/m1"),
                  {{q("owner_ref"), ref("users/alice")},
                   {q("created_by"), ref("users/alice")},
                   {q("updated_by"), ref("users/alice")},
                   {q("is_deleted"), false},
                   {q("note_as_markdown"), "old"},
                   {q("timeline_location_in_seconds"), 1}});
        const Status seeded = h.commit(std::move(batch));
        ASSERT_TRUE(seeded) << seeded.error().toString().toStdString();
    }

    // What the service holds for the query, read past any cache.
    QStringList serviceState(const Query& query) {
        EmulatorStore plain(env, h.uidProvider());
        StoreHarness reader;
        reader.signIn(q("alice"));
        reader.attach(&plain, 0);
        return linesOf(reader.query(query));
    }

    EmulatorEnv env;
    FirestoreEmulatorProcess emulator;
    QTemporaryDir cacheDir;
    StoreHarness h;
    std::unique_ptr<CachedEmulatorStore> store;
};

TEST_F(OfflineOutageTest, WritesShowAtOnceSurviveARestartAndArriveOnceInOrder) {
    seed();
    const std::vector<OutageWrite> writes = outageWrites();
    std::vector<std::unique_ptr<LiveRecorder<QuerySnapshot>>> views;
    for (const OutageWrite& row : writes)
        views.push_back(h.watch(row.view()));
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& view : views) {
                if (view->deliveries.empty() || !view->last() || view->last()->documents.empty())
                    return false;
            }
            return true;
        },
        30000));

    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    const QString metadata =
        EmulatorDocs(env.firestoreHost, env.projectId).exportTo(exportDir.path());
    ASSERT_FALSE(metadata.isEmpty());
    emulator.stop();

    // Each write is kept (its caller goes on) and its view shows it at once,
    // marked as waiting for the service.
    for (size_t i = 0; i < writes.size(); ++i) {
        const OutageWrite& row = writes[i];
        const Status kept = row.write(h);
        EXPECT_TRUE(kept) << row.name << ": " << kept.error().toString().toStdString();
        h.settle();
        const QStringList shown = linesOf(views[i]->last());
        if (!row.expected.isEmpty()) {
            EXPECT_TRUE(shown.contains(row.expected))
                << row.name << ": " << shown.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(views[i]->last()->hasPendingWrites) << row.name;
        }
    }
    EXPECT_EQ(store->pendingWriteCount(), 6); // the note is two batches
    EXPECT_FALSE(store->isLive());

    // The app quits and starts again during the outage: the queue and the
    // copies are read back from the file, and the views show the writes
    // before the service can answer.
    views.clear();
    openApp();
    EXPECT_EQ(store->pendingWriteCount(), 6);
    for (const OutageWrite& row : writes) {
        auto view = h.watch(row.view());
        ASSERT_GE(view->count(), 1u) << row.name;
        const QStringList shown = linesOf(view->last());
        if (!row.expected.isEmpty()) {
            EXPECT_TRUE(shown.contains(row.expected))
                << row.name << ": " << shown.join(QLatin1Char(' ')).toStdString();
        }
        views.push_back(std::move(view));
    }
    EXPECT_FALSE(linesOf(views.back()->last()).join(QLatin1Char(' ')).contains(q("tracks/t2")))
        << "the deleted track stays gone";
    // One-time reads answer from the copy too; what it never held cannot be.
    const auto set = h.get(ref("sets/s1"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->data.value(q("set_name")), Value(q("Renamed")));
    EXPECT_TRUE(set->hasPendingWrites);
    EXPECT_EQ(codeOf(h.get(ref("sets/neverSeen"))), q("unavailable"));

    // The service is back: the queue empties, every write arrived, the note's
    // second text last, and every view shows the service's state.
    ASSERT_TRUE(emulator.start({QStringLiteral("--seed_from_export=%1").arg(metadata)}));
    ASSERT_TRUE(waitFor([&] { return store->pendingWriteCount() == 0; }, 90000))
        << store->pendingWriteCount() << " writes still wait";
    for (size_t i = 0; i < writes.size(); ++i) {
        const OutageWrite& row = writes[i];
        const QStringList service = serviceState(row.view());
        if (!row.expected.isEmpty()) {
            EXPECT_TRUE(service.contains(row.expected))
                << row.name << ": " << service.join(QLatin1Char(' ')).toStdString();
        }
        EXPECT_TRUE(waitFor([&] { return linesOf(views[i]->last()) == service; }, 30000))
            << row.name << ": the view shows "
            << linesOf(views[i]->last()).join(QLatin1Char(' ')).toStdString() << ", the service "
            << service.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(serviceState(tracksOf("playlists/p1", "alice")),
              (QStringList{q("tracks/t3{track_name=t3,order=10.0,is_deleted=false}"),
                           q("tracks/t1{track_name=t1,order=30.0,is_deleted=false}")}));
    EXPECT_EQ(serviceState(markersOfTrack()).size(), 2) << "the new marker arrived once";
    EXPECT_TRUE(waitFor([&] { return store->isLive(); }, 30000));
    // Reads go to the service again: a set written there alone is found.
    {
        EmulatorStore plain(env, h.uidProvider());
        StoreHarness writer;
        writer.signIn(q("alice"));
        writer.attach(&plain, 0);
        ASSERT_TRUE(writer.set(ref("sets/later"),
                               shared("alice", {"alice"}, {"alice"}, {{q("set_name"), "Later"}})));
    }
    EXPECT_TRUE(waitFor([&] { return bool(h.get(ref("sets/later"))); }, 10000));
}

} // namespace
} // namespace tc::testing
