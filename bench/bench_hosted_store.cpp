// The hosted document store's live-query stream on the document database
// emulator (an emulator of its own, started here), against the emulator's
// REST API measured in the same run:
//   1. the first live result of a 200-track playlist query through the
//      Listen stream, against a REST runQuery of the same query (goal <= 1.2x);
//   2. commit-to-listener latency with 50 live queries open, against the
//      commit's own round trip (goal <= 2x);
//   3. peak memory.
// Both sides of each ratio are measured alternately, and medians compared.
// Without the emulator (no Java, not installed) it says so in one line and
// exits.

#include "hosted/store/listen_stream.h"
#include "support/emulator_docs.h"
#include "support/firestore_emulator_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace tc {
namespace {

using hosted::ListenStream;
using testing::EmulatorDocs;
using testing::integerValue;
using testing::stringValue;

const QString kProject = QStringLiteral("demo-tunecrate-bench");
const QString kTracks = QStringLiteral("tracks");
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
    testing::FirestoreEmulatorProcess emulator;
    std::optional<EmulatorDocs> docs;
    OwnerTokens tokens;
    std::unique_ptr<ListenStream> stream;
};
Env* g_env = nullptr;

double g_firstResultRatio = 0;
double g_listenMedianMs = 0;
double g_runQueryMedianMs = 0;
double g_latencyRatio = 0;
double g_latencyMedianMs = 0;
double g_commitMedianMs = 0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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

QJsonObject playlistQuery(const QString& playlist) {
    QJsonObject query = testing::collectionQuery(kTracks);
    query[QStringLiteral("where")] = QJsonObject{
        {QStringLiteral("fieldFilter"),
         QJsonObject{{QStringLiteral("field"),
                      QJsonObject{{QStringLiteral("fieldPath"), QStringLiteral("playlist")}}},
                     {QStringLiteral("op"), QStringLiteral("EQUAL")},
                     {QStringLiteral("value"), stringValue(playlist)}}}};
    query[QStringLiteral("orderBy")] = QJsonArray{
        QJsonObject{{QStringLiteral("field"),
                     QJsonObject{{QStringLiteral("fieldPath"), QStringLiteral("position")}}}}};
    return query;
}

QJsonObject track(const QString& playlist, int position) {
    return {{QStringLiteral("playlist"), stringValue(playlist)},
            {QStringLiteral("position"), integerValue(position)},
            {QStringLiteral("title"),
             stringValue(QStringLiteral("Track %1 of %2").arg(position).arg(playlist))},
            {QStringLiteral("artist"), stringValue(QStringLiteral("Artist %1").arg(position % 37))},
            {QStringLiteral("duration_ms"), integerValue(180000 + position * 1000)},
            {QStringLiteral("bpm"), QJsonObject{{QStringLiteral("doubleValue"), 120.5}}},
            {QStringLiteral("tags"),
             QJsonObject{{QStringLiteral("arrayValue"),
                          QJsonObject{{QStringLiteral("values"),
                                       QJsonArray{stringValue(QStringLiteral("house")),
                                                  stringValue(QStringLiteral("vinyl"))}}}}}}};
}

bool seed(EmulatorDocs& docs) {
    std::vector<std::pair<QString, QJsonObject>> writes;
    for (int i = 0; i < kBigPlaylist; ++i)
        writes.push_back(
            {QStringLiteral("%1/big_%2").arg(kTracks).arg(i), track(QStringLiteral("big"), i)});
    for (int q = 0; q < kLiveQueries; ++q) {
        for (int i = 0; i < kSmallPlaylist; ++i)
            writes.push_back({QStringLiteral("%1/p%2_%3").arg(kTracks).arg(q).arg(i),
                              track(QStringLiteral("p%1").arg(q), i)});
    }
    return docs.commit(writes);
}

// 1. A fresh live query of the 200-track playlist on an open stream, until
// its first result; against runQuery of the same query.
void BM_FirstLiveResult_200Tracks(benchmark::State& state) {
    Env& env = *g_env;
    QObject context;
    std::vector<double> listenMs;
    std::vector<double> restMs;
    const QJsonObject query = playlistQuery(QStringLiteral("big"));
    for (auto _ : state) {
        QElapsedTimer rest;
        rest.start();
        const auto docs = env.docs->runQuery(query);
        restMs.push_back(static_cast<double>(rest.nsecsElapsed()) / 1e6);
        if (!docs || docs->size() != kBigPlaylist) {
            state.SkipWithError("runQuery failed");
            return;
        }

        std::size_t delivered = 0;
        QElapsedTimer live;
        live.start();
        const int id =
            env.stream->add({env.docs->documentsRoot(), query, {}}, &context, [&](auto result) {
                if (result.ok())
                    delivered = result->size();
            });
        if (!waitUntil([&] { return delivered == kBigPlaylist; })) {
            state.SkipWithError("no live result");
            return;
        }
        const double ms = static_cast<double>(live.nsecsElapsed()) / 1e6;
        listenMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
        env.stream->remove(id);
    }
    g_listenMedianMs = median(listenMs);
    g_runQueryMedianMs = median(restMs);
    g_firstResultRatio = g_listenMedianMs / g_runQueryMedianMs;
    state.counters["runQuery_ms"] = g_runQueryMedianMs;
    state.counters["ratio"] = g_firstResultRatio;
}

// 2. With 50 live queries open, a commit that changes one query's playlist:
// the time from sending the commit to that query's delivery, against the
// commit's own round trip.
void BM_CommitToListener_50LiveQueries(benchmark::State& state) {
    Env& env = *g_env;
    QObject context;
    std::vector<int> deliveries(kLiveQueries, 0);
    std::vector<qint64> deliveredAt(kLiveQueries, 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<int> ids;
    for (int q = 0; q < kLiveQueries; ++q) {
        ids.push_back(env.stream->add(
            {env.docs->documentsRoot(), playlistQuery(QStringLiteral("p%1").arg(q)), {}},
            &context,
            [&, q](auto) {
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
        const auto q = static_cast<std::size_t>(round % kLiveQueries);
        const int before = deliveries[q];
        const QString playlist = QStringLiteral("p%1").arg(q);
        QJsonObject changed = track(playlist, 0);
        changed[QStringLiteral("title")] = stringValue(QStringLiteral("Edited %1").arg(round++));
        const qint64 sent = clock.nsecsElapsed();
        if (!env.docs->set(QStringLiteral("%1/p%2_0").arg(kTracks).arg(q), changed)) {
            state.SkipWithError("commit failed");
            return;
        }
        commitMs.push_back(static_cast<double>(clock.nsecsElapsed() - sent) / 1e6);
        if (!waitUntil([&] { return deliveries[q] > before; })) {
            state.SkipWithError("no delivery");
            return;
        }
        const double ms = static_cast<double>(deliveredAt[q] - sent) / 1e6;
        latencyMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    for (int id : ids)
        env.stream->remove(id);
    g_latencyMedianMs = median(latencyMs);
    g_commitMedianMs = median(commitMs);
    g_latencyRatio = g_latencyMedianMs / g_commitMedianMs;
    state.counters["commit_ms"] = g_commitMedianMs;
    state.counters["ratio"] = g_latencyRatio;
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    using namespace tc;
    if (!testing::FirestoreEmulatorProcess::available()) {
        std::printf("The Firestore emulator is not installed (see scripts/hosted-emulators.sh); "
                    "skipped.\n");
        return 0;
    }
    Env env;
    g_env = &env;
    if (!env.emulator.start()) {
        std::printf("The Firestore emulator did not start; skipped.\n");
        return 0;
    }
    env.docs.emplace(env.emulator.host(), kProject);
    if (!seed(*env.docs)) {
        std::printf("Seeding the emulator failed.\n");
        return 1;
    }
    hosted::HostedConfig config;
    config.backend = hosted::BackendKind::Hosted;
    config.projectId = kProject;
    config.firestoreEmulatorHost = env.emulator.host();
    env.stream = std::make_unique<hosted::ListenStream>(config, env.tokens);
    // Keep the stream connected, so that each measurement is of a query.
    QObject keeper;
    bool connected = false;
    env.stream->add({{}, {}, env.docs->name(QStringLiteral("meta/keepalive"))}, &keeper, [&](auto) {
        connected = true;
    });
    waitUntil([&] { return connected; });
    // Warm both paths (the emulator's JIT too).
    for (int i = 0; i < 5; ++i)
        env.docs->runQuery(playlistQuery(QStringLiteral("big")));

    benchmark::RunSpecifiedBenchmarks();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nRatios (both sides measured alternately in this run; medians):\n");
    if (g_firstResultRatio > 0) {
        std::printf("  1. first live result, 200 tracks: %.1f ms, %.2fx the REST runQuery's %.1f "
                    "ms (goal <= 1.2x)\n",
                    g_listenMedianMs,
                    g_firstResultRatio,
                    g_runQueryMedianMs);
    }
    if (g_latencyRatio > 0) {
        std::printf("  2. commit to listener, 50 live queries: %.1f ms, %.2fx the commit's round "
                    "trip of %.1f ms "
                    "(goal <= 2x)\n",
                    g_latencyMedianMs,
                    g_latencyRatio,
                    g_commitMedianMs);
    }
    std::printf("Peak memory of this process (resident): %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    env.stream.reset();
    benchmark::Shutdown();
    return 0;
}
