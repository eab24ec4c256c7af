// How soon a new track is found by its owner's search, on a local hosted
// stack of its own (scripts/hosted-emulators.sh): from sending the track's
// commit to the database emulator, through the deployment's mirror function,
// to the first search of the owner's that finds it (the app's
// HostedSearchService on the search stand-in, with the owner's own key from
// the searchKey function, polling every 20 ms). Baseline, measured on the
// same commits: the time until a live query of the hosted store lists the
// track (the database's own way to the app). Goal: found within 2 s, median of
// 20. Without the functions or the search stand-in it says so and exits.

#include "hosted/search/hosted_search_service.h"
#include "hosted/search/search_key_source.h"
#include "hosted/store/hosted_document_store.h"
#include "hosted/store/listen_stream.h"
#include "hosted/store/listen_targets.h"
#include "hosted/store/value_codec.h"
#include "support/emulator_docs.h"
#include "support/emulator_users.h"
#include "support/local_stack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tc {
namespace {

// The live query, the track fields and the search's facet filter all use this one id. A track
// whose read_allowed lacked it would be neither listed nor found, and every wait would run out.
const QString kUser = QStringLiteral("bench_search_user");
const QString kPlaylist = QStringLiteral("playlists/bench_search");
constexpr int kPollMs = 20;

// Main fills the members from top to bottom, as later ones are built from references or pointers
// to earlier ones: the store takes the targets, the targets the stream, the stream the tokens.
// Keep dependents below what they use, since members are destroyed in reverse order.
struct Env {
    QString database;
    std::unique_ptr<testing::EmulatorUserTokens> tokens;
    std::optional<testing::EmulatorDocs> admin;
    QNetworkAccessManager network;
    hosted::SteadyClock clock;
    std::unique_ptr<hosted::UserSearchKeys> keys;
    std::unique_ptr<hosted::HostedSearchService> search;
    std::unique_ptr<hosted::ListenStream> stream;
    std::unique_ptr<hosted::ListenStreamTargets> targets;
    std::unique_ptr<hosted::HostedDocumentStore> store;
};
// Points to the Env on main's stack. The benchmark library calls its functions with a State only,
// so the environment reaches them this way; main sets it before the first track.
Env* g_env = nullptr;

// The three lists grow together, so the same index means the same track. They outlive the
// benchmark call because main prints from them afterwards. coldMs stays out of the lists and is -1
// when the first track failed.
struct Figures {
    std::vector<double> foundMs;
    std::vector<double> listedMs;
    std::vector<double> commitMs;
    double coldMs = 0;
};
Figures g_figures;

// Takes a copy, so sorting leaves the caller's list in track order. The index is cut down, not
// interpolated: with 20 values, 0.5 gives 9.5 and so index 9, the tenth smallest; 0.9 gives index
// 17 and 1.0 the largest. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Answers and snapshots arrive through this thread's event loop, so it has to be run while
// waiting; a plain sleep would hold them back. The condition is tested before the time limit, so
// one that already holds returns true at once.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// playlist_ref, is_deleted and read_allowed must match the live query's conditions, and the last
// two the search's filters as well. The references are encoded with the database's full name, so
// g_env->database has to be set first.
QJsonObject trackFields(const QString& name) {
    const ValueMap data{
        {QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/") + kUser)},
        {QStringLiteral("read_allowed"), ValueList{Value(kUser)}},
        {QStringLiteral("write_allowed"), ValueList{Value(kUser)}},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("playlist_ref"), DocumentReference(kPlaylist)},
        {QStringLiteral("order"), -10.0},
        {QStringLiteral("track_name"), name},
        {QStringLiteral("timeline_duration_in_seconds"), 1},
    };
    return hosted::rest::encodeFields(data, g_env->database).value();
}

// One new track: the milliseconds from sending its commit until the owner's
// search finds it, until the live query lists it, and of the commit itself;
// none when it was not found within 30 s. Without `listed` (no live query
// open) the listing is not waited for.
std::optional<std::array<double, 3>> oneTrack(int number, const std::size_t* listed) {
    Env& env = *g_env;
    // The number keeps the words of one run apart, and the random part makes a clash with tracks
    // left by an earlier run unlikely. A hit on an old track would end the measurement too early.
    const QString word = QStringLiteral("take%1x%2")
                             .arg(number)
                             .arg(QRandomGenerator::global()->generate() % 100000);
    // The listing is recognised by the count growing past this value, so it is read before the
    // commit is sent.
    const std::size_t before = listed ? *listed : 0;
    QElapsedTimer clock;
    clock.start();
    if (!env.admin->set(QStringLiteral("tracks/bench_search_%1").arg(word),
                        trackFields(QStringLiteral("Fresh ") + word)))
        return std::nullopt;
    // Both other times are read from the same clock after this point, so neither can be shorter
    // than the commit.
    const double commitMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    double listedMs = -1;
    double foundMs = -1;
    QObject context;
    bool asking = false;
    SearchQuery query;
    query.indexName = QStringLiteral("tracks");
    query.query = word;
    query.hitsPerPage = 10;
    query.filters = QStringLiteral("is_deleted=0");
    query.facetFilters = {{QStringLiteral("read_allowed:") + kUser}};
    // Lets the first search go out on the first pass: even at 0 ms, 0 - (-20) reaches the
    // interval.
    qint64 lastAskMs = -kPollMs;
    const bool done = waitUntil([&] {
        const qint64 now = clock.elapsed();
        if (listedMs < 0 && listed && *listed > before)
            listedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // One search is under way at a time, and searches start at least 20 ms apart. If one sent
        // at 100 ms is answered at 150 ms, the next goes out on the following pass, not at 120 ms.
        // A slow answer therefore coarsens the measurement.
        if (foundMs < 0 && !asking && now - lastAskMs >= kPollMs) {
            asking = true;
            lastAskMs = now;
            env.search->search(query, &context, [&](Result<SearchResponse> answer) {
                asking = false;
                // An error or an empty answer only clears the way for the next search. The time
                // taken is that of the answer's arrival, not of the asking.
                if (answer && !answer->hits.empty())
                    foundMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            });
        }
        // Waiting for the listing too means the next track starts with a count that already
        // includes this one.
        return foundMs >= 0 && (listedMs >= 0 || !listed);
    });
    if (!done)
        return std::nullopt;
    return std::array<double, 3>{foundMs, listedMs, commitMs};
}

void BM_NewTrackFoundByItsOwnersSearch(benchmark::State& state) {
    Env& env = *g_env;
    QObject context;
    std::size_t listed = 0;
    Subscription live = env.store->watchQuery(
        Query(CollectionReference(QStringLiteral("tracks")))
            .whereEqualTo(QStringLiteral("playlist_ref"), DocumentReference(kPlaylist))
            .whereEqualTo(QStringLiteral("is_deleted"), false)
            .whereArrayContains(QStringLiteral("read_allowed"), kUser),
        &context,
        [&](Result<QuerySnapshot> snapshot) {
            // A failed snapshot keeps the last count.
            if (snapshot)
                listed = snapshot->documents.size();
        });
    // Main has already written one track, so a count above 0 shows that the query is delivering.
    // Otherwise that older track's arrival could pass for the first measured one's. After 5 s the
    // run goes on regardless.
    waitUntil([&] { return listed > 0; }, 5000); // the first track's
    int number = 0;
    for (auto _ : state) {
        const auto figures = oneTrack(++number, &listed);
        if (!figures) {
            // The figures of earlier tracks stay in g_figures, and main still prints them.
            state.SkipWithError("a new track was not found within 30 s");
            return;
        }
        g_figures.foundMs.push_back((*figures)[0]);
        g_figures.listedMs.push_back((*figures)[1]);
        g_figures.commitMs.push_back((*figures)[2]);
        // The library expects seconds: 350 ms is passed as 0.35.
        state.SetIterationTime((*figures)[0] / 1000);
    }
    live.cancel();
    const double found = percentile(g_figures.foundMs, 0.5);
    const double listedMedian = percentile(g_figures.listedMs, 0.5);
    state.counters["listed_ms"] = listedMedian;
    state.counters["ratio"] = listedMedian > 0 ? found / listedMedian : 0;
}

} // namespace
} // namespace tc

// Manual time makes the search time the reported one, leaving out the wait for a later listing.
// The fixed count keeps the library from choosing its own number of iterations, each of which
// writes a track.
BENCHMARK(tc::BM_NewTrackFoundByItsOwnersSearch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv, so whatever is left is reported as unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    using namespace tc;
    testing::LocalStack stack;
    // The hosts are looked at only once the start has succeeded. A missing part ends with exit
    // code 0, a skip and not a failure.
    if (!stack.start() || stack.env.authHost.isEmpty() || stack.env.functionsHost.isEmpty() ||
        stack.env.searchHost.isEmpty()) {
        std::printf("The local stack with the functions and the search stand-in did not start "
                    "(see scripts/hosted-emulators.sh); skipped.\n");
        return 0;
    }
    const testing::EmulatorEnv& stackEnv = stack.env;
    Env env;
    g_env = &env;
    env.database = QStringLiteral("projects/%1/databases/(default)").arg(stackEnv.projectId);
    env.tokens = std::make_unique<testing::EmulatorUserTokens>(
        stackEnv, [] { return std::optional<QString>(kUser); });
    if (!env.tokens->tokenOf(kUser)) {
        std::printf("No user on the identity emulator; skipped.\n");
        return 0;
    }
    env.admin.emplace(stackEnv.firestoreHost, stackEnv.projectId);

    hosted::HostedConfig config;
    config.backend = hosted::BackendKind::Hosted;
    config.projectId = stackEnv.projectId;
    config.firestoreEmulatorHost = stackEnv.firestoreHost;
    config.functionsEmulatorHost = stackEnv.functionsHost;
    config.searchAppId = stackEnv.searchAppId;
    config.searchHosts = {QUrl(stackEnv.searchHost)};
    env.keys =
        std::make_unique<hosted::UserSearchKeys>(config, *env.tokens, env.network, env.clock);
    env.keys->userChanged(kUser);
    env.search =
        std::make_unique<hosted::HostedSearchService>(config, *env.keys, &env.network, env.clock);
    env.stream = std::make_unique<hosted::ListenStream>(config, *env.tokens);
    env.targets = std::make_unique<hosted::ListenStreamTargets>(*env.stream);
    env.store = std::make_unique<hosted::HostedDocumentStore>(
        config, *env.tokens, env.network, env.targets.get());

    // The first write after the start wakes the function's runtime: timed
    // apart, as a deployment's first write after a quiet spell is.
    const auto cold = oneTrack(0, nullptr);
    // No live query is open yet, so only the search time is used. This has to come before the
    // benchmark, or the waking would fall into the first measured track.
    g_figures.coldMs = cold ? (*cold)[0] : -1;

    benchmark::RunSpecifiedBenchmarks();

    const Figures& f = g_figures;
    // With no measured track, for instance when a filter leaves the benchmark out, nothing is
    // printed, the first track's time included.
    if (!f.foundMs.empty()) {
        const double found = percentile(f.foundMs, 0.5);
        const double listed = percentile(f.listedMs, 0.5);
        std::printf("\nA new track, from sending its commit (%zu tracks; medians; both measured "
                    "on the same commits in this run):\n",
                    f.foundMs.size());
        std::printf("  found by its owner's search: %.0f ms (90th percentile %.0f ms, slowest "
                    "%.0f ms; goal <= 2000 ms: %s)\n",
                    found,
                    percentile(f.foundMs, 0.9),
                    percentile(f.foundMs, 1.0),
                    found <= 2000 ? "met" : "missed");
        std::printf("  listed by a live query of the store: %.0f ms, so search comes %.1fx as "
                    "late (the commit itself: %.0f ms)\n",
                    listed,
                    listed > 0 ? found / listed : 0,
                    percentile(f.commitMs, 0.5));
        std::printf("  the first track after the stack's start (the function's runtime "
                    "waking): %.0f ms\n",
                    f.coldMs);
    }
    // Users go before what they use: the store holds a pointer to the targets, which refer to the
    // stream, and the search refers to the keys. The tokens, network and clock stay until main
    // returns.
    env.store.reset();
    env.targets.reset();
    env.stream.reset();
    env.search.reset();
    env.keys.reset();
    benchmark::Shutdown();
    return 0;
}
