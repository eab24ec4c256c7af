// Time of one account password hash with the production parameters, against
// OWASP's minimum for Argon2id (19 MiB, 2 passes) measured in the same run;
// and the time of a sign-in with an unknown address against one with a wrong
// password, which must be about the same so that timing cannot tell whether
// an address has an account.

#include "core/auth/embedded_identity_service.h"
#include "core/auth/password_hasher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

void hashWith(benchmark::State& state, const tc::PasswordHashParams& params) {
    const tc::PasswordHasher hasher(params);
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher.hash("correct horse battery staple"));
}

void BM_HashProduction(benchmark::State& state) {
    hashWith(state, tc::PasswordHashParams::production());
}
void BM_HashOwaspMinimum(benchmark::State& state) {
    hashWith(state, tc::PasswordHashParams::owaspMinimum());
}
BENCHMARK(BM_HashOwaspMinimum)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HashProduction)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Sign-in runs on the service's worker thread, so these are timed by the
// wall clock. One service with one account; its clock moves an hour per reading, so that
// repeated failures never lock the address.
struct SignInFixture {
    QTemporaryDir dir;
    std::atomic<qint64> now{0};
    std::unique_ptr<tc::EmbeddedIdentityService> service;

    SignInFixture() {
        tc::EmbeddedIdentityOptions options;
        options.databasePath = dir.filePath(QStringLiteral("accounts.db"));
        options.sessionFilePath = dir.filePath(QStringLiteral("session"));
        options.clock = [this] { return now += 3'600'000; };
        service = std::move(tc::EmbeddedIdentityService::open(options)).value();
        signIn(true, QStringLiteral("ann@example.com"), QStringLiteral("correct horse"));
    }

    void signIn(bool create, const QString& email, const QString& password) {
        QEventLoop loop;
        auto quit = [&loop](auto) { loop.quit(); };
        if (create)
            service->createUserWithEmailAndPassword(email, password, &loop, quit);
        else
            service->signInWithEmailAndPassword(email, password, &loop, quit);
        loop.exec();
    }
};

void signInRepeatedly(benchmark::State& state, const QString& email) {
    SignInFixture fixture;
    for (auto _ : state)
        fixture.signIn(false, email, QStringLiteral("wrong password"));
}

void BM_SignInWrongPassword(benchmark::State& state) {
    signInRepeatedly(state, QStringLiteral("ann@example.com"));
}
void BM_SignInUnknownAddress(benchmark::State& state) {
    signInRepeatedly(state, QStringLiteral("nobody@example.com"));
}
BENCHMARK(BM_SignInWrongPassword)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SignInUnknownAddress)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Keeps the mean real time of each benchmark, in milliseconds.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0)
                m_ms[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000.0 /
                                             benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of the benchmark whose name starts with name, if it ran.
    std::optional<double> find(const std::string& name) const {
        for (const auto& [runName, time] : m_ms) {
            if (runName.rfind(name, 0) == 0)
                return time;
        }
        return std::nullopt;
    }

private:
    std::map<std::string, double> m_ms;
};

void printRatio(const RecordingReporter& r, const char* what, const char* a, const char* b) {
    const auto ta = r.find(a);
    const auto tb = r.find(b);
    if (!ta || !tb || *tb <= 0)
        return;
    std::printf("%s: %.1f ms / %.1f ms = %.2f\n", what, *ta, *tb, *ta / *tb);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter,
               "production hash / OWASP minimum hash",
               "BM_HashProduction",
               "BM_HashOwaspMinimum");
    if (const auto production = reporter.find("BM_HashProduction"))
        std::printf("production hash: %.1f ms (goal: 50 to 300 ms): %s\n",
                    *production,
                    *production >= 50 && *production <= 300 ? "within" : "OUTSIDE");
    printRatio(reporter,
               "unknown address / wrong password sign-in",
               "BM_SignInUnknownAddress",
               "BM_SignInWrongPassword");
    benchmark::Shutdown();
    return 0;
}
