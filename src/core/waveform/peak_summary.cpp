/*
 * Reduces audio to minimum and maximum levels per bucket at several resolutions, and stores the
 * result as bytes. The builder folds all channels of a frame into one low and one high, gathers
 * frames into grains of about 10 ms, and finish spreads those grains over the buckets of each
 * resolution. encode and decode must agree on field order, number widths and stream version;
 * decode checks each part before using it and answers DataLoss for anything that does not fit.
 */
#include "peak_summary.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

constexpr char kMagic[4] = {'T', 'C', 'P', 'K'};
// Version 1 had no loudness.
constexpr quint8 kVersionWithoutLoudness = 1;
// A grain is 10 ms of audio.
constexpr int kGrainsPerSecond = 100;

// Maps -1..1 to -127..127, so 0.5 becomes 64 and louder samples are clipped. The value must not be
// NaN, which clamp lets through and lround cannot convert; addFloat removes it beforehand.
std::int8_t toLevel(float value) {
    const float clipped = std::clamp(value, -1.0f, 1.0f);
    return static_cast<std::int8_t>(std::lround(clipped * 127.0f));
}

} // namespace

// Takes the last level with at least `buckets` buckets, or the first level when none has enough;
// null only without levels. That is the coarsest sufficient level as long as the levels run from
// fine to coarse: with 4000, 1000 and 250, asking for 600 gives 1000 and asking for 5000 gives
// 4000.
const PeakSummary::Level* PeakSummary::levelFor(int buckets) const {
    const Level* chosen = nullptr;
    for (const Level& level : levels) {
        if (chosen == nullptr || static_cast<int>(level.min.size()) >= buckets)
            chosen = &level;
    }
    return chosen;
}

size_t PeakSummary::byteSize() const {
    size_t bytes = sizeof(PeakSummary);
    // Counts capacity rather than size, as the memory reserved is what the summary occupies.
    for (const Level& level : levels)
        bytes += sizeof(Level) + level.min.capacity() + level.max.capacity();
    return bytes;
}

QByteArray PeakSummary::encode() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned to the same version as in decode, so that a newer Qt does not change how the numbers
    // are laid out.
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData(kMagic, 4);
    out << kFormatVersion << durationMs << static_cast<quint32>(levels.size());
    for (const Level& level : levels) {
        // One count serves both arrays: decode reads this many minimums and then as many maximums,
        // so min and max must have equal length.
        out << static_cast<quint32>(level.min.size());
        out.writeRawData(reinterpret_cast<const char*>(level.min.data()),
                         static_cast<int>(level.min.size()));
        out.writeRawData(reinterpret_cast<const char*>(level.max.data()),
                         static_cast<int>(level.max.size()));
    }
    out << static_cast<quint8>(loudness ? 1 : 0);
    if (loudness)
        out << loudness->integratedLufs << loudness->truePeakDbtp;
    return bytes;
}

Result<PeakSummary> PeakSummary::decode(const QByteArray& bytes) {
    const auto corrupt = [](const QString& why) {
        return Error{ErrorCode::DataLoss,
                     QStringLiteral("The waveform summary is damaged: ") + why};
    };
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    char magic[4] = {};
    if (in.readRawData(magic, 4) != 4 || !std::equal(magic, magic + 4, kMagic))
        return corrupt(QStringLiteral("not a summary"));
    quint8 version = 0;
    PeakSummary summary;
    quint32 count = 0;
    in >> version >> summary.durationMs >> count;
    // A failed read leaves the stream's status set, so one check covers all three fields.
    if (in.status() != QDataStream::Ok)
        return corrupt(QStringLiteral("truncated header"));
    if (version != kFormatVersion && version != kVersionWithoutLoudness)
        return corrupt(QStringLiteral("unknown version %1").arg(version));
    if (summary.durationMs < 0 || count > std::size(kResolutions))
        return corrupt(QStringLiteral("impossible header"));
    for (quint32 i = 0; i < count; ++i) {
        quint32 buckets = 0;
        in >> buckets;
        // Checked before the resize below, so that a damaged count cannot ask for more than 65536
        // bytes per array.
        if (in.status() != QDataStream::Ok || buckets > 1u << 16)
            return corrupt(QStringLiteral("impossible level"));
        Level level;
        level.min.resize(buckets);
        level.max.resize(buckets);
        const int size = static_cast<int>(buckets);
        if (in.readRawData(reinterpret_cast<char*>(level.min.data()), size) != size ||
            in.readRawData(reinterpret_cast<char*>(level.max.data()), size) != size)
            return corrupt(QStringLiteral("truncated level"));
        // The builder cannot produce such a bucket, because low never exceeds high and toLevel
        // keeps their order.
        for (quint32 b = 0; b < buckets; ++b) {
            if (level.min[b] > level.max[b])
                return corrupt(QStringLiteral("a bucket's minimum above its maximum"));
        }
        summary.levels.push_back(std::move(level));
    }
    // Version 1 data ends after the levels, so its loudness stays unset.
    if (version == kFormatVersion) {
        quint8 measured = 0;
        in >> measured;
        if (in.status() != QDataStream::Ok || measured > 1)
            return corrupt(QStringLiteral("truncated loudness"));
        if (measured == 1) {
            Loudness loudness;
            in >> loudness.integratedLufs >> loudness.truePeakDbtp;
            // -infinity is silence; anything else must be a number below it.
            const auto valid = [](double v) { return !std::isnan(v) && v < 1e9; };
            if (in.status() != QDataStream::Ok || !valid(loudness.integratedLufs) ||
                !valid(loudness.truePeakDbtp))
                return corrupt(QStringLiteral("impossible loudness"));
            summary.loudness = loudness;
        }
    }
    // Leftover bytes mean that the counts and the data disagree, even though every read succeeded.
    if (!in.atEnd())
        return corrupt(QStringLiteral("trailing bytes"));
    return summary;
}

void PeakSummaryBuilder::addSample(float low, float high, int sampleRate) {
    if (m_inGrain == 0) {
        m_low = low;
        m_high = high;
    } else {
        m_low = std::min(m_low, low);
        m_high = std::max(m_high, high);
    }
    ++m_frames;
    // Summed frame by frame, so the duration stays right when the sample rate changes part-way.
    m_seconds += 1.0 / sampleRate;
    // A grain is 441 frames at 44100 Hz. The division truncates, so 11025 Hz gives 110, and the
    // floor of 1 covers rates under 100 Hz.
    if (++m_inGrain >= std::max(1, sampleRate / kGrainsPerSecond)) {
        m_min.push_back(toLevel(m_low));
        m_max.push_back(toLevel(m_high));
        m_inGrain = 0;
    }
}

void PeakSummaryBuilder::addFloat(const float* interleaved,
                                  qint64 frames,
                                  int channels,
                                  int sampleRate) {
    if (channels <= 0 || sampleRate <= 0 || frames <= 0 || interleaved == nullptr)
        return;
    for (qint64 f = 0; f < frames; ++f) {
        const float* frame = interleaved + f * channels;
        float low = frame[0];
        float high = frame[0];
        for (int c = 1; c < channels; ++c) {
            low = std::min(low, frame[c]);
            high = std::max(high, frame[c]);
        }
        // Comparisons with NaN are false, so a NaN in the first channel stays in low and high and
        // the frame becomes silence, while one in a later channel is passed over.
        if (std::isnan(low) || std::isnan(high))
            low = high = 0;
        addSample(low, high, sampleRate);
    }
}

void PeakSummaryBuilder::addInt16(const qint16* interleaved,
                                  qint64 frames,
                                  int channels,
                                  int sampleRate) {
    if (channels <= 0 || sampleRate <= 0 || frames <= 0 || interleaved == nullptr)
        return;
    // Full positive scale reaches exactly 1 and so level 127; -32768 lands slightly under -1 and
    // toLevel clips it.
    constexpr float kScale = 1.0f / 32767.0f;
    for (qint64 f = 0; f < frames; ++f) {
        const qint16* frame = interleaved + f * channels;
        qint16 low = frame[0];
        qint16 high = frame[0];
        for (int c = 1; c < channels; ++c) {
            low = std::min(low, frame[c]);
            high = std::max(high, frame[c]);
        }
        addSample(static_cast<float>(low) * kScale, static_cast<float>(high) * kScale, sampleRate);
    }
}

// Works on copies of the grains, so the unfinished grain can be closed without touching the
// builder, which may go on taking samples. Without any samples the summary has no levels. The
// loudness is not filled in here.
PeakSummary PeakSummaryBuilder::finish() const {
    PeakSummary summary;
    summary.durationMs = std::llround(m_seconds * 1000.0);
    std::vector<std::int8_t> grainsMin = m_min;
    std::vector<std::int8_t> grainsMax = m_max;
    if (m_inGrain > 0) {
        grainsMin.push_back(toLevel(m_low));
        grainsMax.push_back(toLevel(m_high));
    }
    if (grainsMin.empty())
        return summary;
    const size_t grains = grainsMin.size();
    for (const int buckets : PeakSummary::kResolutions) {
        PeakSummary::Level level;
        level.min.assign(static_cast<size_t>(buckets), 0);
        level.max.assign(static_cast<size_t>(buckets), 0);
        for (size_t b = 0; b < static_cast<size_t>(buckets); ++b) {
            // The grains [first, last) fall in bucket b; a track shorter than
            // the resolution repeats its grains over several buckets.
            const size_t first = b * grains / static_cast<size_t>(buckets);
            // With 5 grains and 2 buckets the ranges are [0, 2) and [2, 5). With 3 grains and 8
            // buckets, buckets 0 to 2 all take [0, 1). The first + 1 keeps the range from being
            // empty, which min_element and max_element need here, and it stays within the grains
            // because first is always below their count.
            const size_t last =
                std::max(first + 1, (b + 1) * grains / static_cast<size_t>(buckets));
            level.min[b] = *std::min_element(grainsMin.begin() + static_cast<qint64>(first),
                                             grainsMin.begin() + static_cast<qint64>(last));
            level.max[b] = *std::max_element(grainsMax.begin() + static_cast<qint64>(first),
                                             grainsMax.begin() + static_cast<qint64>(last));
        }
        summary.levels.push_back(std::move(level));
    }
    return summary;
}

} // namespace tc
