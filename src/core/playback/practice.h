#pragma once

#include <QString>
#include <QtGlobal>

namespace tc {

// What a musician practising with a track changes about its playback, per
// track for the run: a stretch that plays over and over, and the speed.

// A stretch [startMs, endMs) of a track that plays over and over. An empty
// region (endMs <= startMs) is no loop.
struct LoopRegion {
    qint64 startMs = 0;
    qint64 endMs = 0;

    bool isEmpty() const { return endMs <= startMs; }
    bool contains(qint64 ms) const { return ms >= startMs && ms < endMs; }
    friend bool operator==(const LoopRegion&, const LoopRegion&) = default;
};

// The shortest loop that is kept; a shorter one is refused.
inline constexpr qint64 kShortestLoopMs = 100;

// Speeds run from 0.5 to 1.5 times the recorded one, in steps of 0.05, with
// the pitch kept.
inline constexpr double kSlowestSpeed = 0.5;
inline constexpr double kFastestSpeed = 1.5;
inline constexpr double kSpeedStep = 0.05;

// `speed` within the range and on a step (the nearest one); 1 for a value
// that is not a number.
double normalisedSpeed(double speed);
// `steps` steps from `speed` (negative: slower), within the range.
double steppedSpeed(double speed, int steps);
// How the row shows a speed: "0.75×", "0.5×", "1.5×" (the times sign U+00D7).
QString speedText(double speed);

} // namespace tc
