#pragma once

// Timed start-up phases, for measurements (bench/bench_startup.cpp). With
// TUNECRATE_REPORT_STARTUP_PHASES=1 the app writes to stderr
//   "main-start <ns>"           once, as main() begins: CLOCK_MONOTONIC in
//                               nanoseconds, so a parent that noted the
//                               clock before starting the process knows how
//                               long loading took before main();
//   "phase <name> <ms>"         as each phase ends, in milliseconds since
//                               main() began (one decimal).
// Without the variable nothing is written and each call costs one test.
class QQuickWindow;

namespace startup_phases {

// Starts the clock; call first thing in main().
void begin();

// Ends the phase `name` (a short word without spaces). Safe on any thread.
// Does nothing before begin() or without the variable.
void end(const char* name);

// Ends the phases of the window's first frame: "scene-graph" when its
// rendering context is ready, "first-frame" when the frame is shown.
void endWindowPhases(QQuickWindow* window);

} // namespace startup_phases
