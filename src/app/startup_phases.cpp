/*
 * Writes start-up timings to stderr, measured from one process-wide clock and gated by one flag.
 * begin() starts the clock and reads the environment variable; end() and the window's signal
 * handlers then test only the flag.
 */
#include "startup_phases.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace startup_phases {
namespace {

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

// Atomic because end() reads it on the render thread too.
std::atomic<bool>& enabled() {
    static std::atomic<bool> on{false};
    return on;
}

} // namespace

void begin() {
    timespec now{};
    // Read right beside the clock's start, so that "main-start" and the phases' zero are
    // practically the same moment.
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock().start();
    if (qEnvironmentVariable("TUNECRATE_REPORT_STARTUP_PHASES") != QLatin1String("1"))
        return;
    enabled() = true;
    std::fprintf(stderr,
                 "main-start %lld\n",
                 static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
}

void end(const char* name) {
    if (!enabled())
        return;
    std::fprintf(
        stderr, "phase %s %.1f\n", name, static_cast<double>(clock().nsecsElapsed()) / 1e6);
}

void endWindowPhases(QQuickWindow* window) {
    if (!enabled() || !window)
        return;
    // Both signals come from the render thread.
    QObject::connect(
        window,
        &QQuickWindow::sceneGraphInitialized,
        window,
        [] { end("scene-graph"); },
        Qt::DirectConnection);
    QObject::connect(
        window,
        &QQuickWindow::frameSwapped,
        window,
        [shown = std::make_shared<std::atomic<bool>>(false)] {
            // frameSwapped comes for every frame; exchange() returns the old value, false only the
            // first time, so later frames print nothing.
            if (!shown->exchange(true))
                end("first-frame");
        },
        Qt::DirectConnection);
}

} // namespace startup_phases
