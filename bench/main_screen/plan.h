#pragma once

// What bench_main_screen measures, shared by the parent and its children.

#include <QString>

namespace main_screen_bench {

// The large library: sets × playlists per set, and the selected playlist's
// tracks. The empty library has the same user and a selected playlist without
// tracks or set.
inline constexpr int kSets = 2000;
inline constexpr int kPlaylistsPerSet = 10;
inline constexpr int kTracks = 1000;
// The store takes batches of this many writes.
inline constexpr int kBatchWrites = 10000;
// The selected playlist: the first playlist of the first set by name.
inline constexpr char kSelectedPlaylistId[] = "pl0000_00";

// Scrolling: contentY moves by kScrollStep pixels after every swapped frame;
// the first kWarmUpFrames intervals are dropped, the next kTimedFrames kept.
inline constexpr double kScrollStep = 40;
inline constexpr int kWarmUpFrames = 10;
inline constexpr int kTimedFrames = 300;

// The child modes (the benchmark re-runs itself with one of them first).
inline constexpr char kModeSeed[] = "--seed";     // FOLDER large|empty
inline constexpr char kModeOpen[] = "--open";     // FOLDER
inline constexpr char kModeScroll[] = "--scroll"; // FOLDER sidebar|tracks
inline constexpr char kModeBaseline[] = "--scroll-baseline";

// Writes one report line ("<what> <text>\n") to the parent's pipe; safe
// from any thread.
void report(const char* what, const QString& text = {});

// This process's resident memory (VmRSS) in KiB, or -1.
long residentKiB();

} // namespace main_screen_bench
