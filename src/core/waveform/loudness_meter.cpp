/*
 * Feeds each buffer of samples both to libebur128 and to the true peak meter, then combines their
 * answers into one Loudness. 16-bit input is converted to float in m_scratch and joins the float
 * path, where prepare sets up or re-tunes the meters before any sample reaches them. A failure
 * inside libebur128 sets m_broken, which is not reset: later buffers are ignored and finish gives
 * none.
 */
#include "loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <limits>

namespace tc {

// Owns the libebur128 handle, so destroying the unique_ptr frees it; the handle is null when
// ebur128_init failed.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State() {
        if (meter)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::prepare(int channels, int sampleRate) {
    // A bad channel count or rate skips just this buffer, without setting m_broken.
    if (m_broken || channels <= 0 || sampleRate <= 0)
        return false;
    if (channels == m_channels && sampleRate == m_rate)
        return true;
    if (!m_state) {
        m_state = std::make_unique<State>();
        m_state->meter = ebur128_init(static_cast<unsigned>(channels),
                                      static_cast<unsigned long>(sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        m_broken = m_state->meter == nullptr;
    } else {
        // Keeps the blocks measured so far.
        const int changed = ebur128_change_parameters(m_state->meter,
                                                      static_cast<unsigned>(channels),
                                                      static_cast<unsigned long>(sampleRate));
        m_broken = changed != EBUR128_SUCCESS && changed != EBUR128_ERROR_NO_CHANGE;
    }
    if (m_broken)
        return false;
    // The format is recorded only after libebur128 accepted it, since the early return above takes
    // a match to mean that both meters are ready.
    m_truePeak.setChannels(channels);
    m_channels = channels;
    m_rate = sampleRate;
    return true;
}

void LoudnessMeter::addFloat(const float* interleaved,
                             qint64 frames,
                             int channels,
                             int sampleRate) {
    if (frames <= 0 || interleaved == nullptr || !prepare(channels, sampleRate))
        return;
    // A NaN would stay in the loudness filter's state for good: it counts as
    // silence instead.
    const size_t count = static_cast<size_t>(frames * channels);
    if (std::any_of(interleaved, interleaved + count, [](float v) { return std::isnan(v); })) {
        std::vector<float>& clean = m_scratch;
        // Samples from addInt16 already lie in m_scratch, and a vector must not be assigned from
        // its own elements.
        if (clean.data() != interleaved)
            clean.assign(interleaved, interleaved + count);
        for (float& v : clean)
            v = std::isnan(v) ? 0.0f : v;
        interleaved = clean.data();
    }
    if (ebur128_add_frames_float(m_state->meter, interleaved, static_cast<size_t>(frames)) !=
        EBUR128_SUCCESS) {
        m_broken = true;
        return;
    }
    m_truePeak.add(interleaved, frames);
    // Counts only frames that libebur128 accepted; finish reads zero as nothing measured.
    m_frames += frames;
}

void LoudnessMeter::addInt16(const qint16* interleaved,
                             qint64 frames,
                             int channels,
                             int sampleRate) {
    if (frames <= 0 || interleaved == nullptr || channels <= 0)
        return;
    m_scratch.resize(static_cast<size_t>(frames * channels));
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    for (size_t i = 0; i < m_scratch.size(); ++i)
        m_scratch[i] = static_cast<float>(interleaved[i]) / 32768.0f;
    addFloat(m_scratch.data(), frames, channels, sampleRate);
}

std::optional<Loudness> LoudnessMeter::finish() const {
    if (m_broken || !m_state || m_frames == 0)
        return std::nullopt;
    double integrated = 0;
    if (ebur128_loudness_global(m_state->meter, &integrated) != EBUR128_SUCCESS)
        return std::nullopt;
    // libebur128 answers -HUGE_VAL when no block passed the gates: silence.
    if (!std::isfinite(integrated))
        integrated = -std::numeric_limits<double>::infinity();
    return Loudness{integrated, m_truePeak.peakDb()};
}

} // namespace tc
