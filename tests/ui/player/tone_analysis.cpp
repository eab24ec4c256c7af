/*
 * Measures 16-bit recordings so that a test can tell which tones sound, when and for how long.
 * toneAmplitude is the base: toneSegments runs it on fixed windows to name them, and dominantHertz
 * sweeps it over a range of frequencies. longestQuietRunMs looks at single samples instead, so it
 * can find gaps shorter than a window. tonesOnly and describe work on the list that toneSegments
 * returns. No state is kept between calls.
 */
#include "tone_analysis.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tc::test {

double toneAmplitude(
    const std::vector<qint16>& samples, size_t from, size_t count, double hertz, int rate) {
    // The phase step per sample. It is not rounded to a multiple of rate / count, so fractional
    // frequencies work too.
    const double w = 2 * std::numbers::pi * hertz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) {
        const double s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double real = s1 - s2 * std::cos(w);
    const double imaginary = s2 * std::sin(w);
    // The factor 2 / count turns the sum into a peak amplitude: a matching sine with peaks at 0.5
    // gives about 0.5. This holds when count is above zero and the range lies within the samples.
    return 2 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(count);
}

std::vector<ToneSegment> toneSegments(const std::vector<qint16>& samples,
                                      int rate,
                                      const std::vector<int>& candidates,
                                      double minMs,
                                      double windowMs) {
    // 20 ms at 44100 Hz is 882 samples. The length must come to at least one sample, since the
    // loop below advances by it.
    const auto window = static_cast<size_t>(std::lround(rate * windowMs / 1000));
    std::vector<ToneSegment> out;
    // Samples at the end that do not fill a window are left out.
    for (size_t from = 0; from + window <= samples.size(); from += window) {
        double energy = 0;
        for (size_t i = from; i < from + window; ++i)
            energy += (samples[i] / 32768.0) * (samples[i] / 32768.0);
        const double rms = std::sqrt(energy / static_cast<double>(window));
        int name = 0;
        // An RMS of 0.01 or less is named silence; for a sine that is a peak of about 0.014.
        if (rms > 0.01) {
            name = -1;
            for (const int hertz : candidates) {
                // A sine of amplitude a has an RMS of a / sqrt(2).
                const double amplitude = toneAmplitude(samples, from, window, hertz, rate);
                // Both sides are powers. A window with RMS 0.354 has a power of 0.125, so a
                // candidate needs 0.1, an amplitude of about 0.447.
                if (amplitude * amplitude / 2 >= 0.8 * rms * rms)
                    name = hertz;
            }
        }
        const double start = static_cast<double>(from) * 1000.0 / rate;
        if (!out.empty() && out.back().hertz == name)
            out.back().lengthMs += windowMs;
        else
            out.push_back({name, start, windowMs});
    }
    // Short segments go first, so that what they separated can be joined: 440 Hz from 0 to 1000
    // ms, 20 ms of other sound and 440 Hz from 1020 to 2000 ms become one segment of 2000 ms. The
    // length therefore includes the dropped stretch.
    std::vector<ToneSegment> joined;
    for (const ToneSegment& segment : out) {
        if (segment.lengthMs < minMs)
            continue;
        if (!joined.empty() && joined.back().hertz == segment.hertz)
            joined.back().lengthMs = segment.startMs + segment.lengthMs - joined.back().startMs;
        else
            joined.push_back(segment);
    }
    return joined;
}

double dominantHertz(const std::vector<qint16>& samples,
                     size_t from,
                     size_t count,
                     int rate,
                     double lowHertz,
                     double highHertz) {
    double best = lowHertz;
    // Below any real amplitude, so the first step is taken; on a tie the lower frequency stays.
    double bestAmplitude = -1;
    // Each step reads the whole range again, so a sweep of 20 Hz takes 81 passes.
    for (double hertz = lowHertz; hertz <= highHertz; hertz += 0.25) {
        const double amplitude = toneAmplitude(samples, from, count, hertz, rate);
        if (amplitude > bestAmplitude) {
            bestAmplitude = amplitude;
            best = hertz;
        }
    }
    return best;
}

double longestQuietRunMs(
    const std::vector<qint16>& samples, size_t from, size_t to, int rate, double threshold) {
    size_t run = 0;
    size_t longest = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i) {
        // Even a loud tone has samples near zero where it crosses, so a short run is normal and
        // callers need a limit above that. 441 quiet samples in a row at 44100 Hz are 10 ms.
        if (std::abs(samples[i] / 32768.0) < threshold)
            longest = std::max(longest, ++run);
        else
            run = 0;
    }
    return static_cast<double>(longest) * 1000.0 / rate;
}

std::vector<ToneSegment> tonesOnly(const std::vector<ToneSegment>& segments) {
    std::vector<ToneSegment> out;
    for (const ToneSegment& segment : segments) {
        // Tones on both sides of a silence stay separate entries, even at the same frequency.
        if (segment.hertz > 0)
            out.push_back(segment);
    }
    return out;
}

QString describe(const std::vector<ToneSegment>& segments) {
    QStringList parts;
    for (const ToneSegment& segment : segments) {
        // The start is printed as well, as in "440 Hz 3.00 s at 0.00 s, silence 0.50 s at 3.00 s".
        const QString name = segment.hertz > 0    ? QStringLiteral("%1 Hz").arg(segment.hertz)
                             : segment.hertz == 0 ? QStringLiteral("silence")
                                                  : QStringLiteral("other");
        parts << QStringLiteral("%1 %2 s at %3 s")
                     .arg(name)
                     .arg(segment.lengthMs / 1000, 0, 'f', 2)
                     .arg(segment.startMs / 1000, 0, 'f', 2);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace tc::test
