// Start-up of the app against the smallest Qt Quick window started the same
// way (bench/startup_baseline), both on one virtual X display (Xvfb) for the
// run, launched alternately. For each launch: the time from just before the
// process is created to the moment its "first-frame" line arrives (the
// programs write it on their first shown frame when
// TUNECRATE_REPORT_FIRST_FRAME=1), and the resident memory (VmRSS) read right
// then. For the app also the time to the first frame of the sign-in screen,
// which by design follows the splash after at least a second, and the memory
// then. Every app launch gets a fresh data folder.
//
// Both programs also report their start-up phases
// (TUNECRATE_REPORT_STARTUP_PHASES=1, src/app/startup_phases.h): when main()
// began, and when each phase ended. The breakdown (medians of each phase's
// length: loading before main(), then each phase since the one before) is
// printed as a table after the run and as counters: app_phase_<phase>_ms,
// base_phase_<phase>_ms.
//
// Counters are medians (p50) over the iterations; first_frame_ratio is the
// app's median over the baseline's. The iteration time is the app's first
// frame. Goals: first_frame_ratio <= 1.25, app_rss_MiB <= 160.
//
// Needs Xvfb on the PATH.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLaunchTimeout = std::chrono::seconds(30);

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A child process whose file descriptor `pipeFd` (2 for stderr) is the write
// end of a pipe read here; its other output is dropped. It dies with this process
// (PR_SET_PDEATHSIG) and is killed when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, int pipeFd) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            // Everything else the child writes goes nowhere.
            const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (devNull >= 0) {
                dup2(devNull, 1);
                dup2(devNull, 2);
            }
            dup2(fds[1], pipeFd); // dup2 clears close-on-exec on the copy
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        m_fd = fds[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // A second to close down, then no more waiting.
            for (int i = 0; i < 100 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                usleep(10'000);
            if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_fd >= 0)
            close(m_fd);
    }

    bool started() const { return m_pid > 0 && m_fd >= 0; }
    pid_t pid() const { return m_pid; }

    // The next line that starts with `prefix`, and when it was read; none
    // when the pipe closes or the time is up first. Other lines are skipped
    // (phase lines are kept, see phases()).
    std::optional<std::pair<std::string, Clock::time_point>>
    waitForLine(const std::string& prefix) {
        const auto deadline = Clock::now() + kLaunchTimeout;
        for (;;) {
            for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                notePhase(line);
                if (line.rfind(prefix, 0) == 0)
                    return std::make_pair(line, Clock::now());
                m_output += line + '\n';
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // What the child wrote that was not asked for (for error messages).
    std::string output() const { return m_output + m_buffer; }

    // The phases read so far: name -> milliseconds since main() began.
    const std::map<std::string, double>& phases() const { return m_phases; }
    // CLOCK_MONOTONIC (the steady clock) when main() began; none if not told.
    std::optional<Clock::time_point> mainStart() const { return m_mainStart; }

    // Resident memory in MiB (VmRSS), or -1.
    double rssMiB() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
        return -1;
    }

private:
    // "main-start <ns>" and "phase <name> <ms>" lines.
    void notePhase(const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "main-start") {
            long long ns = 0;
            if (in >> ns)
                m_mainStart = Clock::time_point(std::chrono::nanoseconds(ns));
        } else if (word == "phase") {
            std::string name;
            double ms = 0;
            if (in >> name >> ms)
                m_phases[name] = ms;
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_output;
    std::map<std::string, double> m_phases;
    std::optional<Clock::time_point> m_mainStart;
};

// The virtual display and the folders of one run.
struct Session {
    QTemporaryDir dir;
    std::optional<Child> xvfb;
    std::string display;
    std::string error;
    int launches = 0;

    Session() {
        if (!dir.isValid()) {
            error = "no temporary folder";
            return;
        }
        const std::string runtime = dir.filePath(QStringLiteral("runtime")).toStdString();
        if (mkdir(runtime.c_str(), 0700) != 0) {
            error = "cannot make " + runtime;
            return;
        }
        const std::string xvfbPath = findOnPath("Xvfb");
        if (xvfbPath.empty()) {
            error = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        // Xvfb picks a free display and writes its number to fd 3.
        xvfb.emplace(
            std::vector<std::string>{
                xvfbPath, "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
            environment({}),
            3);
        auto line = xvfb->started() ? xvfb->waitForLine("") : std::nullopt;
        if (!line || line->first.empty()) {
            error = "Xvfb did not report a display";
            return;
        }
        display = ":" + line->first;
    }

    static std::string findOnPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path ? path : "/usr/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        return {};
    }

    // This process's environment with `set` ("NAME=value") replacing or
    // adding entries, without TUNECRATE_DATA_DIR.
    static std::vector<std::string> environment(const std::vector<std::string>& set) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
                return s.rfind(name + "=", 0) == 0;
            });
            if (!replaced && name != "TUNECRATE_DATA_DIR")
                env.push_back(entry);
        }
        env.insert(env.end(), set.begin(), set.end());
        return env;
    }

    std::vector<std::string> guiEnvironment() const {
        return environment(
            {"DISPLAY=" + display,
             "QT_QPA_PLATFORM=xcb",
             "TUNECRATE_REPORT_FIRST_FRAME=1",
             "TUNECRATE_REPORT_STARTUP_PHASES=1",
             "XDG_RUNTIME_DIR=" + dir.filePath(QStringLiteral("runtime")).toStdString()});
    }

    std::string freshDataDir() {
        return dir.filePath(QStringLiteral("data-%1").arg(++launches)).toStdString();
    }
};

// The phases each program reports, in the order they end (src/app/main.cpp,
// app_shell.cpp); the app's own phases sit between the toolkit and its QML.
// "premain" is loading the program before main(); "graphics" is the app
// waiting for the graphics driver, which loads beside the phases before it.
const std::vector<std::string> kAppPhases{"premain",
                                          "toolkit",
                                          "folders",
                                          "config",
                                          "backends",
                                          "fonts",
                                          "state",
                                          "qml-types",
                                          "graphics",
                                          "qml",
                                          "scene-graph",
                                          "first-frame"};
const std::vector<std::string> kBasePhases{
    "premain", "toolkit", "qml", "scene-graph", "first-frame"};

struct Launch {
    double firstFrameMs = 0;
    double firstFrameRssMiB = 0;
    double signInFrameMs = 0;
    double signInRssMiB = 0;
    // Length of each phase in ms (see kAppPhases).
    std::map<std::string, double> phaseMs;
};

// Phase lengths from the child's report: each phase since the one before it
// in `order`, the first since the process was started at `start`.
std::map<std::string, double>
phaseLengths(const Child& child, Clock::time_point start, const std::vector<std::string>& order) {
    std::map<std::string, double> lengths;
    const auto mainStart = child.mainStart();
    if (!mainStart)
        return lengths;
    double previous = -msBetween(start, *mainStart); // ms since main()
    for (const auto& name : order) {
        const double end = name == "premain" ? 0 : [&] {
            const auto found = child.phases().find(name);
            return found == child.phases().end() ? -1.0 : found->second;
        }();
        if (end < 0)
            continue;
        lengths[name] = end - previous;
        previous = end;
    }
    return lengths;
}

// Starts `args`, waits for its first frame (and, when `signInToo`, the
// sign-in screen's first frame), then stops it.
std::optional<Launch> launch(const Session& session,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& phases,
                             bool signInToo,
                             std::string& error) {
    Launch result;
    const auto start = Clock::now();
    Child child(args, session.guiEnvironment(), 2);
    if (!child.started()) {
        error = "cannot start " + args.front();
        return std::nullopt;
    }
    const auto first = child.waitForLine("first-frame ");
    if (!first) {
        error = args.front() + " showed no first frame:\n" + child.output();
        return std::nullopt;
    }
    result.firstFrameMs = msBetween(start, first->second);
    result.firstFrameRssMiB = child.rssMiB();
    // The phase line of the same frame comes just before or after.
    if (!child.phases().count("first-frame") && !child.waitForLine("phase first-frame ")) {
        error = args.front() + " reported no start-up phases:\n" + child.output();
        return std::nullopt;
    }
    result.phaseMs = phaseLengths(child, start, phases);
    if (signInToo) {
        const auto signIn = child.waitForLine("signin-frame ");
        if (!signIn) {
            error = args.front() + " showed no sign-in screen:\n" + child.output();
            return std::nullopt;
        }
        result.signInFrameMs = msBetween(start, signIn->second);
        result.signInRssMiB = child.rssMiB();
    }
    return result;
}

// The breakdown as a table on stderr (the counters say the same, less
// readably): the median length of each phase, app beside baseline.
void printBreakdown(const std::map<std::string, std::vector<double>>& app,
                    const std::map<std::string, std::vector<double>>& base,
                    double appFirstFrameMs,
                    double baseFirstFrameMs) {
    const auto cell = [](const std::map<std::string, std::vector<double>>& phases,
                         const std::string& name) {
        const auto found = phases.find(name);
        char text[32] = "";
        if (found != phases.end())
            std::snprintf(text, sizeof text, "%8.1f", median(found->second));
        return std::string(text);
    };
    std::fprintf(stderr, "\nStart-up phases, median ms (each since the one before):\n");
    std::fprintf(stderr, "  %-12s %8s %8s\n", "phase", "app", "baseline");
    for (const auto& name : kAppPhases)
        std::fprintf(stderr,
                     "  %-12s %8s %8s\n",
                     name.c_str(),
                     cell(app, name).c_str(),
                     cell(base, name).c_str());
    std::fprintf(stderr,
                 "  %-12s %8.1f %8.1f   ratio %.2f\n\n",
                 "first frame",
                 appFirstFrameMs,
                 baseFirstFrameMs,
                 baseFirstFrameMs > 0 ? appFirstFrameMs / baseFirstFrameMs : 0);
}

void BM_StartupFirstFrame(benchmark::State& state) {
    Session session;
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const auto appArgs = [&session] {
        return std::vector<std::string>{TUNECRATE_APP_PATH, "--data-dir", session.freshDataDir()};
    };
    const std::vector<std::string> baselineArgs{STARTUP_BASELINE_PATH};
    std::string error;

    // One unmeasured pair: the first launches read the libraries from disk.
    if (!launch(session, appArgs(), kAppPhases, false, error) ||
        !launch(session, baselineArgs, kBasePhases, false, error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    std::vector<double> appFrame, appRss, appSignIn, appSignInRss, baseFrame, baseRss;
    std::map<std::string, std::vector<double>> appPhases, basePhases;
    for (auto _ : state) {
        const auto app = launch(session, appArgs(), kAppPhases, true, error);
        const auto base =
            app ? launch(session, baselineArgs, kBasePhases, false, error) : std::nullopt;
        if (!app || !base) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(app->firstFrameMs / 1000.0);
        appFrame.push_back(app->firstFrameMs);
        appRss.push_back(app->firstFrameRssMiB);
        appSignIn.push_back(app->signInFrameMs);
        appSignInRss.push_back(app->signInRssMiB);
        baseFrame.push_back(base->firstFrameMs);
        baseRss.push_back(base->firstFrameRssMiB);
        for (const auto& [name, ms] : app->phaseMs)
            appPhases[name].push_back(ms);
        for (const auto& [name, ms] : base->phaseMs)
            basePhases[name].push_back(ms);
    }
    if (appFrame.empty())
        return;
    const double baseMedian = median(baseFrame);
    state.counters["app_first_frame_ms"] = median(appFrame);
    state.counters["base_first_frame_ms"] = baseMedian;
    state.counters["first_frame_ratio"] = baseMedian > 0 ? median(appFrame) / baseMedian : 0;
    state.counters["app_signin_frame_ms"] = median(appSignIn);
    state.counters["app_rss_MiB"] = median(appRss);
    state.counters["base_rss_MiB"] = median(baseRss);
    state.counters["app_signin_rss_MiB"] = median(appSignInRss);
    for (const auto& [name, values] : appPhases)
        state.counters["app_phase_" + name + "_ms"] = median(values);
    for (const auto& [name, values] : basePhases)
        state.counters["base_phase_" + name + "_ms"] = median(values);
    printBreakdown(appPhases, basePhases, median(appFrame), baseMedian);
}
BENCHMARK(BM_StartupFirstFrame)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
