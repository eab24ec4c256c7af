// The main screen with a large library (2,000 sets of 10 playlists, a
// selected playlist of 1,000 tracks) against the same app with an empty one
// (the same user, no sets, a selected playlist without tracks), in a real
// window on a virtual X display (Xvfb, started here), each measurement in a
// fresh child process (this program run again with a mode, main_screen/).
//
// - BM_MainScreenFirstFrame: from just before the process of the signed-in
//   app is created (the session persists, so it opens the main screen) to its
//   first complete frame (the sidebar's set entries in view with their
//   playlists, the track rows in view created, and a frame swapped after
//   that), and the resident memory (VmRSS) at that moment. Launches alternate
//   between the two libraries after one unmeasured pair. The splash's minimum
//   time is set to 0, so the figures show the work, not the fixed second.
//   Goals: first_frame_ratio <= 1.5, rss_ratio <= 1.5 (large over empty).
// - BM_MainScreenScroll: the intervals between swapped frames while the
//   sidebar and the track list of the large library are scrolled by a fixed
//   step per frame, against a plain ListView of 1,000 text rows in a window of
//   the same size scrolled the same way. Goal: p99 ratio <= 2 for each list.
//
// Both libraries are seeded once per run. Counters are medians over the
// launches (first frame, memory) and percentiles over all frames (scrolling).
// A summary follows Google Benchmark's table. Needs Xvfb on the PATH.

#include "main_screen/child_modes.h"
#include "main_screen/child_process.h"
#include "main_screen/plan.h"

#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

namespace {

using namespace main_screen_bench;
using std::chrono::milliseconds;

constexpr milliseconds kLaunchTimeout{90'000};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nearest-rank percentile (0 < p <= 100) of `values`; 0 when empty.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// The run: its folder, the display, and the two seeded libraries.
struct Run {
    QTemporaryDir dir;
    std::string self;
    std::optional<VirtualDisplay> display;
    std::string large;
    std::string empty;
    double seedLargeMs = 0;
    double seedEmptyMs = 0;
    std::string error;
    int children = 0;

    Run() {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0 || !dir.isValid()) {
            error = "no temporary folder or no path of this program";
            return;
        }
        self.assign(path, static_cast<size_t>(n));
        if (mkdir(file("runtime").c_str(), 0700) != 0) {
            error = "cannot make the runtime folder";
            return;
        }
        display.emplace(file("xvfb.log"));
        if (!display->error().empty()) {
            error = display->error();
            return;
        }
        large = file("large");
        empty = file("empty");
        if (!seed(large, "large", seedLargeMs) || !seed(empty, "empty", seedEmptyMs))
            return;
    }

    // The run, made (and seeded) on first use.
    static Run& get() {
        static Run run;
        made = true;
        return run;
    }
    static inline bool made = false;

    std::string file(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    std::vector<std::string> environment() const {
        return environmentWith({"DISPLAY=" + display->name(),
                                "QT_QPA_PLATFORM=xcb",
                                "XDG_RUNTIME_DIR=" + file("runtime")},
                               {"TUNECRATE_DATA_DIR", "TUNECRATE_REPORT_FIRST_FRAME"});
    }

    // Starts this program in `mode` with `args`; its standard error goes to a
    // log file of its own.
    Child start(const char* mode, const std::vector<std::string>& args) {
        std::vector<std::string> argv{self, mode};
        argv.insert(argv.end(), args.begin(), args.end());
        return Child(argv, environment(), file("child-" + std::to_string(++children) + ".log"));
    }

    bool seed(const std::string& folder, const char* kind, double& ms) {
        Child child = start(kModeSeed, {folder, kind});
        const auto line = child.waitForLine("seeded ", kLaunchTimeout);
        if (!line || !child.finish(milliseconds(10'000))) {
            error = std::string("seeding the ") + kind + " library failed: " + child.error();
            return false;
        }
        ms = std::strtod(line->first.c_str() + 7, nullptr);
        return true;
    }
};

struct Opened {
    double firstFrameMs = 0;
    double rssMiB = 0;
};

std::optional<Opened> openMainScreen(Run& run, const std::string& folder, std::string& error) {
    const auto start = Clock::now();
    Child child = run.start(kModeOpen, {folder});
    const auto line = child.waitForLine("main-frame ", kLaunchTimeout);
    if (!line) {
        error = "the main screen did not show: " + child.error();
        return std::nullopt;
    }
    Opened opened{msBetween(start, line->second),
                  std::strtod(line->first.c_str() + 11, nullptr) / 1024.0};
    if (!child.finish(milliseconds(15'000))) {
        error = "the app did not close cleanly: " + child.error();
        return std::nullopt;
    }
    return opened;
}

// The frame intervals a scrolling child reports.
std::optional<std::vector<double>> framesOf(Child child, std::string& error) {
    const auto line = child.waitForLine("frames ", kLaunchTimeout);
    if (!line) {
        error = "no frame times: " + child.error();
        return std::nullopt;
    }
    std::vector<double> values;
    std::stringstream list(line->first.substr(7));
    for (std::string value; std::getline(list, value, ',');)
        values.push_back(std::strtod(value.c_str(), nullptr));
    if (!child.finish(milliseconds(15'000))) {
        error = "the scrolling child did not close cleanly: " + child.error();
        return std::nullopt;
    }
    return values;
}

// The figures for the summary.
struct Figures {
    std::vector<double> largeMs, emptyMs, largeRss, emptyRss;
    std::vector<double> baseline, sidebar, tracks;
} figures;

void BM_MainScreenFirstFrame(benchmark::State& state) {
    Run& run = Run::get();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    std::string error;
    // One unmeasured pair: the first launches read the program and the files from disk.
    if (!openMainScreen(run, run.large, error) || !openMainScreen(run, run.empty, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool largeFirst = true;
    for (auto _ : state) {
        std::optional<Opened> large, empty;
        if (largeFirst) {
            large = openMainScreen(run, run.large, error);
            empty = large ? openMainScreen(run, run.empty, error) : std::nullopt;
        } else {
            empty = openMainScreen(run, run.empty, error);
            large = empty ? openMainScreen(run, run.large, error) : std::nullopt;
        }
        largeFirst = !largeFirst;
        if (!large || !empty) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(large->firstFrameMs / 1000.0);
        figures.largeMs.push_back(large->firstFrameMs);
        figures.emptyMs.push_back(empty->firstFrameMs);
        figures.largeRss.push_back(large->rssMiB);
        figures.emptyRss.push_back(empty->rssMiB);
    }
    if (figures.largeMs.empty())
        return;
    const double largeMs = percentile(figures.largeMs, 50),
                 emptyMs = percentile(figures.emptyMs, 50);
    const double largeRss = percentile(figures.largeRss, 50),
                 emptyRss = percentile(figures.emptyRss, 50);
    state.counters["large_first_frame_ms"] = largeMs;
    state.counters["empty_first_frame_ms"] = emptyMs;
    state.counters["first_frame_ratio"] = ratio(largeMs, emptyMs);
    state.counters["large_rss_MiB"] = largeRss;
    state.counters["empty_rss_MiB"] = emptyRss;
    state.counters["rss_ratio"] = ratio(largeRss, emptyRss);
}
BENCHMARK(BM_MainScreenFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MainScreenScroll(benchmark::State& state) {
    Run& run = Run::get();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    std::string error;
    for (auto _ : state) {
        const auto baseline = framesOf(run.start(kModeBaseline, {}), error);
        const auto sidebar = baseline
                                 ? framesOf(run.start(kModeScroll, {run.large, "sidebar"}), error)
                                 : std::nullopt;
        const auto tracks =
            sidebar ? framesOf(run.start(kModeScroll, {run.large, "tracks"}), error) : std::nullopt;
        if (!tracks) {
            state.SkipWithError(error.c_str());
            break;
        }
        figures.baseline.insert(figures.baseline.end(), baseline->begin(), baseline->end());
        figures.sidebar.insert(figures.sidebar.end(), sidebar->begin(), sidebar->end());
        figures.tracks.insert(figures.tracks.end(), tracks->begin(), tracks->end());
    }
    if (figures.tracks.empty())
        return;
    const double baseP99 = percentile(figures.baseline, 99);
    state.counters["base_p50_ms"] = percentile(figures.baseline, 50);
    state.counters["base_p99_ms"] = baseP99;
    state.counters["sidebar_p50_ms"] = percentile(figures.sidebar, 50);
    state.counters["sidebar_p99_ms"] = percentile(figures.sidebar, 99);
    state.counters["sidebar_p99_ratio"] = ratio(percentile(figures.sidebar, 99), baseP99);
    state.counters["tracks_p50_ms"] = percentile(figures.tracks, 50);
    state.counters["tracks_p99_ms"] = percentile(figures.tracks, 99);
    state.counters["tracks_p99_ratio"] = ratio(percentile(figures.tracks, 99), baseP99);
}
BENCHMARK(BM_MainScreenScroll)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

const char* verdict(double value, double goal) {
    return value > 0 && value <= goal ? "met" : "MISSED";
}

void printSummary() {
    if (!Run::made || !Run::get().error.empty())
        return;
    const Run& run = Run::get();
    std::printf("\nMain screen: %d sets x %d playlists and %d tracks, against an empty library\n",
                kSets,
                kPlaylistsPerSet,
                kTracks);
    std::printf("  seeding: large library %.0f ms, empty library %.0f ms\n",
                run.seedLargeMs,
                run.seedEmptyMs);
    if (!figures.largeMs.empty()) {
        const double largeMs = percentile(figures.largeMs, 50),
                     emptyMs = percentile(figures.emptyMs, 50);
        const double largeRss = percentile(figures.largeRss, 50),
                     emptyRss = percentile(figures.emptyRss, 50);
        std::printf(
            "  first complete frame (median of %zu): large %.0f ms, empty %.0f ms, ratio %.2fx "
            "(goal <= 1.5x: %s)\n",
            figures.largeMs.size(),
            largeMs,
            emptyMs,
            ratio(largeMs, emptyMs),
            verdict(ratio(largeMs, emptyMs), 1.5));
        std::printf("  resident memory then: large %.0f MiB, empty %.0f MiB, ratio %.2fx (goal <= "
                    "1.5x: %s)\n",
                    largeRss,
                    emptyRss,
                    ratio(largeRss, emptyRss),
                    verdict(ratio(largeRss, emptyRss), 1.5));
    }
    if (!figures.tracks.empty()) {
        const double baseP99 = percentile(figures.baseline, 99);
        std::printf("  frame times scrolling %.0f px per frame (%zu frames each):\n",
                    kScrollStep,
                    figures.tracks.size());
        std::printf("    plain ListView  p50 %6.2f ms  p99 %6.2f ms\n",
                    percentile(figures.baseline, 50),
                    baseP99);
        const auto line = [baseP99](const char* name, const std::vector<double>& frames) {
            const double p99 = percentile(frames, 99);
            std::printf("    %-15s p50 %6.2f ms  p99 %6.2f ms  p99 ratio %.2fx (goal <= 2x: %s)\n",
                        name,
                        percentile(frames, 50),
                        p99,
                        ratio(p99, baseP99),
                        verdict(ratio(p99, baseP99), 2));
        };
        line("sidebar", figures.sidebar);
        line("track list", figures.tracks);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (const int status = runChildMode(argc, argv); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
