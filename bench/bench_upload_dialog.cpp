// What the upload dialog's model adds to an upload: 20 files of 10 MB go
// through the core's upload batch alone, and through the dialog's model
// (UploadTracksModel: its batch, its redraws and its cards), in the same run,
// on the same embedded object storage. Reported:
// - the time until the last track is handed to the completion handler (and,
//   through the model, until the view's last card shows it finished), and the
//   ratio model / core (goal: at most 1.20);
// - the view's redraws per second while uploading (the model's `changed`
//   signal), against the display's frame rate (goal: at most the frame rate),
//   beside the progress events per second the batch reports.
//
// Sizes (MB = 1,000,000 bytes), from the environment for a quick run:
//   TUNECRATE_BENCH_PARALLEL_MB    each file, 10 by default
//   TUNECRATE_BENCH_PARALLEL_COUNT the number of files, 20 by default

#include "core/app/service_locator.h"
#include "core/storage/embedded_object_storage.h"
#include "core/storage/upload_batch.h"
#include "upload/upload_services.h"
#include "upload/upload_tracks_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The value must parse whole as a decimal number above zero. Unset, empty, malformed, zero and
// negative values all give the fallback, so a bad setting cannot produce an empty or negative
// workload.
qint64 envInt(const char* name, qint64 fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    return ok && parsed > 0 ? parsed : fallback;
}

// Read while statics are initialised, before main runs, so the variables must already be set when
// the process starts.
const qint64 kFileBytes = envInt("TUNECRATE_BENCH_PARALLEL_MB", 10) * 1'000'000;
const int kFileCount = static_cast<int>(envInt("TUNECRATE_BENCH_PARALLEL_COUNT", 20));

// Writes the file in blocks of 1 MiB, the last one cut to what is left: 10,000,000 bytes become
// nine blocks of 1,048,576 and one of 562,816. A file that cannot be opened ends the process.
void writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        // fillRange counts 32-bit words, hence the division by 4. The block is refilled on every
        // pass, so the file does not repeat one random block.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        file.write(block.constData(), n);
        left -= n;
    }
    // The flush must come first: it hands QFile's own buffer to the system, and fsync reaches only
    // what the system already has. Waiting here keeps the write-back of the source files out of
    // the timed uploads.
    file.flush();
    ::fsync(file.handle());
}

// Answers every pick with the same files.
class FixedPicker final : public tc::FilePicker {
public:
    explicit FixedPicker(QStringList paths) : m_paths(std::move(paths)) {}
    // The answer is queued on the context, so the callback runs from the event loop after
    // pickFiles has returned, and is dropped if the context dies first. Both benchmarks rely on
    // this: they call selectAndUpload before loop.exec(), and a quit() issued before exec() would
    // be lost.
    void pickFiles(const QStringList&, QObject* context, Callback callback) override {
        std::vector<tc::PickedFile> files;
        for (const QString& path : m_paths)
            files.push_back({path, QFileInfo(path).fileName()});
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), files] { callback(files); },
            Qt::QueuedConnection);
    }

private:
    QStringList m_paths;
};

// The handler of both runs: counts the tracks it is given.
struct TrackCounter {
    int tracks = 0;
    // Called after each track.
    std::function<void()> onTrack;
    // The returned handler holds a pointer to this counter, so the counter must stay in place and
    // outlive whatever calls the handler. Because onTrack is looked up at each call, it can be set
    // after the handler was handed out.
    tc::UploadCompletionHandler handler() {
        return [this](const tc::UploadedFileStruct&,
                      const tc::UploadOrigin&,
                      std::function<void(tc::Status)> done) {
            // The count rises first so that onTrack sees the current track included, and done runs
            // before onTrack so the uploader has its answer before the loop can be told to quit.
            ++tracks;
            done(tc::Done{});
            if (onTrack)
                onTrack();
        };
    }
};

// Files, storage and picker shared by both benchmarks, so they upload identical bytes to the same
// place. The temporary folder is declared first and therefore destroyed last, after the storage
// that lives inside it.
struct Workspace {
    QTemporaryDir temporary;
    QStringList files;
    std::shared_ptr<tc::EmbeddedObjectStorage> storage;
    std::shared_ptr<FixedPicker> picker;
    tc::UploadOrigin origin{tc::UploadOwner{tc::DocumentReference(QStringLiteral("users/B"))},
                            QStringLiteral("P1")};

    Workspace() {
        for (int i = 0; i < kFileCount; ++i) {
            files << temporary.filePath(QStringLiteral("take%1.wav").arg(i));
            writeRandomFile(files.back(), kFileBytes);
        }
        storage = std::move(tc::EmbeddedObjectStorage::open(
                                temporary.filePath(QStringLiteral("storage")),
                                [] { return std::optional<QString>(QStringLiteral("B")); }))
                      .value();
        picker = std::make_shared<FixedPicker>(files);
    }
    // Deletes the uploaded objects between iterations, outside the timed span. With the defaults
    // each iteration would otherwise leave another 200 MB in the storage folder.
    void removeObjects(const QList<tc::UploadedFileStruct>& records) {
        for (const auto& record : records)
            QFile::remove(storage->root() + QLatin1Char('/') + record.storagePath());
    }
    // Built on the first call, which each benchmark makes before its timing loop, so writing the
    // source files is not measured.
    static Workspace& get() {
        static Workspace workspace;
        return workspace;
    }
};

// Per-run figures for the summary.
std::map<std::string, double> counters;

void BM_CoreBatch(benchmark::State& state) {
    Workspace& w = Workspace::get();
    double events = 0;
    double seconds = 0;
    for (auto _ : state) {
        TrackCounter counter;
        tc::UploadBatch batch(w.storage, *w.picker, counter.handler());
        int changes = 0;
        QObject::connect(&batch, &tc::UploadBatch::changed, [&changes] { ++changes; });
        QEventLoop loop;
        QElapsedTimer timer;
        counter.onTrack = [&] {
            if (counter.tracks == kFileCount)
                loop.quit();
        };
        timer.start();
        batch.selectAndUpload(w.origin);
        loop.exec();
        // Taken as soon as the loop ends, before the failure check and the clean-up.
        // SetIterationTime expects seconds, hence the division by 1e9.
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        events += changes;
        seconds += elapsed;
        if (batch.failedFilesCount() > 0) {
            state.SkipWithError(qPrintable(batch.errorAt(0).value_or(tc::Error{}).toString()));
            return;
        }
        w.removeObjects(batch.uploadedFiles());
    }
    // Total events over total time, not a mean of the per-iteration rates, so longer iterations
    // weigh more. main reads the figure under this same key.
    counters["core events/s"] = seconds > 0 ? events / seconds : 0;
}

void BM_DialogModel(benchmark::State& state) {
    Workspace& w = Workspace::get();
    double redraws = 0;
    double seconds = 0;
    for (auto _ : state) {
        TrackCounter counter;
        auto services = std::make_shared<tc::ui::UploadServices>();
        services->storage = w.storage;
        services->picker = w.picker;
        services->completionHandler = counter.handler();
        // Every file plays: the core batch alone checks none, and the
        // player's probe is not what is measured here.
        services->playabilityCheck = [](const tc::UploadedFileStruct&,
                                        QObject* context,
                                        std::function<void(const std::optional<QString>&)> answer) {
            QMetaObject::invokeMethod(
                context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        };
        // The services, with this iteration's counter inside, are registered before the model is
        // constructed and attached; the previous registration is removed first.
        tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
        tc::ServiceLocator::instance().add(services);

        tc::ui::UploadTracksModel model;
        model.attach();
        const auto lastCardFinished = [&model] {
            const auto& cards = model.cards()->cards();
            // The size check is needed because all_of is true for an empty list, which would
            // report success before any card exists.
            return cards.size() == kFileCount &&
                   std::all_of(
                       cards.begin(), cards.end(), [](const auto& c) { return c.finished; });
        };
        QEventLoop loop;
        // Runs after each track and on each changed signal, since either condition may be met
        // last. If the 20th track is counted while its card is still unfinished, a later changed
        // signal ends the loop.
        const auto quitWhenShown = [&] {
            if (counter.tracks == kFileCount && lastCardFinished())
                loop.quit();
        };
        counter.onTrack = quitWhenShown;
        // The loop is the connection's context, so the connection ends with the loop, which is
        // destroyed before the model.
        QObject::connect(&model, &tc::ui::UploadViewModel::changed, &loop, quitWhenShown);
        // The redraw count runs on over the model's life; subtracting this start value leaves out
        // redraws caused by attaching.
        const int before = model.redrawCount();
        QElapsedTimer timer;
        timer.start();
        model.batch()->selectAndUpload(w.origin);
        loop.exec();
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        redraws += model.redrawCount() - before;
        seconds += elapsed;
        if (model.failedFilesCount() > 0) {
            state.SkipWithError("an upload failed");
            return;
        }
        // The records are read from the model's batch before the model is disposed of.
        w.removeObjects(model.batch()->uploadedFiles());
        model.dispose();
        tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
    }
    counters["redraws/s"] = seconds > 0 ? redraws / seconds : 0;
}

// Manual time makes the library report the values given to SetIterationTime, leaving out set-up
// and clean-up inside the loop.
BENCHMARK(BM_CoreBatch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogModel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the time per iteration, in the benchmark's unit of milliseconds, before printing as
    // usual. Aggregates and failed runs are left out, and with repetitions the last one wins. The
    // key is the bare function name, without suffixes for iterations or manual time, so main can
    // look it up directly.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::optional<double> find(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which picks its platform plugin on construction. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tunecrate.upload.info=false"));
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    const auto core = reporter.find("BM_CoreBatch");
    const auto model = reporter.find("BM_DialogModel");
    // The ratio needs both times, so it is not printed when a filter left one benchmark out or one
    // failed. For example, 1,150 ms against 1,000 ms gives 1.15, which meets the goal.
    if (core && model && *core > 0) {
        const double ratio = *model / *core;
        std::printf("%d files of %lld MB: last track after %.0f ms through the dialog's model, "
                    "%.0f ms through the batch alone; model / batch = %.2f (goal <= 1.20): %s\n",
                    kFileCount,
                    static_cast<long long>(kFileBytes / 1'000'000),
                    *model,
                    *core,
                    ratio,
                    ratio <= 1.2 ? "met" : "NOT MET");
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, or a reported rate of 1 Hz or less, 60 frames per second serves as the
    // limit.
    const double frameRate = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    const double redraws = counters["redraws/s"];
    std::printf("redraws while uploading: %.1f/s for %.1f batch events/s; display %.0f frames/s "
                "(goal <= frame rate): %s\n",
                redraws,
                counters["core events/s"],
                frameRate,
                redraws <= frameRate ? "met" : "NOT MET");
    benchmark::Shutdown();
    return 0;
}
