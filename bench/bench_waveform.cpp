// Waveforms: what analysing a track costs, what its summary weighs, and what
// drawing one behind every track row costs while the list scrolls.
//
// - BM_Analyse: a 5-minute 44.1 kHz stereo 192 kbit/s mp3 (mixed tones whose
//   loudness swells and falls, made with ffmpeg at run time) analysed through
//   the WaveformService into a fresh, empty cache folder: the wall time from
//   request() to status Ready (ours_ms), against `gst-launch-1.0 -q filesrc
//   ! decodebin ! fakesink` on the same file in the same iteration, timed
//   from just before its process is created to its exit (bare_decode_ms).
//   cached_ms is a second request for the file after the service was
//   restarted on the same folder (a cache hit: the file's content key is
//   computed, the summary read). Goal: ratio (medians) <= 1.5.
//   In the same iteration the file is analysed once more, into another
//   fresh folder, with the loudness left unmeasured (the outline alone, as
//   before loudness was measured): outline_only_ms. Goal: loudness_ratio
//   (ours / outline only, medians) <= 1.3.
// - BM_SummaryMemory: the bytes of that summary in memory (byteSize) and
//   stored (encode); and the resident-memory growth per summary while the
//   service holds 1,000 of them (1,000 one-line files whose cache entries
//   each hold the 5-minute summary). Goal: <= 64 KB per track.
// - BM_ScrollFrames: the real app (signed up through its screens) with two
//   playlists of 1,000 tracks, scrolled by 40 px per drawn frame; the frame
//   intervals are kept. "with": every track is a 10 s wav whose summary is
//   known before the scroll, so every row draws its waveform. "without":
//   every track is a missing file, so no summary exists and a row draws the
//   flat line of a failed analysis (2 vertices, not 2 per pixel column). The
//   rows are otherwise the same (a player card does not open its file until
//   played); the two alternate, three times each. Clearing each view's
//   `source` instead would let rows made during the scroll draw a waveform
//   for a frame first, and the clearing would sit in the timed frames.
//   Goal: p99 ratio (with / without) <= 1.2.
//
// One run each, release build (`cmake --preset release`), 2 cores shared
// with other work; medians (scroll: with / without); all goals met:
//   offscreen:       analyse 851 ms, gst-launch 692 ms, ratio 1.23; cache hit
//                    44 ms; summary 5,552 B in memory, 5,405 B stored,
//                    5.3 KiB resident per summary held; scroll p50 5.71 /
//                    5.68 ms, p99 12.44 / 12.60 ms, p99 ratio 0.99.
//   virtual display: analyse 669 ms, gst-launch 526 ms, ratio 1.27; cache hit
//                    38 ms; 5.5 KiB per summary; scroll p50 11.16 / 9.67 ms,
//                    p99 26.93 / 24.47 ms, p99 ratio 1.10.
// Both ratios swing with the load of the shared machine. Analysis, over 14
// runs: 0.85 to 1.84, median 1.42, five misses; 1.23 to 1.29 when quiet. Our
// decode costs ~1.5x gst-launch's CPU (perf): Qt's decoder runs a playbin
// (its sink's queue thread, conversion, volume) and hands every buffer to
// the worker as a queued signal, and the content key hashes the whole file
// first (most of cached_ms); the summary's own loop is under a tenth. When
// a core is idle the threads overlap and the wall ratio drops. Scrolling on
// the virtual display, over nine runs: p99 ratio 1.04 to 1.42 (median 1.09,
// two misses), p50 ratio 1.1 to 1.3; the extra time is llvmpipe rasterising
// the blended lines (updatePaintNode is under 0.1% of samples), and a
// triangle strip instead of lines was no faster. Offscreen, the software
// renderer skips the custom geometry, so only the display run shows it.
//
// Run it offscreen (QT_QPA_PLATFORM=offscreen, the default here) or on a
// virtual display (scripts/on-virtual-display.sh) for real OpenGL frames.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/waveform/waveform_cache.h"
#include "item_tree.h"
#include "library_seed.h"
#include "waveform/waveform_service.h"
#include "waveform/waveform_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::ui::WaveformService;

void allowTemporaryFiles();

namespace {

constexpr int kTracks = 1000;
constexpr int kSummaries = 1000;
constexpr double kScrollStep = 40;
constexpr int kWarmUpFrames = 10;
constexpr int kTimedFrames = 300;
constexpr int kShortSeconds = 10;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[index];
}

double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Space-separated arguments (none of them with a space).
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

// Runs a program to its end; false when it could not run or failed.
bool run(const QString& program, const QStringList& arguments, int timeoutMs = 120'000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Resident memory of this process in KiB (Linux), -1 when unknown.
double residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// Waits (running the event loop) until `source` is Ready or Failed; false
// after `timeoutMs`.
bool waitAnalysed(const QString& source, int timeoutMs = 60'000) {
    WaveformService& service = WaveformService::instance();
    const auto done = [&] {
        const auto status = service.status(source);
        return status == WaveformService::Status::Ready ||
               status == WaveformService::Status::Failed;
    };
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&service, &WaveformService::changed, &loop, [&](const QString&) {
        if (done())
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}

// The audio files of the run, made once.
struct Audio {
    QTemporaryDir dir;
    QString mp3;   // 5 minutes
    QString wav;   // kShortSeconds
    QString error; // why they could not be made

    static Audio& get() {
        static Audio audio;
        return audio;
    }

private:
    Audio() {
        mp3 = dir.filePath(QStringLiteral("five-minutes.mp3"));
        wav = dir.filePath(QStringLiteral("short.wav"));
        // Left: 220 Hz swelling over 10 s plus 660 Hz; right: 330 Hz
        // swelling over 20 s plus a quieter 880 Hz.
        const QString tones = QStringLiteral(
            "aevalsrc=0.5*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*0.1*t))+0.2*sin(2*PI*660*t)"
            "|0.4*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.05*t))+0.1*sin(2*PI*880*t)"
            ":s=44100:d=300");
        if (!run(QStringLiteral("ffmpeg"),
                 words("-v error -y -f lavfi -i")
                     << tones << words("-c:a libmp3lame -b:a 192k") << mp3)) {
            error = QStringLiteral("ffmpeg could not make the mp3");
            return;
        }
        if (!run(QStringLiteral("sox"),
                 words("-n -r 44100 -c 2 -b 16")
                     << wav << QStringLiteral("synth") << QString::number(kShortSeconds)
                     << words("sine 220 sine 330 tremolo 0.5 80")))
            error = QStringLiteral("sox could not make the wav");
    }
};

// Analyses `path` through the service with the cache in `folder`; the wall
// time in ms from request() to Ready, or -1.
double analyseMs(const QString& folder, const QString& path) {
    WaveformService& service = WaveformService::instance();
    service.setCacheFolder(folder);
    QElapsedTimer clock;
    clock.start();
    service.request(path);
    const bool done = waitAnalysed(path);
    const double ms = msSince(clock);
    return done && service.status(path) == WaveformService::Status::Ready ? ms : -1;
}

double bareDecodeMs(const QString& path) {
    QElapsedTimer clock;
    clock.start();
    const bool ok = run(QStringLiteral("gst-launch-1.0"),
                        words("-q filesrc") << QStringLiteral("location=") + path
                                            << words("! decodebin ! fakesink"));
    const double ms = msSince(clock);
    return ok ? ms : -1;
}

void BM_Analyse(benchmark::State& state) {
    Audio& audio = Audio::get();
    if (!audio.error.isEmpty()) {
        state.SkipWithError(qPrintable(audio.error));
        return;
    }
    std::vector<double> ours, bare, cached, outlineOnly;
    int decodes = 0;
    for (auto _ : state) {
        QTemporaryDir plain;
        WaveformService::instance().setMeasuresLoudness(false);
        const double o = analyseMs(plain.path(), audio.mp3);
        WaveformService::instance().setMeasuresLoudness(true);
        QTemporaryDir folder;
        const double a = analyseMs(folder.path(), audio.mp3);
        decodes += WaveformService::instance().decodesRun();
        const double c = analyseMs(folder.path(), audio.mp3);
        if (WaveformService::instance().decodesRun() != 0) {
            state.SkipWithError("the second analysis decoded again: the cache was missed");
            break;
        }
        const double b = bareDecodeMs(audio.mp3);
        if (a < 0 || b < 0 || c < 0 || o < 0) {
            state.SkipWithError("an analysis or gst-launch-1.0 failed");
            break;
        }
        state.SetIterationTime(a / 1000);
        ours.push_back(a);
        cached.push_back(c);
        bare.push_back(b);
        outlineOnly.push_back(o);
    }
    if (ours.empty())
        return;
    const double ratio = percentile(ours, 0.5) / percentile(bare, 0.5);
    state.counters["ours_ms"] = percentile(ours, 0.5);
    state.counters["bare_decode_ms"] = percentile(bare, 0.5);
    state.counters["ratio"] = ratio;
    state.counters["cached_ms"] = percentile(cached, 0.5);
    state.counters["decodes"] = decodes;
    const double loudnessRatio = percentile(ours, 0.5) / percentile(outlineOnly, 0.5);
    state.counters["outline_only_ms"] = percentile(outlineOnly, 0.5);
    state.counters["loudness_ratio"] = loudnessRatio;
    std::printf("analyse 5 min mp3: ours %.0f ms, gst-launch decode %.0f ms, ratio %.2f (goal <= "
                "1.5: %s); cache hit %.1f ms\n",
                percentile(ours, 0.5),
                percentile(bare, 0.5),
                ratio,
                ratio <= 1.5 ? "met" : "MISSED",
                percentile(cached, 0.5));
    std::printf("with loudness %.0f ms, outline only %.0f ms, ratio %.2f (goal <= 1.3: %s)\n",
                percentile(ours, 0.5),
                percentile(outlineOnly, 0.5),
                loudnessRatio,
                loudnessRatio <= 1.3 ? "met" : "MISSED");
}
BENCHMARK(BM_Analyse)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SummaryMemory(benchmark::State& state) {
    Audio& audio = Audio::get();
    if (!audio.error.isEmpty()) {
        state.SkipWithError(qPrintable(audio.error));
        return;
    }
    WaveformService& service = WaveformService::instance();
    QTemporaryDir folder;
    QTemporaryDir files;
    double bytes = 0, encoded = 0, perSummaryKiB = 0;
    for (auto _ : state) {
        if (analyseMs(folder.path(), audio.mp3) < 0) {
            state.SkipWithError("the analysis failed");
            return;
        }
        const auto summary = service.summary(audio.mp3);
        bytes = static_cast<double>(summary->byteSize());
        encoded = static_cast<double>(summary->encode().size());

        // 1,000 sources, each a distinct file whose cache entry holds the
        // 5-minute summary: the service loads each from the cache.
        const tc::WaveformCache cache(folder.path());
        QStringList sources;
        for (int i = 0; i < kSummaries; ++i) {
            const QString path = files.filePath(QStringLiteral("%1.txt").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) < 0) {
                state.SkipWithError("cannot write the source files");
                return;
            }
            file.close();
            const auto key = tc::WaveformCache::keyOfFile(path);
            if (!key || !cache.store(*key, *summary)) {
                state.SkipWithError("cannot fill the cache");
                return;
            }
            sources << path;
        }
        service.setCacheFolder(folder.path());
        const double before = residentKiB();
        for (const QString& source : std::as_const(sources))
            service.request(source);
        if (!QTest::qWaitFor([&] { return service.analysesFinished() == kSummaries; }, 120'000)) {
            state.SkipWithError("the 1,000 summaries were not loaded");
            return;
        }
        for (const QString& source : std::as_const(sources))
            if (service.status(source) != WaveformService::Status::Ready) {
                state.SkipWithError("a summary was not loaded from the cache");
                return;
            }
        perSummaryKiB = (residentKiB() - before) / kSummaries;
        state.SetIterationTime(1e-3);
        service.setCacheFolder(folder.path()); // lets the 1,000 go
    }
    state.counters["bytes_in_memory"] = bytes;
    state.counters["bytes_encoded"] = encoded;
    state.counters["rss_kib_per_summary"] = perSummaryKiB;
    std::printf("5 min summary: %.0f bytes in memory, %.0f stored; resident growth %.1f KiB per "
                "summary held (goal <= 64 KB: %s)\n",
                bytes,
                encoded,
                perSummaryKiB,
                std::max(bytes, perSummaryKiB * 1024) <= 64 * 1024 ? "met" : "MISSED");
}
BENCHMARK(BM_SummaryMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Waits for the next frame the window draws; false after `timeoutMs`.
bool nextFrame(QQuickWindow* window, int timeoutMs = 2000) {
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(timeoutMs);
}

// The app with two playlists of kTracks tracks: "with" (every track the
// short wav) and "without" (every track a missing file).
struct App {
    std::unique_ptr<AppDriver> driver;
    QString wavUrl;

    bool open() {
        const Audio& audio = Audio::get();
        if (!audio.error.isEmpty())
            return false;
        wavUrl = QUrl::fromLocalFile(audio.wav).toString();
        driver = std::make_unique<AppDriver>();
        if (!driver->startAndSettle())
            return false;
        allowTemporaryFiles();
        driver->signUpThroughScreens(QStringLiteral("Ann Example"),
                                     QStringLiteral("ann@example.com"),
                                     QStringLiteral("correct horse"));
        if (!driver->waitForVisible(QStringLiteral("tunecrateWidget")))
            return false;
        const auto set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s"));
        const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
        const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Set")));
        const QString missing = QStringLiteral("file:///nonexistent/tunecrate-bench/missing.wav");
        for (const auto& [id, url] : {std::pair{QStringLiteral("with"), wavUrl},
                                      std::pair{QStringLiteral("without"), missing}}) {
            const auto playlist = playlists.document(id);
            batch.set(playlist, playlistData(set, id));
            for (int t = 0; t < kTracks; ++t)
                batch.set(
                    tracks.document(QStringLiteral("%1%2").arg(id).arg(t)),
                    trackData(playlist, QStringLiteral("Take %1").arg(t), t, kShortSeconds, url));
        }
        if (!commit(std::move(batch)))
            return false;
        // The summary is known before any row asks, so every row draws it.
        WaveformService::instance().request(wavUrl);
        return waitAnalysed(wavUrl) &&
               WaveformService::instance().status(wavUrl) == WaveformService::Status::Ready;
    }

    // Shows playlist `id` scrolled to its top; the list, or null.
    QQuickItem* show(const QString& id) {
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(id);
        tc::LKAppState::instance().update();
        if (!driver->waitForVisible(QStringLiteral("trackRow_%1%2").arg(id).arg(3), 20000))
            return nullptr;
        QQuickItem* list = driver->find(QStringLiteral("trackList"));
        if (list)
            list->setProperty("contentY", list->property("originY"));
        for (int i = 0; i < 5; ++i)
            nextFrame(driver->window());
        return list;
    }
};

bool appMade = false;

App& app() {
    static App a;
    appMade = true;
    static const bool opened = a.open();
    if (!opened)
        std::fprintf(stderr, "the app with the two playlists did not open\n");
    return a;
}

// Scrolls `list` by kScrollStep per drawn frame; the intervals in ms after
// the warm-up frames.
std::vector<double> scrollFrames(QQuickWindow* window, QQuickItem* list) {
    std::vector<double> intervals;
    QElapsedTimer clock;
    nextFrame(window);
    clock.start();
    for (int i = 0; i < kWarmUpFrames + kTimedFrames; ++i) {
        list->setProperty("contentY", list->property("contentY").toDouble() + kScrollStep);
        if (!nextFrame(window))
            break;
        if (i >= kWarmUpFrames)
            intervals.push_back(msSince(clock));
        clock.restart();
    }
    return intervals;
}

// The drawn columns of the waveform of row `id` (-1 when not found).
int drawnColumns(AppDriver& driver, const QString& id) {
    auto* view = qobject_cast<tc::ui::WaveformView*>(
        findItem(driver.find(QStringLiteral("trackRow_") + id), QStringLiteral("trackWaveform")));
    return view ? view->drawnColumns() : -1;
}

void BM_ScrollFrames(benchmark::State& state) {
    App& a = app();
    if (!a.driver ||
        WaveformService::instance().status(a.wavUrl) != WaveformService::Status::Ready) {
        state.SkipWithError("no app");
        return;
    }
    std::vector<double> with, without;
    for (auto _ : state) {
        QQuickItem* list = a.show(QStringLiteral("with"));
        if (!list || drawnColumns(*a.driver, QStringLiteral("with3")) <= 0) {
            state.SkipWithError("the rows of the wav playlist draw no waveform");
            return;
        }
        const auto w = scrollFrames(a.driver->window(), list);
        list = a.show(QStringLiteral("without"));
        if (!list || drawnColumns(*a.driver, QStringLiteral("without3")) != 0) {
            state.SkipWithError("the rows of the missing files draw more than a line");
            return;
        }
        const auto n = scrollFrames(a.driver->window(), list);
        if (w.size() < kTimedFrames / 2 || n.size() < kTimedFrames / 2) {
            state.SkipWithError("frames stopped coming while scrolling");
            return;
        }
        with.insert(with.end(), w.begin(), w.end());
        without.insert(without.end(), n.begin(), n.end());
        state.SetIterationTime(percentile(w, 0.99) / 1000);
    }
    const double ratio = percentile(with, 0.99) / std::max(1e-9, percentile(without, 0.99));
    state.counters["with_p50_ms"] = percentile(with, 0.5);
    state.counters["with_p99_ms"] = percentile(with, 0.99);
    state.counters["without_p50_ms"] = percentile(without, 0.5);
    state.counters["without_p99_ms"] = percentile(without, 0.99);
    state.counters["p99_ratio"] = ratio;
    state.counters["p50_ratio"] = percentile(with, 0.5) / std::max(1e-9, percentile(without, 0.5));
    std::printf("scroll 1,000 rows: with waveforms p50 %.2f ms, p99 %.2f ms; without p50 %.2f ms, "
                "p99 %.2f ms; p99 ratio %.2f (goal <= 1.2: %s)\n",
                percentile(with, 0.5),
                percentile(with, 0.99),
                percentile(without, 0.5),
                percentile(without, 0.99),
                ratio,
                ratio <= 1.2 ? "met" : "MISSED");
}
BENCHMARK(BM_ScrollFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmark's audio lives in temporary folders: the waveform may read
// there (the app reads only its own files).
void allowTemporaryFiles() {
    tc::ui::WaveformSources sources = WaveformService::instance().sources();
    sources.localFolders.append(QDir::tempPath());
    WaveformService::instance().setSources(sources);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    allowTemporaryFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (appMade)
        app().driver.reset();
    WaveformService::instance().shutDown();
    benchmark::Shutdown();
    return 0;
}
