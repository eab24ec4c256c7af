/*
 * Synthesises audio clips in memory and packs them as WAV files. sineTone() and chord() pass a
 * function of the frame number to filled(), which applies the fade and copies each value to all
 * channels. pinkNoise() has its own loop because its channels must differ, but shares the same
 * length, fade and sample conversion helpers.
 */
#include "core/demo/demo_audio.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tc {

namespace {

constexpr double kFadeSeconds = 0.010;

qint64 frameCount(double seconds) {
    // Rounds to the nearest frame, so 0.5 s gives 22,050. A negative length becomes an empty clip
    // instead of a huge size in resize().
    return std::max<qint64>(0, qint64(std::llround(seconds * kDemoSampleRate)));
}

// The gain of the 10 ms fade at `frame` of `frames`: 0 at both ends, 1 between.
double fadeGain(qint64 frame, qint64 frames) {
    // The fade is 441 frames long: frame 0 has gain 0, frame 220 about 0.5 and frame 441 gain 1,
    // mirrored at the end. A clip of fewer than 883 frames has no room for both fades and stays
    // below full gain.
    const double fade = kFadeSeconds * kDemoSampleRate;
    const double fromEdge = double(std::min(frame, frames - 1 - frame));
    return fromEdge >= fade ? 1.0 : std::max(0.0, fromEdge / fade);
}

qint16 toSample(double value) {
    // Limits both signs to 32767, so the range is symmetric and -32768 does not occur; 0.5 becomes
    // 16384.
    return qint16(std::clamp(std::lround(value * 32767.0), -32767L, 32767L));
}

// A clip whose every channel holds `valueAt(frame)` (a value within -1..1).
template <typename F> PcmClip filled(double seconds, int channels, F valueAt) {
    PcmClip clip;
    clip.channels = std::max(1, channels);
    const qint64 frames = frameCount(seconds);
    clip.samples.resize(size_t(frames * clip.channels));
    for (qint64 f = 0; f < frames; ++f) {
        const qint16 sample = toSample(valueAt(f) * fadeGain(f, frames));
        // One value fills a whole frame: with two channels, frame 3 takes samples 6 and 7.
        std::fill_n(clip.samples.begin() + f * clip.channels, clip.channels, sample);
    }
    return clip;
}

void putLe32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}
void putLe16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

} // namespace

PcmClip sineTone(double frequencyHz, double seconds, double peak, int channels) {
    // Radians per frame. The phase is computed from the frame number rather than summed up, so
    // rounding errors do not accumulate over a long tone.
    const double step = 2.0 * std::numbers::pi * frequencyHz / kDemoSampleRate;
    return filled(seconds, channels, [&](qint64 f) { return peak * std::sin(step * double(f)); });
}

PcmClip
chord(std::initializer_list<double> frequenciesHz, double seconds, double peak, int channels) {
    const std::vector<double> tones(frequenciesHz);
    // Each sine gets an equal share: a peak of 0.6 over three tones gives 0.2 each, so even
    // coinciding crests stay within the peak. An empty list gives silence instead of a division by
    // zero.
    const double scale = tones.empty() ? 0.0 : peak / double(tones.size());
    return filled(seconds, channels, [&](qint64 f) {
        double sum = 0.0;
        for (double hz : tones)
            sum += std::sin(2.0 * std::numbers::pi * hz * double(f) / kDemoSampleRate);
        return scale * sum;
    });
}

PcmClip pinkNoise(double seconds, double peak, quint32 seed, int channels) {
    PcmClip clip;
    clip.channels = std::max(1, channels);
    const qint64 frames = frameCount(seconds);
    clip.samples.resize(size_t(frames * clip.channels));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    // All channels draw from one generator, one channel after the other, so each gets different
    // noise. Swapping the two loops would change the samples a seed gives for a clip with several
    // channels.
    for (int c = 0; c < clip.channels; ++c) {
        // Paul Kellet's economy filter: three one-pole stages whose sum falls
        // about 3 dB per octave; its output stays within about +-4.
        double b0 = 0, b1 = 0, b2 = 0;
        for (qint64 f = 0; f < frames; ++f) {
            const double w = white(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            // Dividing by 4 brings the usual filter output into -1..1; the clamp catches what
            // exceeds it, so `peak` holds.
            const double pink = std::clamp((b0 + b1 + b2 + w * 0.1848) / 4.0, -1.0, 1.0);
            clip.samples[size_t(f * clip.channels + c)] =
                toSample(peak * pink * fadeGain(f, frames));
        }
    }
    return clip;
}

PcmClip silence(double seconds, int channels) {
    PcmClip clip;
    clip.channels = std::max(1, channels);
    clip.samples.assign(size_t(frameCount(seconds) * clip.channels), 0);
    return clip;
}

PcmClip concatenated(const std::vector<PcmClip>& clips, int channels) {
    PcmClip out;
    out.channels = channels;
    for (const PcmClip& clip : clips) {
        if (clip.channels == channels)
            out.samples.insert(out.samples.end(), clip.samples.begin(), clip.samples.end());
    }
    return out;
}

PcmClip onOneSide(const PcmClip& mono, bool left) {
    PcmClip out;
    out.channels = 2;
    out.samples.assign(mono.samples.size() * 2, 0);
    for (size_t f = 0; f < mono.samples.size(); ++f)
        out.samples[2 * f + (left ? 0 : 1)] = mono.samples[f];
    return out;
}

QByteArray wavBytes(const PcmClip& clip) {
    const quint32 dataBytes = quint32(clip.samples.size() * sizeof(qint16));
    const quint16 blockAlign = quint16(clip.channels * 2);
    // Left uninitialised because the writes below cover every byte; removing one of them would
    // leave garbage in the file.
    QByteArray out(44 + qsizetype(dataBytes), Qt::Uninitialized);
    char* p = out.data();
    std::copy_n("RIFF", 4, p);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
    putLe32(p + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, p + 8);
    putLe32(p + 16, 16);                                    // fmt chunk size
    putLe16(p + 20, 1);                                     // PCM
    putLe16(p + 22, quint16(clip.channels));                // channels
    putLe32(p + 24, kDemoSampleRate);                       // frames per second
    putLe32(p + 28, quint32(kDemoSampleRate) * blockAlign); // bytes per second
    putLe16(p + 32, blockAlign);                            // bytes per frame
    putLe16(p + 34, 16);                                    // bits per sample
    std::copy_n("data", 4, p + 36);
    putLe32(p + 40, dataBytes);
    char* samples = p + 44;
    for (qint16 sample : clip.samples) {
        qToLittleEndian(sample, samples);
        samples += 2;
    }
    return out;
}

} // namespace tc
