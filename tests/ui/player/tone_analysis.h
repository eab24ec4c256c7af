#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tc::test {

// The amplitude (0 to 1 of full scale) of the `hertz` component of
// samples[from, from + count), by the Goertzel algorithm.
double toneAmplitude(const std::vector<qint16>& samples,
                     size_t from,
                     size_t count,
                     double hertz,
                     int rate);

// A stretch of a recording that holds one tone, or silence (hertz 0), or
// sound that is neither candidate (hertz -1).
struct ToneSegment {
    int hertz;
    double startMs;
    double lengthMs;
};

// Splits a recording into 20 ms windows, names each by the candidate tone
// that carries most of its energy (at least 80 %) or as silence, and joins
// neighbouring windows of one name. Segments shorter than `minMs` (the
// windows where one tone turns into another) are dropped.
std::vector<ToneSegment> toneSegments(const std::vector<qint16>& samples,
                                      int rate,
                                      const std::vector<int>& candidates,
                                      double minMs = 60);

// The tone segments only, without silence and unnamed sound.
std::vector<ToneSegment> tonesOnly(const std::vector<ToneSegment>& segments);

// "440 Hz 3.00 s, 880 Hz 1.50 s" for failure messages.
QString describe(const std::vector<ToneSegment>& segments);

} // namespace tc::test
