/*
 * Starts child processes and talks to them over a pipe. The constructor forks and wires the
 * descriptors, waitForLine turns the bytes read from the pipe into lines, and finish reaps the
 * process, from the destructor at the latest. A failure is kept as text for error() rather than
 * thrown. VirtualDisplay is built on the same mechanism: it starts Xvfb as a Child and takes the
 * first reported line as the display number.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace main_screen_bench {

namespace {

// The result points into `strings`, which must outlive it unchanged. execve needs the null pointer
// at the end to find where the array stops.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// With a limit of 1500, a 2000 byte file gives "..." and its last 1500 bytes; a file that cannot
// be opened gives an empty string.
std::string tailOf(const std::string& file, size_t bytes) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
}

} // namespace

Child::Child(const std::vector<std::string>& args,
             const std::vector<std::string>& env,
             const std::string& logFile)
    : m_logFile(logFile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Built before fork() so that the child does not allocate memory between fork and execve.
    auto argv = pointers(args);
    auto envp = pointers(env);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal is sent only for a parent that ends after prctl. If it ended between
        // fork and prctl, the child already has another parent and must leave by itself.
        if (getppid() != parent)
            _exit(127);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int log = logFile.empty()
                            ? devNull
                            : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(devNull, 1);
        dup2(log >= 0 ? log : devNull, 2);
        dup2(fds[1], kReportFd); // dup2 clears close-on-exec on the copy
        // execve does not search PATH, so args[0] has to be a usable path such as findOnPath
        // returns. It returns only on failure, and _exit then leaves without running the parent's
        // exit handlers in the copy.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up its write end, or read() in waitForLine would never see the end of
    // the pipe after the child exits.
    close(fds[1]);
    if (m_pid > 0)
        m_fd = fds[0];
    else
        close(fds[0]);
}

Child::~Child() {
    (void)finish(std::chrono::milliseconds(0));
    if (m_fd >= 0)
        close(m_fd);
}

bool Child::finish(std::chrono::milliseconds timeout) {
    // True after a failed fork and after an earlier finish(), so a second call returns false even
    // if the first succeeded, and the destructor can call it regardless.
    if (m_pid <= 0)
        return false;
    int status = 0;
    const auto deadline = Clock::now() + timeout;
    pid_t done = 0;
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        usleep(5'000);
    if (done == 0) {
        // Asked to end first (Xvfb then removes its lock and socket), then killed.
        kill(m_pid, SIGTERM);
        pid_t ended = 0;
        // 200 polls of 5 ms give the child about one second to react to SIGTERM.
        for (int i = 0; i < 200 && (ended = waitpid(m_pid, &status, WNOHANG)) == 0; ++i)
            usleep(5'000);
        if (ended == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        status = -1;
    }
    // Once reaped, the process id may be reused by the system, so it must not be signalled or
    // waited for again.
    m_pid = -1;
    // `done` is still 0 for a child that had to be signalled, so it counts as failed even if it
    // then exited with 0.
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::pair<std::string, Clock::time_point>>
Child::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Complete lines are used up before the next read. Lines that match neither prefix are
        // dropped, while those after a match stay in m_buffer for the next call.
        for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            // Tested before "error ", so an empty prefix accepts whatever line comes first. The
            // time is taken when the line is extracted here, not when the child wrote it.
            if (line.rfind(prefix, 0) == 0)
                return std::make_pair(line, Clock::now());
            if (line.rfind("error ", 0) == 0) {
                m_errorLine = line.substr(6);
                return std::nullopt;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a millisecond left rounds down to 0 and counts as a timeout.
        if (left.count() <= 0 || m_fd < 0) {
            m_errorLine = "no \"" + prefix + "\" line in time";
            return std::nullopt;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline check above ends the wait
        char chunk[4096];
        const ssize_t n = read(m_fd, chunk, sizeof chunk);
        // 0 means that every write end is closed; an unfinished last line in m_buffer is not
        // returned.
        if (n <= 0) {
            m_errorLine = "the child ended before its \"" + prefix + "\" line";
            return std::nullopt;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

std::string Child::error() const {
    std::string text = m_errorLine;
    if (!m_logFile.empty())
        text += "\n--- end of " + m_logFile + ":\n" + tailOf(m_logFile, 1500);
    return text;
}

VirtualDisplay::VirtualDisplay(const std::string& logFile) {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) {
        m_error = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    // Xvfb picks a free display and writes its number to descriptor kReportFd.
    m_server.emplace(std::vector<std::string>{xvfb,
                                              "-displayfd",
                                              std::to_string(kReportFd),
                                              "-screen",
                                              "0",
                                              "1280x900x24",
                                              "-nolisten",
                                              "tcp"},
                     environmentWith({}, {}),
                     logFile);
    // The empty prefix takes the first line, which holds just the number: "5" becomes the name
    // ":5".
    auto line =
        m_server->started() ? m_server->waitForLine("", std::chrono::seconds(15)) : std::nullopt;
    if (!line || line->first.empty()) {
        m_error = "Xvfb did not report a display: " + m_server->error();
        return;
    }
    m_name = ":" + line->first;
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
            // The "=" keeps names from matching by their beginning: "DISPLAY=:5" replaces DISPLAY
            // but not an entry called DISP.
            return s.rfind(name + "=", 0) == 0;
        });
        const bool dropped = std::find(unset.begin(), unset.end(), name) != unset.end();
        if (!replaced && !dropped)
            env.push_back(entry);
    }
    // Added without looking at `unset`, so a name given in both lists ends up set.
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

} // namespace main_screen_bench
