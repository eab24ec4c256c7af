#pragma once

// The child processes of bench_main_screen: the benchmark runs itself again
// with a mode (plan.h) as its first argument, so each measurement starts in a
// fresh process. Each child writes its figures as report lines (plan.h) and
// "error <text>" when it cannot.

#include "core/app/app_paths.h"

#include <QString>

namespace main_screen_bench {

// The data and configuration folders of the app under `folder`.
tc::AppPaths pathsUnder(const QString& folder);

// Signs the user up in a fresh folder, writes the large (or the empty)
// library and selects its playlist; reports "seeded <ms>".
int runSeed(const QString& folder, bool large);

// Starts the app on a seeded folder (the session signs the user in) and
// reports "main-frame <VmRSS KiB>" on its first complete main screen.
int runOpen(const QString& folder);

// As runOpen, then scrolls the sidebar ("sidebar") or the track list
// ("tracks") and reports "frames <ms>,<ms>,...".
int runScroll(const QString& folder, const QString& list);

// A plain ListView of 1,000 text rows in a window of the app's size,
// scrolled the same way; reports "frames ...".
int runBaselineScroll();

// Runs the child mode named by argv[1]; -1 when argv[1] names none.
int runChildMode(int argc, char* argv[]);

} // namespace main_screen_bench
