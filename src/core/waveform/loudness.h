#pragma once

#include <QString>

namespace tc {

// A track's loudness as measured over the whole of it: the integrated
// loudness (EBU R128 / ITU-R BS.1770, gated) in LUFS and the true peak (the
// highest level of the signal between its samples, 4x oversampled) in dBTP.
// A silent track has an integrated loudness of -infinity, and one without a
// single non-zero sample a true peak of -infinity.
struct Loudness {
    double integratedLufs = 0;
    double truePeakDbtp = 0;

    friend bool operator==(const Loudness&, const Loudness&) = default;
};

// What "Match loudness" aims for, and the ceiling its gain keeps to.
inline constexpr double kMatchedLoudnessLufs = -16.0;
inline constexpr double kTruePeakCeilingDbtp = -1.0;
// The most a track is raised (the output stage takes at most +20 dB).
inline constexpr double kMaxMatchGainDb = 20.0;

// The gain in dB that plays `loudness` at `targetLufs`, lowered so that the
// true peak stays at or under `ceilingDbtp`, and never above
// kMaxMatchGainDb. A silent track (or a measure that is not a number) gets 0.
double matchedGainDb(const Loudness& loudness,
                     double targetLufs = kMatchedLoudnessLufs,
                     double ceilingDbtp = kTruePeakCeilingDbtp);

// "−14.2 LUFS": one decimal, a minus sign (U+2212) below zero, "−∞ LUFS"
// for a silent track.
QString loudnessText(double lufs);

} // namespace tc
