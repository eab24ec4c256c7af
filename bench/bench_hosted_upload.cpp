// The hosted storage's resumable upload against curl: the same file goes to
// the same loopback storage server (on a thread of its own), once through
// HostedObjectStorage (32 MiB chunks alone, one request each, a token asked for
// each) and once as curl's single POST of the whole file, in the same run.
// Reported: each one's throughput and the ratio resumable / curl (goal: at
// least 0.80). Both uploads are checked to have arrived whole (SHA-256).
//
// Size (MB = 1,000,000 bytes), from the environment for a quick run:
//   TUNECRATE_BENCH_UPLOAD_MB   200 by default
//   TUNECRATE_BENCH_CHUNK_MIB   the client's largest chunk, its default (32) when unset

#include "hosted/net/token_source.h"
#include "hosted/storage/hosted_object_storage.h"
#include "support/loopback_storage_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Both benchmarks share one lazily built fixture: a temporary file of random bytes, its hash, and
// a server object living on a second thread. Each run uploads under a fresh name, times itself by
// hand and then asks the server whether that object's size and hash match. The timings also go
// into a global map, from which main computes the closing ratios once the library has run the
// registered rounds. The main thread blocks or spins an event loop during an upload, so the server
// needs its own running thread.
qint64 envInt(const char* name, qint64 fallback) {
    bool ok = false;
    const qint64 parsed = qgetenv(name).toLongLong(&ok);
    // An unset variable, text that is no number, zero and negative values all end in the fallback.
    return ok && parsed > 0 ? parsed : fallback;
}

const qint64 kBytes = envInt("TUNECRATE_BENCH_UPLOAD_MB", 200) * 1'000'000;
// Zero stands for "unset" and leaves the client's own chunk size in place.
const qint64 kChunkMiB = envInt("TUNECRATE_BENCH_CHUNK_MIB", 0);
const QString kBucket = QStringLiteral("bench.appspot.com");

class BenchTokens final : public tc::hosted::TokenSource {
public:
    // The answer is queued to the context's thread, so it never arrives before this call returns,
    // and it is dropped if the context is destroyed first.
    void token(bool, QObject* context, Callback done) override {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] { done(QStringLiteral("bench-token")); },
            Qt::QueuedConnection);
    }
};

// The file, the server on its thread and its hash, shared by both runs.
struct Setup {
    QTemporaryDir dir;
    QString file;
    QByteArray sha256;
    QThread serverThread;
    // Owned by Setup but living on serverThread, hence created, started and deleted by hand in the
    // constructor and destructor.
    tc::testing::LoopbackStorageServer* server = nullptr;

    Setup() {
        file = dir.filePath(QStringLiteral("upload.bin"));
        // Closed, and so flushed, when the constructor returns, before an upload can read the
        // file.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            std::exit(1);
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // Written in blocks of 1 MiB, the last one cut short: 200,000,000 bytes are 190 full
        // blocks and one of 770,560 bytes. The hash takes the same n bytes as the file.
        for (qint64 left = kBytes; left > 0;) {
            // The count is in 32-bit words: 1,048,576 / 4 = 262,144.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            const qint64 n = std::min<qint64>(left, block.size());
            out.write(block.constData(), n);
            hash.addData(QByteArrayView(block).first(n));
            left -= n;
        }
        sha256 = hash.result();
        server = new tc::testing::LoopbackStorageServer(kBucket);
        server->moveToThread(&serverThread);
        serverThread.start();
        bool listening = false;
        // Listening has to happen on the server's own thread. The blocking call keeps the captured
        // local alive until it is set, and it would wait forever if the thread had not been
        // started before.
        QMetaObject::invokeMethod(
            server,
            [this, &listening] { listening = server->listen(); },
            Qt::BlockingQueuedConnection);
        if (!listening) {
            std::fprintf(stderr, "the loopback server cannot listen\n");
            std::exit(1);
        }
    }
    // The order matters: the server is deleted on its own thread while that thread's event loop
    // still runs, and only then is the loop ended. Waiting is needed because a QThread must not be
    // destroyed while running.
    ~Setup() {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }

    bool arrived(const QString& path) const {
        const auto object = server->object(path);
        return object && object->size == kBytes && object->sha256 == sha256;
    }
};

// Each iteration's seconds, by benchmark, for the best and median figures
// (the shared machine's load swings single runs).
std::map<std::string, std::vector<double>> g_seconds;
// With one counter for both benchmarks, arrived() cannot mistake an earlier round's object for the
// current one.
int g_run = 0; // names every upload's object apart

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_ResumableUpload(benchmark::State& state) {
    Setup& s = setup();
    tc::hosted::HostedConfig config;
    config.storageBucket = kBucket;
    config.storageBaseUrl = s.server->baseUrl();
    BenchTokens tokens;
    QNetworkAccessManager network;
    tc::hosted::HostedStorageOptions options;
    // MiB to bytes: 8 << 20 = 8,388,608.
    if (kChunkMiB > 0)
        options.chunkSize = kChunkMiB << 20;
    tc::hosted::HostedObjectStorage storage(config, tokens, &network, options);
    for (auto _ : state) {
        const QString path = QStringLiteral("bench/resumable_%1.bin").arg(g_run++);
        QElapsedTimer timer;
        timer.start();
        auto task = storage.putFile(storage.reference(path).value(), s.file, {});
        QEventLoop loop;
        // Connected after putFile() has returned, so this relies on the end being signalled later,
        // from the event loop; a signal sent before would leave exec() waiting.
        QObject::connect(task.get(), &tc::UploadTask::ended, &loop, &QEventLoop::quit);
        loop.exec();
        // Taken before the arrival check, which therefore stays out of the figure.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        g_seconds["resumable"].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (task->snapshot().state != tc::UploadState::Success || !s.arrived(path)) {
            state.SkipWithError("the resumable upload did not arrive whole");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CurlOneRequest(benchmark::State& state) {
    Setup& s = setup();
    // Without curl its list of seconds stays empty, and main then prints no comparison.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    for (auto _ : state) {
        const QString path = QStringLiteral("bench/curl_%1.bin").arg(g_run++);
        // The object's name is a query value, so its slash is encoded as well: bench/curl_0.bin
        // becomes bench%2Fcurl_0.bin.
        const QString url = s.server->baseUrl().toString() + QStringLiteral("/b/") + kBucket +
                            QStringLiteral("/o?name=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(path));
        QProcess process;
        QElapsedTimer timer;
        // Starting the curl process counts towards its time. POST is named explicitly below
        // because -T alone would send a PUT.
        timer.start();
        // -T streams the file with its length, as the client does per chunk.
        process.start(curl,
                      {QStringLiteral("-sS"),
                       QStringLiteral("-X"),
                       QStringLiteral("POST"),
                       QStringLiteral("-T"),
                       s.file,
                       QStringLiteral("-H"),
                       QStringLiteral("Authorization: Firebase bench-token"),
                       QStringLiteral("-H"),
                       QStringLiteral("Content-Type: application/octet-stream"),
                       QStringLiteral("-o"),
                       QStringLiteral("/dev/null"),
                       url});
        // Ten minutes, as Qt's default of 30 s could be too short for a large file.
        process.waitForFinished(600000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        g_seconds["curl"].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (process.exitCode() != 0 || !s.arrived(path)) {
            state.SkipWithError(qPrintable(QStringLiteral("curl's upload did not arrive whole: ") +
                                           QString::fromLocal8Bit(process.readAllStandardError())));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

double best(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Takes a copy because it sorts. An even count gives the upper middle value: index 2 of four.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tunecrate.hosted.storage.info=false"));
    benchmark::Initialize(&argc, argv);
    // Alternating rounds, so that a burst of load elsewhere on the shared
    // machine hits both alike.
    for (int round = 0; round < 5; ++round) {
        // Run in the order registered, each entry adds one sample, so a full run has five per side
        // and the median is the third.
        benchmark::RegisterBenchmark("BM_CurlOneRequest", BM_CurlOneRequest)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ResumableUpload", BM_ResumableUpload)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    // Indexing creates an empty list for a benchmark that was filtered out, which the check below
    // catches.
    const std::vector<double>& curl = g_seconds["curl"];
    const std::vector<double>& resumable = g_seconds["resumable"];
    if (!curl.empty() && !resumable.empty()) {
        const double mb = static_cast<double>(kBytes) / 1e6;
        const auto report = [mb](const char* what, double curlSeconds, double resumableSeconds) {
            // Seconds are inverse to throughput, so curl's go on top: 1.0 s against 1.1 s is 200
            // against 182 MB/s, a ratio of 0.91.
            const double ratio = curlSeconds / resumableSeconds;
            std::printf("%s of %zu rounds, %.0f MB: resumable %.0f MB/s, curl in one request %.0f "
                        "MB/s; resumable / curl = %.2f (goal >= 0.80): %s\n",
                        what,
                        g_seconds["curl"].size(),
                        mb,
                        mb / resumableSeconds,
                        mb / curlSeconds,
                        ratio,
                        ratio >= 0.8 ? "met" : "NOT MET");
        };
        // Each side's best may come from a different round.
        report("best", best(curl), best(resumable));
        report("median", median(curl), median(resumable));
    }
    benchmark::Shutdown();
    return 0;
}
