#pragma once

// The parent side of bench_main_screen: child processes that report on a pipe,
// and the virtual X display they share.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace main_screen_bench {

using Clock = std::chrono::steady_clock;

// The file descriptor on which a child writes its report lines.
inline constexpr int kReportFd = 3;

// A child process: `args` run with `env`; its descriptor kReportFd is the write
// end of a pipe read here, its standard output goes nowhere and its standard
// error to `logFile`. It dies with this process (PR_SET_PDEATHSIG) and is
// killed, if still running, when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& args,
          const std::vector<std::string>& env,
          const std::string& logFile);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool started() const { return m_pid > 0 && m_fd >= 0; }

    // The next report line that starts with `prefix` and when it was read; none
    // when the pipe closes or `timeout` passes first. A line starting with
    // "error " ends the wait too (its text is then in error()).
    std::optional<std::pair<std::string, Clock::time_point>>
    waitForLine(const std::string& prefix, std::chrono::milliseconds timeout);

    // Waits up to `timeout` for the child to exit by itself, then ends it
    // (SIGTERM, a second later SIGKILL); true when it exited with status 0.
    bool finish(std::chrono::milliseconds timeout);

    // Why the last wait failed: the child's "error" line or the end of its log.
    std::string error() const;

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_errorLine;
    std::string m_logFile;
};

// An Xvfb server on a free display (1280x900, 24 bit) for the lifetime of the
// object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& logFile);
    // ":N", or "" when the server did not start (see error()).
    const std::string& name() const { return m_name; }
    const std::string& error() const { return m_error; }

private:
    std::optional<Child> m_server;
    std::string m_name;
    std::string m_error;
};

// The full path of `name` on PATH, or "".
std::string findOnPath(const std::string& name);

// This process's environment with `set` ("NAME=value") replacing or adding
// entries and the entries named in `unset` left out.
std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset);

} // namespace main_screen_bench
