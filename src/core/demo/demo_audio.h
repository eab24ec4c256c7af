#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>
#include <vector>

namespace tc {

// The sample rate of every generated clip, in frames per second.
inline constexpr int kDemoSampleRate = 44100;

// Generated audio: interleaved signed 16-bit samples at kDemoSampleRate, one
// value per channel per frame (left first in stereo).
struct PcmClip {
    int channels = 1;
    std::vector<qint16> samples;

    qint64 frames() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
    double seconds() const { return double(frames()) / kDemoSampleRate; }
};

// Tones, chords and noise for the demo library. `peak` is the largest sample
// as a fraction of full scale (0..1); `seconds` is rounded to whole frames.
// Every sounding clip fades in and out over 10 ms so that it starts and ends
// without a click; the peak is reached between the fades.

// A sine at frequencyHz, the same on every channel.
PcmClip sineTone(double frequencyHz, double seconds, double peak, int channels);
// The sum of sines at the given frequencies, scaled so the sum stays within
// `peak`.
PcmClip
chord(std::initializer_list<double> frequenciesHz, double seconds, double peak, int channels);
// Noise with a spectrum falling about 3 dB per octave, from a seeded
// generator (the same seed gives the same samples); independent per channel.
PcmClip pinkNoise(double seconds, double peak, quint32 seed, int channels);
// All-zero samples.
PcmClip silence(double seconds, int channels);
// The clips one after the other; all must have `channels` channels (a clip
// with another count is left out).
PcmClip concatenated(const std::vector<PcmClip>& clips, int channels);
// A stereo clip: `mono` (a one-channel clip) on the left channel only, or the
// right channel only.
PcmClip onOneSide(const PcmClip& mono, bool left);

// The clip as a RIFF/WAVE file: a 44-byte header (format 1 = PCM, the clip's
// channels, kDemoSampleRate, 16 bits per sample) followed by the samples in
// little-endian order.
QByteArray wavBytes(const PcmClip& clip);

} // namespace tc
