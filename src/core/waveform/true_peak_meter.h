#pragma once

#include <QtGlobal>

#include <vector>

namespace tc {

// The true peak of a stream of audio (ITU-R BS.1770, annex 2): every channel
// is oversampled four times with a 49-tap windowed-sinc filter, whose outputs
// include the samples themselves, and the largest magnitude is kept.
//
// Filtering is the cost, so it is skipped where it cannot matter: a block of
// samples whose largest magnitude, times the largest sum of absolute filter
// coefficients of any phase, does not exceed the peak found so far cannot
// raise it. The result is the same as filtering everything.
class TruePeakMeter {
public:
    // Measures `channels` channels from now on (the stream starts, or its
    // format changed); the peak found so far is kept.
    void setChannels(int channels);
    // Interleaved samples of the channel count given to setChannels().
    void add(const float* interleaved, qint64 frames);

    // The peak so far as a linear magnitude (1 = full scale); 0 for none.
    double peak() const { return m_peak; }
    // The same in dBTP; -infinity for silence.
    double peakDb() const;
    int channels() const { return static_cast<int>(m_history.size()); }

    static constexpr int kFactor = 4;
    static constexpr int kTapsPerPhase = 12;

private:
    void addChannelBlock(size_t channel, const float* interleaved, qint64 frames, int stride);

    std::vector<std::vector<float>> m_history; // the last kTapsPerPhase - 1 samples
    std::vector<float> m_block;                // history + the block, one channel
    std::vector<float> m_acc;                  // one phase's outputs for the block
    double m_peak = 0;
};

} // namespace tc
