#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tc::test {

// The amplitude (0 to 1 of full scale) of the `hertz` component of
// samples[from, from + count), by the Goertzel algorithm.
double toneAmplitude(
    const std::vector<qint16>& samples, size_t from, size_t count, double hertz, int rate);

// A stretch of a recording that holds one tone, or silence (hertz 0), or
// sound that is neither candidate (hertz -1).
struct ToneSegment {
    int hertz;
    double startMs;
    double lengthMs;
};

// Splits a recording into windows of `windowMs` (20 ms unless told), names
// each by the candidate tone that carries most of its energy (at least
// 80 %) or as silence, and joins neighbouring windows of one name. Segments
// shorter than `minMs` (the windows where one tone turns into another) are
// dropped.
std::vector<ToneSegment> toneSegments(const std::vector<qint16>& samples,
                                      int rate,
                                      const std::vector<int>& candidates,
                                      double minMs = 60,
                                      double windowMs = 20);

// The frequency between `lowHertz` and `highHertz` (in steps of 0.25 Hz)
// with the most energy in samples[from, from + count).
double dominantHertz(const std::vector<qint16>& samples,
                     size_t from,
                     size_t count,
                     int rate,
                     double lowHertz,
                     double highHertz);

// The longest run, in ms, of samples in [from, to) whose magnitude stays
// under `threshold` (of full scale): a gap in the sound.
double longestQuietRunMs(
    const std::vector<qint16>& samples, size_t from, size_t to, int rate, double threshold = 0.005);

// The tone segments only, without silence and unnamed sound.
std::vector<ToneSegment> tonesOnly(const std::vector<ToneSegment>& segments);

// "440 Hz 3.00 s, 880 Hz 1.50 s" for failure messages.
QString describe(const std::vector<ToneSegment>& segments);

} // namespace tc::test
