#pragma once

#include "core/waveform/loudness.h"
#include "core/waveform/true_peak_meter.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace tc {

// Measures a track's Loudness as its decoded audio arrives, in any buffer
// sizes: the integrated loudness with libebur128 (its histogram mode, so
// memory stays small whatever the length) and the true peak with
// TruePeakMeter. A change of format part-way (rare: a stream that changes
// its rate or channels) goes on measuring with the new one.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved float samples in [-1, 1].
    void addFloat(const float* interleaved, qint64 frames, int channels, int sampleRate);
    // Interleaved signed 16-bit samples.
    void addInt16(const qint16* interleaved, qint64 frames, int channels, int sampleRate);

    // The loudness of everything added; none when nothing was (or the
    // measure could not be made).
    std::optional<Loudness> finish() const;

private:
    bool prepare(int channels, int sampleRate);

    struct State; // libebur128's
    std::unique_ptr<State> m_state;
    TruePeakMeter m_truePeak;
    int m_channels = 0;
    int m_rate = 0;
    qint64 m_frames = 0;
    bool m_broken = false;
    std::vector<float> m_scratch;
};

} // namespace tc
