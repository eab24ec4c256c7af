#pragma once

// In a child of bench_main_screen: when the main screen is completely shown,
// and the frame times of a list scrolled by a fixed step per frame.

#include <QString>

#include <functional>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace main_screen_bench {

// Whether the main screen is completely laid out: the splash gone, the
// sidebar's set entries in view created with their playlists loaded and
// shown, and the track list's rows in view created (for an empty list: the
// result arrived). Call on the GUI thread.
bool mainScreenComplete(QQuickWindow* window);

// The visible item named `objectName` under `root`, or null.
QQuickItem* findVisible(QQuickItem* root, const QString& objectName);

// Watches `window`'s frames until `complete` (asked on the GUI thread after
// each frame's polish) holds; `atSwap` then runs on the thread that swaps
// frames right after the first frame that shows it is swapped, and `then`
// afterwards on the GUI thread.
void onFirstCompleteFrame(QQuickWindow* window,
                          std::function<bool()> complete,
                          std::function<void()> atSwap,
                          std::function<void()> then);

// Moves `list`'s contentY down by kScrollStep after every swapped frame of
// `window` and answers the intervals between consecutive swaps in ms, without
// the first kWarmUpFrames; fewer than kTimedFrames when the content ends first,
// none when frames stop coming for 10 s.
std::vector<double> timeScrolling(QQuickWindow* window, QQuickItem* list);

} // namespace main_screen_bench
