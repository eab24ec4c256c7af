// Upload throughput of the embedded object storage against `cp` of the same
// file followed by `sync` of the copy (the same durability: the data is on
// disk when the upload is reported complete), measured in the same run; and
// the time until the last of 20 files uploaded side by side through the
// upload batch has completed, against `cp` of the 20 files and `sync` of the
// copies. And the cost of the duplicate check: one large file through the
// upload batch with the check's hash of its audio content (answering no
// match) against the same batch without a check.
//
// Sizes (MB = 1,000,000 bytes), from the environment for a quick run:
//   TUNECRATE_BENCH_UPLOAD_MB      the large file, 500 by default
//   TUNECRATE_BENCH_PARALLEL_MB    each parallel file, 10 by default
//   TUNECRATE_BENCH_PARALLEL_COUNT the number of parallel files, 20 by default
//   TUNECRATE_BENCH_DIR            where the files go (a temporary folder by
//                                  default; it must hold 3 large files)

#include "core/storage/content_hash_worker.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/file_picker.h"
#include "core/storage/upload_batch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// Reads a positive whole number from the environment. An unset variable, text that is not a
// number, zero and a negative value all give the fallback, so "abc" and "0" both leave the large
// file at 500 MB.
qint64 envInt(const char* name, qint64 fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    return ok && parsed > 0 ? parsed : fallback;
}

// These three are set during static initialisation, before main() runs, so the variables have to
// be in the environment when the process starts. The default of 500 becomes 500,000,000 bytes.
const qint64 kLargeBytes = envInt("TUNECRATE_BENCH_UPLOAD_MB", 500) * 1'000'000;
const qint64 kSmallBytes = envInt("TUNECRATE_BENCH_PARALLEL_MB", 10) * 1'000'000;
const int kSmallCount = static_cast<int>(envInt("TUNECRATE_BENCH_PARALLEL_COUNT", 20));

// Incompressible content, flushed to disk so that its write-back does not
// disturb the measurements.
void writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    // 1 MiB, a multiple of 4, so the 262,144 random quint32 values below cover the whole block and
    // none of the uninitialised bytes reach the file.
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        // Refilled on every pass, so the file does not repeat one block.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        // The last block is usually cut short: 10,000,000 bytes are nine full blocks (9,437,184
        // bytes) and then 562,816 bytes.
        const qint64 n = std::min<qint64>(left, block.size());
        file.write(block.constData(), n);
        left -= n;
    }
    // The order matters: flush() hands QFile's own buffer to the kernel, and fsync() then forces
    // what the kernel holds to disk. fsync() alone would miss bytes still in the buffer.
    file.flush();
    ::fsync(file.handle());
}

// Blocks until the program has ended. A program that cannot be started or that crashes gives a
// negative code, so it counts as failed just like a non-zero exit.
bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

// Picks the same files every time.
class FixedPicker final : public tc::FilePicker {
public:
    explicit FixedPicker(QStringList paths) : m_paths(std::move(paths)) {}
    void pickFiles(const QStringList&, QObject* context, Callback callback) override {
        std::vector<tc::PickedFile> files;
        for (const QString& path : m_paths) {
            files.push_back({path, QFileInfo(path).fileName()});
        }
        // The answer is queued rather than given inside pickFiles(), so the call returns first and
        // the callback runs from the event loop of the context's thread. The list is captured by
        // value because the local one is gone by then. If the context is destroyed before
        // delivery, Qt drops the call.
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), files] { callback(files); },
            Qt::QueuedConnection);
    }

private:
    QStringList m_paths;
};

// The files shared by every benchmark of the run.
struct Workspace {
    // Engaged only when no folder was chosen through the environment. The destructor uses this to
    // tell which of the two ways of cleaning up applies.
    std::optional<QTemporaryDir> temporary;
    QString dir;
    QString large;
    QStringList small;
    std::shared_ptr<tc::EmbeddedObjectStorage> storage;

    Workspace() {
        const QByteArray chosen = qgetenv("TUNECRATE_BENCH_DIR");
        if (chosen.isEmpty()) {
            temporary.emplace();
            dir = temporary->path();
        } else {
            // A subfolder of its own, because the destructor removes it with everything in it;
            // whatever else is in the chosen folder stays.
            dir = QString::fromLocal8Bit(chosen) + QStringLiteral("/bench_upload");
            QDir().mkpath(dir);
        }
        large = dir + QStringLiteral("/large.wav");
        writeRandomFile(large, kLargeBytes);
        QDir().mkpath(dir + QStringLiteral("/small"));
        for (int i = 0; i < kSmallCount; ++i) {
            // The number keeps the base names distinct, which the cp benchmark needs as it copies
            // all of them into one folder.
            small << dir + QStringLiteral("/small/take%1.wav").arg(i);
            writeRandomFile(small.back(), kSmallBytes);
        }
        // Signed in as the user "B" whose folder the benchmarks write to.
        storage = std::move(tc::EmbeddedObjectStorage::open(dir + QStringLiteral("/storage"), [] {
                      return std::optional<QString>(QStringLiteral("B"));
                  })).value();
    }
    ~Workspace() {
        // The storage lives inside the folder, so this reference is dropped before the folder is
        // deleted. Members are destroyed only after this body, so without the reset the storage
        // would still be held during removeRecursively(). A temporary folder is removed by
        // QTemporaryDir itself.
        storage.reset();
        if (!temporary) {
            QDir(dir).removeRecursively();
        }
    }

    static Workspace& get() {
        // Built on first use. The benchmarks call get() ahead of their timed loops, so writing the
        // test files is in none of the measured times.
        static Workspace workspace;
        return workspace;
    }
};

void BM_CpThenSync_Large(benchmark::State& state) {
    Workspace& w = Workspace::get();
    const QString copy = w.dir + QStringLiteral("/copy.wav");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // sync starts only if cp succeeded. Both run one after the other inside the timed span,
        // including the start of each process.
        if (!run(QStringLiteral("cp"), {w.large, copy}) || !run(QStringLiteral("sync"), {copy})) {
            state.SkipWithError("cp or sync failed");
            return;
        }
        // Google Benchmark takes manual times in seconds: 1,500,000,000 ns is reported as 1.5. The
        // removal below comes after this, so it is not counted, and the next pass again writes a
        // new file.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QFile::remove(copy);
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_EmbeddedUpload_Large(benchmark::State& state) {
    Workspace& w = Workspace::get();
    int n = 0;
    for (auto _ : state) {
        // Each pass uploads to its own path: users/B/uploads/0_0.wav, then 1_0.wav, and so on.
        const auto ref =
            tc::StorageReference::parse(QStringLiteral("users/B/uploads/%1_0.wav").arg(n++))
                .value();
        QElapsedTimer timer;
        timer.start();
        auto task = w.storage->putFile(ref, w.large, {QStringLiteral("audio/x-wav")});
        QEventLoop loop;
        // quit() has no effect on a loop that is not running yet, so this relies on ended arriving
        // once exec() has begun.
        QObject::connect(task.get(), &tc::UploadTask::ended, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (task->snapshot().state != tc::UploadState::Success) {
            state.SkipWithError(qPrintable(task->snapshot().error->toString()));
            return;
        }
        // Deletes the stored file straight from disk, untimed, so that the passes do not add up to
        // several large files.
        QFile::remove(w.storage->localPath(ref));
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_CpThenSync_Parallel(benchmark::State& state) {
    Workspace& w = Workspace::get();
    const QString target = w.dir + QStringLiteral("/copies");
    for (auto _ : state) {
        // Made anew on each pass because the end of the pass removes the folder with the copies.
        QDir().mkpath(target);
        QStringList copies;
        for (const QString& file : w.small) {
            copies << target + QLatin1Char('/') + QFileInfo(file).fileName();
        }
        QElapsedTimer timer;
        timer.start();
        // The target is appended to a copy of the list, which leaves the shared w.small unchanged
        // for the other benchmarks. cp takes the last argument as the folder to copy into.
        if (!run(QStringLiteral("cp"), QStringList(w.small) << target) ||
            !run(QStringLiteral("sync"), copies)) {
            state.SkipWithError("cp or sync failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QDir(target).removeRecursively();
    }
    // Counts all files of all passes: with the defaults, 3 passes of 20 files of 10 MB are
    // 600,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * kSmallBytes * kSmallCount);
}

// The whole pipeline: picker, storage paths, parallel puts, download URLs,
// records; the completion handler does nothing.
void BM_UploadBatch_Parallel(benchmark::State& state) {
    Workspace& w = Workspace::get();
    FixedPicker picker(w.small);
    const tc::UploadOrigin origin{tc::UploadOwner{tc::DocumentReference(QStringLiteral("users/B"))},
                                  QStringLiteral("P1")};
    for (auto _ : state) {
        // A new batch for each pass, so the failure count and the uploaded records read below
        // belong to this pass alone. The handler calls done at once, which adds next to nothing to
        // the time.
        tc::UploadBatch batch(w.storage,
                              picker,
                              [](const tc::UploadedFileStruct&,
                                 const tc::UploadOrigin&,
                                 std::function<void(tc::Status)> done) { done(tc::Done{}); });
        QEventLoop loop;
        // Connected before the upload is started, so that the end of the batch cannot be missed.
        QObject::connect(&batch, &tc::UploadBatch::batchFinished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        batch.selectAndUpload(origin);
        loop.exec();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (batch.failedFilesCount() > 0) {
            state.SkipWithError(qPrintable(batch.errorAt(0).value_or(tc::Error{}).toString()));
            return;
        }
        // Record paths are relative to the storage root. The files are removed after the time has
        // been taken.
        for (const auto& record : batch.uploadedFiles()) {
            QFile::remove(w.storage->root() + QLatin1Char('/') + record.storagePath());
        }
    }
    state.SetBytesProcessed(state.iterations() * kSmallBytes * kSmallCount);
}

// One large file through the batch, with or without the duplicate check's
// hash (on a storage on this disk the upload runs beside the hash; the
// check answers "no match" once the hash is done, and the file is handed
// over when both are).
void uploadLargeThroughBatch(benchmark::State& state, bool hashed) {
    // Both variants share this body and differ only in the check, so the gap between their times
    // is what the check costs.
    Workspace& w = Workspace::get();
    FixedPicker picker({w.large});
    const tc::UploadOrigin origin{tc::UploadOwner{tc::DocumentReference(QStringLiteral("users/B"))},
                                  QStringLiteral("P1")};
    for (auto _ : state) {
        tc::UploadBatch batch(w.storage,
                              picker,
                              [](const tc::UploadedFileStruct&,
                                 const tc::UploadOrigin&,
                                 std::function<void(tc::Status)> done) { done(tc::Done{}); });
        QString hash;
        if (hashed) {
            // Set before selectAndUpload(), so the check is in place when the file is picked.
            batch.setDuplicateCheck([&hash](const tc::SelectedFileStruct& file,
                                            const tc::UploadOrigin&,
                                            std::function<void(tc::DuplicateCheckResult)> answer) {
                tc::hashAudioContentInBackground(
                    file, QCoreApplication::instance(), [&hash, answer](tc::Result<QString> got) {
                        // A failed hash is stored as an empty string and still answered, so the
                        // batch is not left waiting for the check. The test after the loop then
                        // turns the empty string into an error.
                        hash = got ? *got : QString();
                        answer({hash, std::nullopt});
                    });
            });
        }
        QEventLoop loop;
        QObject::connect(&batch, &tc::UploadBatch::batchFinished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        batch.selectAndUpload(origin);
        loop.exec();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // A pass without a finished hash would make the check look cheaper than it is, so it fails
        // the benchmark instead of being counted.
        if (batch.failedFilesCount() > 0 || (hashed && hash.isEmpty())) {
            state.SkipWithError("the upload or its hash failed");
            return;
        }
        for (const auto& record : batch.uploadedFiles()) {
            QFile::remove(w.storage->root() + QLatin1Char('/') + record.storagePath());
        }
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

void BM_UploadBatch_Large(benchmark::State& state) {
    uploadLargeThroughBatch(state, false);
}

void BM_UploadBatch_LargeHashed(benchmark::State& state) {
    uploadLargeThroughBatch(state, true);
}

// The passes are fixed at three, and the reported time is the one given to SetIterationTime(),
// which leaves out the clean-up. main() looks results up by these function names, so a renamed
// benchmark has to be renamed there too.
BENCHMARK(BM_CpThenSync_Large)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbeddedUpload_Large)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpThenSync_Parallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBatch_Parallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBatch_Large)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBatch_LargeHashed)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time in milliseconds.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Skips aggregates such as means over repetitions, and failed runs. If a benchmark is
            // repeated, the last repetition's value stays.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The bare function name is the key; the full run name also carries suffixes for
                // the iterations and manual time, and would not match the lookups in main(). Times
                // not in milliseconds are taken as nanoseconds: 2,000,000 ns times 1e-6 is 2 ms.
                m_ms[run.run_name.function_name] =
                    run.GetAdjustedRealTime() *
                    (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            }
        }
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
    // Empty when the benchmark failed or was filtered out on the command line, so main() can leave
    // out that comparison.
    std::optional<double> find(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the benchmarks run, since they wait in event loops and the picker
    // answers through a queued call.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tunecrate.upload.info=false"));
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    const auto cp = reporter.find("BM_CpThenSync_Large");
    const auto upload = reporter.find("BM_EmbeddedUpload_Large");
    if (cp && upload && *upload > 0) {
        // Both handle the same number of bytes, so the throughput ratio is the inverse of the time
        // ratio: cp+sync in 700 ms against an upload in 1000 ms gives 0.70, which just meets the
        // goal.
        const double ratio = *cp / *upload;
        std::printf("large file (%lld MB): upload %.0f ms, cp+sync %.0f ms; throughput upload / "
                    "cp+sync = %.2f (goal >= 0.70): %s\n",
                    static_cast<long long>(kLargeBytes / 1'000'000),
                    *upload,
                    *cp,
                    ratio,
                    ratio >= 0.7 ? "met" : "NOT MET");
    }
    const auto cpMany = reporter.find("BM_CpThenSync_Parallel");
    const auto batch = reporter.find("BM_UploadBatch_Parallel");
    if (cpMany && batch && *batch > 0) {
        // Above 1 means the batch finished sooner than cp and sync. This comparison has no goal.
        std::printf("%d files of %lld MB side by side: last completion after %.0f ms; cp+sync of "
                    "the files %.0f ms; cp+sync / upload = %.2f\n",
                    kSmallCount,
                    static_cast<long long>(kSmallBytes / 1'000'000),
                    *batch,
                    *cpMany,
                    *cpMany / *batch);
    }
    const auto plain = reporter.find("BM_UploadBatch_Large");
    const auto hashed = reporter.find("BM_UploadBatch_LargeHashed");
    if (plain && hashed && *plain > 0) {
        // Here it is time over time, so lower is better, the reverse of the first ratio: 1050 ms
        // with the hash against 1000 ms without gives 1.05, within the goal.
        const double ratio = *hashed / *plain;
        std::printf("large file (%lld MB) through the batch: %.0f ms with the duplicate check's "
                    "hash, %.0f ms without; with / without = %.3f (goal <= 1.10): %s\n",
                    static_cast<long long>(kLargeBytes / 1'000'000),
                    *hashed,
                    *plain,
                    ratio,
                    ratio <= 1.10 ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    // A missed goal shows only in the printed text; the exit status stays 0.
    return 0;
}
