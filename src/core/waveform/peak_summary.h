#pragma once

#include "core/values/error.h"
#include "core/waveform/loudness.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace tc {

// A track's loudness outline, small enough to keep for every track: the
// lowest and highest sample of each bucket, as signed 8-bit levels (-127 to
// 127 of full scale), with the channels folded together (a bucket's minimum is
// the lowest sample of any channel). It holds a few resolutions of the whole
// track, finest first, so a view picks the one nearest its width.
//
// An empty summary (no levels, duration 0) is what a file without audio or a
// failed analysis gives: a flat line.
//
// It also carries the track's loudness, measured during the same decode;
// a summary stored by an earlier version of the app has none until it is
// measured.
struct PeakSummary {
    // Buckets of the resolutions, finest first; each resolution covers the
    // whole track.
    static constexpr int kResolutions[] = {2048, 512, 128};

    struct Level {
        std::vector<std::int8_t> min;
        std::vector<std::int8_t> max;
        friend bool operator==(const Level&, const Level&) = default;
    };

    qint64 durationMs = 0;
    std::vector<Level> levels; // one per resolution, finest first; empty when flat
    std::optional<Loudness> loudness;

    bool isFlat() const { return levels.empty(); }
    // The resolution with at least `buckets` buckets, or the finest there is.
    const Level* levelFor(int buckets) const;
    // Bytes the summary holds in memory.
    size_t byteSize() const;

    // The stored form: "TCPK", a version byte (2), the duration, then each
    // level's bucket count and its min and max bytes, then a byte that says
    // whether the loudness follows (1) or not (0) and, if it does, the
    // integrated loudness and the true peak as doubles. decode() also reads
    // version 1, which ends after the levels and has no loudness, and
    // refuses anything else (a truncated or altered cache file).
    QByteArray encode() const;
    static Result<PeakSummary> decode(const QByteArray& bytes);
    // The version encode() writes.
    static constexpr quint8 kFormatVersion = 2;

    friend bool operator==(const PeakSummary&, const PeakSummary&) = default;
};

// Builds a summary from decoded audio as it arrives, in any buffer sizes.
// Memory stays bounded by the track's length at a 10 ms grain (two bytes per
// 10 ms: 60 KB for ten minutes) until finish() folds it into the summary.
class PeakSummaryBuilder {
public:
    // Interleaved float samples in [-1, 1] (values beyond are clipped);
    // `sampleRate` and `channels` may differ between calls only if the
    // stream changes format, which restarts the grain at the new rate.
    void addFloat(const float* interleaved, qint64 frames, int channels, int sampleRate);
    // Interleaved signed 16-bit samples.
    void addInt16(const qint16* interleaved, qint64 frames, int channels, int sampleRate);

    // The summary of everything added; flat when nothing was.
    PeakSummary finish() const;
    qint64 framesAdded() const { return m_frames; }

private:
    void addSample(float low, float high, int sampleRate);

    std::vector<std::int8_t> m_min; // one per grain
    std::vector<std::int8_t> m_max;
    float m_low = 0;
    float m_high = 0;
    qint64 m_inGrain = 0; // frames in the current grain
    qint64 m_frames = 0;
    double m_seconds = 0;
};

} // namespace tc
