// A writer process killed at random moments, again and again: after every
// kill the store opens, passes PRAGMA integrity_check, and holds each batch
// whole or not at all (support/store/crash_loop.h). bench_crash_loop runs the
// same loop 200 times and more.

#include "support/store/crash_loop.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace tc::testing {
namespace {

const char* writerDbVariable = "TC_STORE_CRASH_LOOP_DB";
const char* writerSeedVariable = "TC_STORE_CRASH_LOOP_SEED";

// Not a test of its own: the body of the writer process that the loop starts
// (this same executable, filtered to this case) and kills.
TEST(StoreCrashHelper, WritesBatchesUntilKilled) {
    const QByteArray path = qgetenv(writerDbVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the crash loop";
    }
    const int failed =
        crashloop::runWriter(QString::fromLocal8Bit(path), qgetenv(writerSeedVariable).toUInt());
    ADD_FAILURE() << "the writer stopped: " << failed;
}

TEST(StoreCrashLoop, EveryKillLeavesEachBatchWholeOrAbsent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tunecrate.db"));
    // TUNECRATE_CRASH_LOOP_KILLS asks for more kills, TUNECRATE_CRASH_LOOP_SEED
    // repeats a run.
    bool ok = false;
    int kills = qEnvironmentVariableIntValue("TUNECRATE_CRASH_LOOP_KILLS", &ok);
    kills = ok && kills > 0 ? kills : 20;
    quint32 seed = qEnvironmentVariable("TUNECRATE_CRASH_LOOP_SEED").toUInt(&ok);
    if (!ok) {
        seed = QRandomGenerator::global()->generate();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(writerDbVariable), path);
    environment.insert(QString::fromLatin1(writerSeedVariable), QString::number(seed));

    const crashloop::LoopResult result = crashloop::runLoop(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=StoreCrashHelper.WritesBatchesUntilKilled")},
        environment,
        path,
        kills,
        seed);

    EXPECT_TRUE(result.problem.isEmpty())
        << result.problem.toStdString() << " (TUNECRATE_CRASH_LOOP_SEED=" << seed << ")";
    EXPECT_EQ(result.kills, kills);
    EXPECT_EQ(result.killedWhileWriting, result.kills - result.early)
        << "a kill meant for a writer at work found none (seed " << seed << ")";
    std::printf("%d kills (%d while opening, %d while writing), %d batches committed, "
                "reopening took %lld ms at most\n",
                result.kills,
                result.early,
                result.killedWhileWriting,
                result.batches,
                static_cast<long long>(result.maxOpenMs));
}

} // namespace
} // namespace tc::testing
