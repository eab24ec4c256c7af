// A writer process killed with SIGKILL at random moments, 200 times (more
// with TUNECRATE_CRASH_LOOP_KILLS): after every kill the store opens, passes
// PRAGMA integrity_check, and holds every batch whole or not at all (the loop
// and its checks: tests/support/store/crash_loop.h, which the store tests run
// 20 times). The writer is this program run again with --crash-writer.
//
// Figures: the kills (while opening, while writing), the batches committed,
// and the time to open the store after a kill (WAL recovery included) as a
// ratio to opening the same file after a clean close, measured back to back.
// The file starts over every 25 kills, so that the checks stay quick.
#include "../tests/support/store/crash_loop.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace tc {
namespace {

struct Figures {
    crashloop::LoopResult loop;
    quint32 seed = 0;
} g_figures;

void BM_CrashLoop(benchmark::State& state) {
    bool ok = false;
    int kills = qEnvironmentVariableIntValue("TUNECRATE_CRASH_LOOP_KILLS", &ok);
    kills = ok && kills > 0 ? kills : 200;
    quint32 seed = qEnvironmentVariable("TUNECRATE_CRASH_LOOP_SEED").toUInt(&ok);
    if (!ok) {
        seed = QRandomGenerator::global()->generate();
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tunecrate.db"));
        g_figures.seed = seed;
        g_figures.loop =
            crashloop::runLoop(QCoreApplication::applicationFilePath(),
                               {QStringLiteral("--crash-writer"), path, QString::number(seed)},
                               QProcessEnvironment::systemEnvironment(),
                               path,
                               kills,
                               seed,
                               25);
        if (!g_figures.loop.problem.isEmpty()) {
            state.SkipWithError(qPrintable(g_figures.loop.problem));
        }
    }
    const crashloop::LoopResult& loop = g_figures.loop;
    state.counters["kills"] = loop.kills;
    state.counters["while_opening"] = loop.early;
    state.counters["while_writing"] = loop.killedWhileWriting;
    state.counters["batches"] = loop.batches;
    state.counters["open_after_kill_ms"] =
        loop.kills ? static_cast<double>(loop.totalOpenMs) / loop.kills : 0;
    state.counters["open_after_close_ms"] =
        loop.kills ? static_cast<double>(loop.totalCleanOpenMs) / loop.kills : 0;
}

} // namespace
} // namespace tc

BENCHMARK(tc::BM_CrashLoop)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--crash-writer") == 0) {
        return tc::crashloop::runWriter(QString::fromLocal8Bit(argv[2]),
                                        QByteArray(argv[3]).toUInt());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const tc::crashloop::LoopResult& loop = tc::g_figures.loop;
    std::printf("\nCrash loop (seed %u; TUNECRATE_CRASH_LOOP_SEED repeats it):\n",
                tc::g_figures.seed);
    std::printf("  %d kills: %d while the writer opened the file, %d while it committed batches; "
                "%d batches committed\n",
                loop.kills,
                loop.early,
                loop.killedWhileWriting,
                loop.batches);
    std::printf("  every check passed: %s\n",
                loop.problem.isEmpty() ? "yes" : qPrintable(loop.problem));
    if (loop.kills > 0 && loop.totalCleanOpenMs > 0) {
        std::printf("  opening after a kill: %.1f ms on average (at most %lld ms), %.2fx opening "
                    "after a clean close\n",
                    static_cast<double>(loop.totalOpenMs) / loop.kills,
                    static_cast<long long>(loop.maxOpenMs),
                    static_cast<double>(loop.totalOpenMs) /
                        static_cast<double>(loop.totalCleanOpenMs));
    }
    return loop.problem.isEmpty() ? 0 : 1;
}
