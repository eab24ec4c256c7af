// The hosted document store's live queries on the document database and
// identity emulators (a local stack of its own, started here with
// scripts/hosted-emulators.sh), as a user signed in on the identity emulator
// under deploy/firestore.rules, against raw REST requests with the same token
// measured in the same run:
//   1. the first live result of a 200-track playlist query through
//      HostedDocumentStore::watchQuery (the listen stream, decoding, sorting
//      and comparing), against a raw REST runQuery of the same query (goal
//      <= 1.2x);
//   2. with 50 live queries of the store open, the time from sending a
//      commit to the store's listener, against the raw commit's own round
//      trip (goal <= 2x);
//   3. the same with the store's cache on this machine (local echo): the time
//      from a commit through the cache to its listener, against the full
//      round trip of 2. and against the embedded store's figure for the same
//      documents (goal: median <= 1 ms);
//   4. the first rows of the 200-track playlist at a start of the app, from
//      the cache (opening its file cold and answering the live query),
//      against the embedded store's first result for the same library
//      (opening its file too; goal <= 1.5x);
//   5. the cache's file against the embedded store's for the same documents
//      (goal <= 1.2x);
//   6. peak memory.
// Both sides of each ratio are measured alternately, and medians compared.
// Without the identity emulator it runs with the owner token (rules
// bypassed) and says so; without the database emulator it says so in one
// line and exits.

#include "core/store/embedded_document_store.h"
#include "hosted/offline/cached_document_store.h"
#include "hosted/offline/local_cache.h"
#include "hosted/store/hosted_document_store.h"
#include "hosted/store/listen_stream.h"
#include "hosted/store/listen_targets.h"
#include "hosted/store/rest_query.h"
#include "hosted/store/value_codec.h"
#include "support/emulator_docs.h"
#include "support/emulator_env.h"
#include "support/emulator_users.h"
#include "support/local_stack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace tc {
namespace {

using testing::EmulatorDocs;

const QString kUser = QStringLiteral("bench_user");
constexpr int kBigPlaylist = 200;
constexpr int kLiveQueries = 50;
constexpr int kSmallPlaylist = 4;

// A token source that always answers the emulator's owner token.
class OwnerTokens : public hosted::TokenSource {
public:
    void token(bool, QObject* context, Callback done) override {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] { done(QStringLiteral("owner")); },
            Qt::QueuedConnection);
    }
};

struct Env {
    QString database;
    bool userToken = false;
    std::unique_ptr<hosted::TokenSource> tokens;
    // The raw REST requests, with the store's token.
    std::optional<EmulatorDocs> raw;
    QNetworkAccessManager network;
    std::unique_ptr<hosted::ListenStream> stream;
    std::unique_ptr<hosted::ListenStreamTargets> targets;
    std::unique_ptr<hosted::HostedDocumentStore> store;
};
Env* g_env = nullptr;

struct Figures {
    double liveMs = 0;
    double runQueryMs = 0;
    double latencyMs = 0;
    double commitMs = 0;
    double latencyP90Ms = 0;
    double echoMs = 0;
    double echoP90Ms = 0;
    double embeddedEchoMs = 0;
    double cacheStartMs = 0;
    double embeddedStartMs = 0;
    qint64 cacheBytes = 0;
    qint64 embeddedBytes = 0;
};
Figures g_figures;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}
double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QString playlistPath(const QString& playlist) {
    return QStringLiteral("playlists/") + playlist;
}

// A playlist's tracks as the app asks for them: the rules allow the query
// only with the user in read_allowed.
Query playlistQuery(const QString& playlist) {
    return Query(CollectionReference(QStringLiteral("tracks")))
        .whereEqualTo(QStringLiteral("playlist_ref"), DocumentReference(playlistPath(playlist)))
        .whereEqualTo(QStringLiteral("is_deleted"), false)
        .whereArrayContains(QStringLiteral("read_allowed"), kUser)
        .orderBy(QStringLiteral("order"));
}

QJsonObject restQuery(const Query& query) {
    return hosted::rest::toRestQuery(query, g_env->database).value().structuredQuery;
}

ValueMap trackData(const QString& playlist, int position, const QString& title = {}) {
    return ValueMap{
        {QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/") + kUser)},
        {QStringLiteral("read_allowed"), ValueList{Value(kUser)}},
        {QStringLiteral("write_allowed"), ValueList{Value(kUser)}},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("playlist_ref"), DocumentReference(playlistPath(playlist))},
        {QStringLiteral("order"), static_cast<double>(position)},
        {QStringLiteral("track_name"),
         title.isEmpty() ? QStringLiteral("Track %1 of %2").arg(position).arg(playlist) : title},
        {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(position % 37)},
        {QStringLiteral("duration_ms"), 180000 + position * 1000},
        {QStringLiteral("bpm"), 120.5},
        {QStringLiteral("tags"),
         ValueList{Value(QStringLiteral("house")), Value(QStringLiteral("vinyl"))}},
    };
}

QJsonObject track(const QString& playlist, int position, const QString& title = {}) {
    return hosted::rest::encodeFields(trackData(playlist, position, title), g_env->database)
        .value();
}

QString trackPath(const QString& playlist, int position) {
    return QStringLiteral("tracks/%1_%2").arg(playlist).arg(position);
}

bool seed(EmulatorDocs& admin) {
    std::vector<std::pair<QString, QJsonObject>> writes;
    for (int i = 0; i < kBigPlaylist; ++i)
        writes.push_back({trackPath(QStringLiteral("big"), i), track(QStringLiteral("big"), i)});
    for (int q = 0; q < kLiveQueries; ++q) {
        const QString playlist = QStringLiteral("p%1").arg(q);
        for (int i = 0; i < kSmallPlaylist; ++i)
            writes.push_back({trackPath(playlist, i), track(playlist, i)});
    }
    return admin.commit(writes);
}

// 1. A fresh live query of the store for the 200-track playlist, on an open
// stream, until its first result; against a raw runQuery of the same query.
void BM_FirstLiveResult_200Tracks(benchmark::State& state) {
    Env& env = *g_env;
    QObject context;
    std::vector<double> liveMs;
    std::vector<double> restMs;
    const Query query = playlistQuery(QStringLiteral("big"));
    const QJsonObject structured = restQuery(query);
    for (auto _ : state) {
        QElapsedTimer rest;
        rest.start();
        const auto docs = env.raw->runQuery(structured);
        restMs.push_back(static_cast<double>(rest.nsecsElapsed()) / 1e6);
        if (!docs || docs->size() != kBigPlaylist) {
            state.SkipWithError("runQuery failed");
            return;
        }

        std::size_t delivered = 0;
        QElapsedTimer live;
        live.start();
        Subscription sub = env.store->watchQuery(query, &context, [&](Result<QuerySnapshot> r) {
            if (r)
                delivered = r->documents.size();
        });
        if (!waitUntil([&] { return delivered == kBigPlaylist; })) {
            state.SkipWithError("no live result");
            return;
        }
        const double ms = static_cast<double>(live.nsecsElapsed()) / 1e6;
        liveMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
        sub.cancel();
    }
    g_figures.liveMs = median(liveMs);
    g_figures.runQueryMs = median(restMs);
    state.counters["runQuery_ms"] = g_figures.runQueryMs;
    state.counters["ratio"] = g_figures.liveMs / g_figures.runQueryMs;
}

// 2. With 50 live queries of the store open, a raw commit that changes one
// query's playlist: the time from sending the commit to that query's
// listener, against the commit's own round trip.
void BM_CommitToListener_50LiveQueries(benchmark::State& state) {
    Env& env = *g_env;
    QObject context;
    std::vector<int> deliveries(kLiveQueries, 0);
    std::vector<qint64> deliveredAt(kLiveQueries, 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<Subscription> subscriptions;
    for (int q = 0; q < kLiveQueries; ++q) {
        subscriptions.push_back(env.store->watchQuery(
            playlistQuery(QStringLiteral("p%1").arg(q)), &context, [&, q](Result<QuerySnapshot> r) {
                if (!r || r->documents.size() != kSmallPlaylist)
                    return;
                ++deliveries[static_cast<std::size_t>(q)];
                deliveredAt[static_cast<std::size_t>(q)] = clock.nsecsElapsed();
            }));
    }
    if (!waitUntil([&] {
            return std::all_of(deliveries.begin(), deliveries.end(), [](int n) { return n > 0; });
        })) {
        state.SkipWithError("the live queries did not start");
        return;
    }
    std::vector<double> latencyMs;
    std::vector<double> commitMs;
    int round = 0;
    for (auto _ : state) {
        const int q = round % kLiveQueries;
        const int before = deliveries[static_cast<std::size_t>(q)];
        const QString playlist = QStringLiteral("p%1").arg(q);
        const QJsonObject changed = track(playlist, 0, QStringLiteral("Edited %1").arg(round++));
        const qint64 sent = clock.nsecsElapsed();
        if (!env.raw->set(trackPath(playlist, 0), changed)) {
            state.SkipWithError("commit failed");
            return;
        }
        commitMs.push_back(static_cast<double>(clock.nsecsElapsed() - sent) / 1e6);
        if (!waitUntil([&] { return deliveries[static_cast<std::size_t>(q)] > before; })) {
            state.SkipWithError("no delivery");
            return;
        }
        const double ms =
            static_cast<double>(deliveredAt[static_cast<std::size_t>(q)] - sent) / 1e6;
        latencyMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_figures.latencyMs = median(latencyMs);
    g_figures.latencyP90Ms = percentile(latencyMs, 0.9);
    g_figures.commitMs = median(commitMs);
    state.counters["commit_ms"] = g_figures.commitMs;
    state.counters["ratio"] = g_figures.latencyMs / g_figures.commitMs;
}

// The library of the run (the 200-track playlist and the 50 small ones) as
// writes, for the embedded store.
WriteBatch libraryBatch() {
    WriteBatch batch;
    for (int i = 0; i < kBigPlaylist; ++i)
        batch.set(DocumentReference(trackPath(QStringLiteral("big"), i)),
                  trackData(QStringLiteral("big"), i));
    for (int q = 0; q < kLiveQueries; ++q) {
        const QString playlist = QStringLiteral("p%1").arg(q);
        for (int i = 0; i < kSmallPlaylist; ++i)
            batch.set(DocumentReference(trackPath(playlist, i)), trackData(playlist, i));
    }
    return batch;
}

// A database file's size once its journal is copied back into it (neither
// store is open then).
qint64 fileBytes(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK)
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    qint64 bytes = 0;
    for (const char* suffix : {"", "-wal"})
        bytes += QFileInfo(path + QString::fromLatin1(suffix)).size();
    return bytes;
}

std::unique_ptr<EmbeddedDocumentStore> openEmbedded(const QString& path) {
    auto store = EmbeddedDocumentStore::open(path, [] { return std::optional<QString>(kUser); });
    return store ? std::move(store).value() : nullptr;
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}
QString embeddedPath() {
    return QDir(scratch().path()).filePath(QStringLiteral("embedded.db"));
}
QString cacheFolder() {
    return QDir(scratch().path()).filePath(QStringLiteral("cache"));
}

std::unique_ptr<hosted::offline::CachedDocumentStore> openCache() {
    auto cache = std::make_unique<hosted::offline::CachedDocumentStore>(
        *g_env->store, cacheFolder(), g_env->database);
    cache->setSignedInUser(kUser);
    return cache;
}

// The time from a commit to the listener of one of 50 open live queries of
// `store`, which changes the query's first track; the median and 90th
// percentile in ms, or none.
std::optional<std::pair<double, double>> commitToListener(DocumentStore& store, int rounds) {
    QObject context;
    std::vector<int> deliveries(kLiveQueries, 0);
    std::vector<qint64> deliveredAt(kLiveQueries, 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<Subscription> subscriptions;
    for (int q = 0; q < kLiveQueries; ++q) {
        subscriptions.push_back(store.watchQuery(
            playlistQuery(QStringLiteral("p%1").arg(q)), &context, [&, q](Result<QuerySnapshot> r) {
                if (!r || r->documents.size() != kSmallPlaylist)
                    return;
                ++deliveries[static_cast<std::size_t>(q)];
                deliveredAt[static_cast<std::size_t>(q)] = clock.nsecsElapsed();
            }));
    }
    if (!waitUntil([&] {
            return std::all_of(deliveries.begin(), deliveries.end(), [](int n) { return n > 0; });
        })) {
        std::printf(
            "the live queries did not start: %d of %d\n",
            int(std::count_if(deliveries.begin(), deliveries.end(), [](int n) { return n > 0; })),
            kLiveQueries);
        return std::nullopt;
    }
    std::vector<double> latencyMs;
    static int edits = 0; // every edit a new name, so that each changes the track
    for (int round = 0; round < rounds; ++round) {
        const int q = round % kLiveQueries;
        const int before = deliveries[static_cast<std::size_t>(q)];
        const QString playlist = QStringLiteral("p%1").arg(q);
        const qint64 sent = clock.nsecsElapsed();
        store.update(DocumentReference(trackPath(playlist, 0)),
                     {{QStringLiteral("track_name"), QStringLiteral("Echo %1").arg(++edits)}},
                     &context,
                     [](Status s) {
                         if (!s)
                             std::printf("commit failed: %s\n", qPrintable(s.error().toString()));
                     });
        if (!waitUntil([&] { return deliveries[static_cast<std::size_t>(q)] > before; }))
            return std::nullopt;
        latencyMs.push_back(static_cast<double>(deliveredAt[static_cast<std::size_t>(q)] - sent) /
                            1e6);
    }
    return std::make_pair(median(latencyMs), percentile(latencyMs, 0.9));
}

// 3. Commit to listener through the cache (local echo), against the
// embedded store's figure for the same documents in this run (and 2.'s full
// round trip).
void BM_CachedCommitToListener_50LiveQueries(benchmark::State& state) {
    auto embedded = openEmbedded(embeddedPath());
    auto cache = openCache();
    if (!embedded || cache->cacheFile().isEmpty()) {
        state.SkipWithError("a store did not open");
        return;
    }
    std::vector<double> echo;
    std::vector<double> echoP90;
    std::vector<double> local;
    for (auto _ : state) {
        const auto cached = commitToListener(*cache, 20);
        if (!cached) {
            std::printf("no delivery from the cache\n");
            state.SkipWithError("no delivery");
            return;
        }
        const auto plain = commitToListener(*embedded, 20);
        if (!cached || !plain) {
            std::printf("no delivery from %s\n", !cached ? "the cache" : "the embedded store");
            state.SkipWithError("no delivery");
            return;
        }
        echo.push_back(cached->first);
        echoP90.push_back(cached->second);
        local.push_back(plain->first);
        state.SetIterationTime(cached->first / 1000);
    }
    // The queue goes to the service behind the measurements: let it empty.
    waitUntil([&] { return cache->pendingWriteCount() == 0; }, 120000);
    g_figures.echoMs = median(echo);
    g_figures.echoP90Ms = median(echoP90);
    g_figures.embeddedEchoMs = median(local);
    state.counters["embedded_ms"] = g_figures.embeddedEchoMs;
}

// 4. A start of the app: the cache's file opened cold and the playlist's
// live query answered from it, against the embedded store's file opened and
// its first result, alternately.
void BM_StartFromCache_FirstRows(benchmark::State& state) {
    {
        // The cache has the playlist from an earlier run.
        auto cache = openCache();
        QObject context;
        std::size_t rows = 0;
        Subscription sub = cache->watchQuery(
            playlistQuery(QStringLiteral("big")), &context, [&](Result<QuerySnapshot> r) {
                if (r)
                    rows = r->documents.size();
            });
        if (!waitUntil([&] { return rows == kBigPlaylist; })) {
            state.SkipWithError("the cache did not fill");
            return;
        }
        waitUntil([] { return false; }, 500);
    }
    std::vector<double> cachedMs;
    std::vector<double> embeddedMs;
    const Query query = playlistQuery(QStringLiteral("big"));
    for (auto _ : state) {
        QObject context;
        std::size_t rows = 0;
        QElapsedTimer timer;
        timer.start();
        auto cache = openCache();
        Subscription sub = cache->watchQuery(query, &context, [&](Result<QuerySnapshot> r) {
            if (r)
                rows = r->documents.size();
        });
        if (!waitUntil([&] { return rows == kBigPlaylist; })) {
            state.SkipWithError("no rows from the cache");
            return;
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        cachedMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
        sub.cancel();
        cache.reset();

        rows = 0;
        timer.restart();
        auto embedded = openEmbedded(embeddedPath());
        Subscription first = embedded->watchQuery(query, &context, [&](Result<QuerySnapshot> r) {
            if (r)
                rows = r->documents.size();
        });
        if (!waitUntil([&] { return rows == kBigPlaylist; })) {
            state.SkipWithError("no rows from the embedded store");
            return;
        }
        embeddedMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    g_figures.cacheStartMs = median(cachedMs);
    g_figures.embeddedStartMs = median(embeddedMs);
    state.counters["embedded_ms"] = g_figures.embeddedStartMs;
    state.counters["ratio"] = g_figures.cacheStartMs / g_figures.embeddedStartMs;
    // 5. Both files now hold the same documents.
    g_figures.cacheBytes = fileBytes(hosted::offline::cacheFileFor(cacheFolder(), kUser));
    g_figures.embeddedBytes = fileBytes(embeddedPath());
}

} // namespace
} // namespace tc

BENCHMARK(tc::BM_FirstLiveResult_200Tracks)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(tc::BM_CommitToListener_50LiveQueries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(tc::BM_CachedCommitToListener_50LiveQueries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(tc::BM_StartFromCache_FirstRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    using namespace tc;
    testing::LocalStack emulators;
    if (!emulators.start()) {
        std::printf("The Firestore emulator did not start (see scripts/hosted-emulators.sh); "
                    "skipped.\n");
        return 0;
    }
    const testing::EmulatorEnv& emulatorEnv = emulators.env;
    Env env;
    g_env = &env;
    env.database = QStringLiteral("projects/%1/databases/(default)").arg(emulatorEnv.projectId);
    QString token = QStringLiteral("owner");
    if (!emulatorEnv.authHost.isEmpty()) {
        auto users = std::make_unique<testing::EmulatorUserTokens>(
            emulatorEnv, [] { return std::optional<QString>(kUser); });
        const Result<QString> userToken = users->tokenOf(kUser);
        if (userToken) {
            token = userToken.value();
            env.tokens = std::move(users);
            env.userToken = true;
        }
    }
    if (!env.userToken)
        env.tokens = std::make_unique<OwnerTokens>();

    EmulatorDocs admin(emulatorEnv.firestoreHost, emulatorEnv.projectId);
    if (!seed(admin)) {
        std::printf("Seeding the emulator failed.\n");
        return 1;
    }
    env.raw.emplace(emulatorEnv.firestoreHost, emulatorEnv.projectId);
    env.raw->setToken(token);

    hosted::HostedConfig config;
    config.backend = hosted::BackendKind::Hosted;
    config.projectId = emulatorEnv.projectId;
    config.firestoreEmulatorHost = emulatorEnv.firestoreHost;
    env.stream = std::make_unique<hosted::ListenStream>(config, *env.tokens);
    env.targets = std::make_unique<hosted::ListenStreamTargets>(*env.stream);
    env.store = std::make_unique<hosted::HostedDocumentStore>(
        config, *env.tokens, env.network, env.targets.get());
    // Keep the stream connected, so that each measurement is of a query.
    QObject keeper;
    bool connected = false;
    Subscription keepalive =
        env.store->watchDocument(DocumentReference(QStringLiteral("users/") + kUser),
                                 &keeper,
                                 [&](auto) { connected = true; });
    waitUntil([&] { return connected; });
    // The embedded store's file with the same library, for 3. to 5.
    {
        auto embedded = openEmbedded(embeddedPath());
        QObject context;
        bool written = false;
        if (embedded)
            embedded->commit(libraryBatch(), &context, [&](Status s) { written = s.ok(); });
        if (!embedded || !waitUntil([&] { return written; })) {
            std::printf("The embedded store could not be written.\n");
            return 1;
        }
    }
    // Warm both paths (the emulator's JIT too).
    for (int i = 0; i < 5; ++i)
        env.raw->runQuery(restQuery(playlistQuery(QStringLiteral("big"))));

    benchmark::RunSpecifiedBenchmarks();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const Figures& f = g_figures;
    std::printf("\nToken: %s\n",
                env.userToken ? "a user signed in on the identity emulator, under "
                                "deploy/firestore.rules (both sides)"
                              : "the emulator's owner token, rules bypassed (no identity "
                                "emulator here)");
    std::printf("Ratios (both sides measured alternately in this run; medians):\n");
    if (f.runQueryMs > 0) {
        std::printf("  1. first live result through the store, 200 tracks: %.1f ms, %.2fx the "
                    "raw REST runQuery's %.1f ms (goal <= 1.2x)\n",
                    f.liveMs,
                    f.liveMs / f.runQueryMs,
                    f.runQueryMs);
    }
    if (f.commitMs > 0) {
        std::printf("  2. commit to the store's listener, 50 live queries: %.1f ms (90th "
                    "percentile %.1f ms), %.2fx the raw commit's round trip of %.1f ms "
                    "(goal <= 2x)\n",
                    f.latencyMs,
                    f.latencyP90Ms,
                    f.latencyMs / f.commitMs,
                    f.commitMs);
    }
    if (f.echoMs > 0) {
        std::printf("  3. commit to the listener through the cache (local echo), 50 live "
                    "queries: %.3f ms (90th percentile %.3f ms; goal <= 1 ms), against the "
                    "full round trip of %.1f ms (%.3fx) and the embedded store's %.3f ms "
                    "(%.2fx)\n",
                    f.echoMs,
                    f.echoP90Ms,
                    f.latencyMs,
                    f.echoMs / f.latencyMs,
                    f.embeddedEchoMs,
                    f.echoMs / f.embeddedEchoMs);
    }
    if (f.embeddedStartMs > 0) {
        std::printf("  4. first rows of the 200-track playlist at start-up, from the cache: "
                    "%.2f ms, %.2fx the embedded store's first result of %.2f ms (goal <= "
                    "1.5x)\n",
                    f.cacheStartMs,
                    f.cacheStartMs / f.embeddedStartMs,
                    f.embeddedStartMs);
    }
    if (f.embeddedBytes > 0) {
        std::printf("  5. the cache's file: %.1f KiB, %.2fx the embedded store's %.1f KiB for "
                    "the same documents (goal <= 1.2x)\n",
                    static_cast<double>(f.cacheBytes) / 1024.0,
                    static_cast<double>(f.cacheBytes) / static_cast<double>(f.embeddedBytes),
                    static_cast<double>(f.embeddedBytes) / 1024.0);
    }
    std::printf("Peak memory of this process (resident): %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    keepalive.cancel();
    env.store.reset();
    env.targets.reset();
    env.stream.reset();
    benchmark::Shutdown();
    return 0;
}
