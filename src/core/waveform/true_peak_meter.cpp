#include "true_peak_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tc {

namespace {

constexpr int kPhases = TruePeakMeter::kFactor;
constexpr int kTaps = TruePeakMeter::kTapsPerPhase;
constexpr int kHistory = kTaps - 1;
constexpr int kBlock = 256;

// The modified Bessel function of the first kind, order 0 (Kaiser window).
double besselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The 49-tap interpolation filter (sinc for a factor of four, Kaiser window
// with beta 6), split into its phases. Phase 0 passes the sample six steps
// back unchanged (the sinc is 0 at every other multiple of four), so only
// phases 1 to 3, 12 taps each, are computed. Tap k of phase q weighs the
// sample k steps back; each phase sums to 1.
struct Filter {
    std::array<std::array<float, kTaps>, kPhases> taps = {};
    float largestGain = 1; // the largest sum of |tap| over a phase

    Filter() {
        constexpr int length = kPhases * kTaps + 1; // 49
        constexpr double centre = (length - 1) / 2.0;
        constexpr double beta = 6;
        for (int q = 1; q < kPhases; ++q) {
            double sum = 0;
            std::array<double, kTaps> raw = {};
            for (int k = 0; k < kTaps; ++k) {
                const int n = kPhases * k + q;
                const double x = (n - centre) / kPhases;
                const double sinc =
                    x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double r = (n - centre) / centre;
                const double window =
                    besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
                raw[static_cast<size_t>(k)] = sinc * window;
                sum += raw[static_cast<size_t>(k)];
            }
            double gain = 0;
            for (int k = 0; k < kTaps; ++k) {
                const double tap = raw[static_cast<size_t>(k)] / sum;
                taps[static_cast<size_t>(q)][static_cast<size_t>(k)] = static_cast<float>(tap);
                gain += std::abs(tap);
            }
            largestGain = std::max(largestGain, static_cast<float>(gain));
        }
    }
};

const Filter& filter() {
    static const Filter instance;
    return instance;
}

} // namespace

void TruePeakMeter::setChannels(int channels) {
    m_history.assign(static_cast<size_t>(std::max(0, channels)),
                     std::vector<float>(kHistory, 0.0f));
}

double TruePeakMeter::peakDb() const {
    return m_peak > 0 ? 20 * std::log10(m_peak) : -std::numeric_limits<double>::infinity();
}

void TruePeakMeter::add(const float* interleaved, qint64 frames) {
    const int stride = channels();
    if (stride == 0 || frames <= 0 || interleaved == nullptr)
        return;
    for (qint64 first = 0; first < frames; first += kBlock) {
        const qint64 count = std::min<qint64>(kBlock, frames - first);
        for (size_t c = 0; c < m_history.size(); ++c)
            addChannelBlock(c, interleaved + first * stride, count, stride);
    }
}

void TruePeakMeter::addChannelBlock(size_t channel,
                                    const float* interleaved,
                                    qint64 frames,
                                    int stride) {
    std::vector<float>& history = m_history[channel];
    const auto n = static_cast<size_t>(frames);
    m_block.resize(kHistory + n);
    std::copy(history.begin(), history.end(), m_block.begin());
    float largest = 0;
    for (size_t i = 0; i < n; ++i) {
        float v = interleaved[i * static_cast<size_t>(stride) + channel];
        if (std::isnan(v))
            v = 0;
        m_block[kHistory + i] = v;
        largest = std::max(largest, std::abs(v));
    }
    // Phase 0: the samples themselves.
    m_peak = std::max(m_peak, static_cast<double>(largest));
    for (size_t i = 0; i < static_cast<size_t>(kHistory); ++i)
        largest = std::max(largest, std::abs(m_block[i]));
    const Filter& f = filter();
    if (static_cast<double>(largest) * f.largestGain > m_peak) {
        // Tap by tap over the whole block, so that the compiler can work on
        // several outputs at once (each output's sum keeps its own order).
        m_acc.resize(n);
        float highest = 0;
        for (size_t q = 1; q < static_cast<size_t>(kPhases); ++q) {
            const auto& taps = f.taps[q];
            float* acc = m_acc.data();
            std::fill(acc, acc + n, 0.0f);
            for (size_t k = 0; k < static_cast<size_t>(kTaps); ++k) {
                // Sample k steps back from block sample i is m_block[kHistory + i - k].
                const float* x = m_block.data() + kHistory - k;
                const float tap = taps[k];
                for (size_t i = 0; i < n; ++i)
                    acc[i] += tap * x[i];
            }
            for (size_t i = 0; i < n; ++i)
                highest = std::max(highest, std::abs(acc[i]));
        }
        m_peak = std::max(m_peak, static_cast<double>(highest));
    }
    std::copy(m_block.end() - kHistory, m_block.end(), history.begin());
}

} // namespace tc
