/*
 * Feeds synthetic stereo audio to the peak summary builder and checks the buckets it produces, the
 * bytes they are stored as and the refusal of damaged bytes. Samples are generated interleaved,
 * passed to a builder in chunks and finished into a summary, whose levels are compared with the
 * amplitude times 127. The storage tests take such a summary through encode and decode, with and
 * without a loudness. The damage tests alter the encoded bytes at fixed offsets, so those offsets
 * follow the stored layout and have to change with it. The tests share no state.
 */
#include "core/waveform/peak_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tc {
namespace {

constexpr int kRate = 44100;

// Interleaved stereo: `seconds` of a 440 Hz sine at `amplitude` in each
// channel given a non-zero gain.
void appendTone(
    std::vector<float>& out, double seconds, float amplitude, float left = 1, float right = 1) {
    // A frame is one sample per channel, so one second adds 44100 frames and 88200 floats. The
    // sine starts again from phase zero on each call.
    const auto frames = static_cast<size_t>(seconds * kRate);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
        // A gain of 0 silences the channel and -1 inverts it, which is how the folding test builds
        // its two signals.
        out.push_back(value * left);
        out.push_back(value * right);
    }
}

PeakSummary summarise(const std::vector<float>& stereo, qint64 chunkFrames = 4096) {
    PeakSummaryBuilder builder;
    const auto frames = static_cast<qint64>(stereo.size() / 2);
    // The position counts frames, so the pointer moves by twice as many floats. The last chunk is
    // cut to what is left: 44100 frames in chunks of 4096 make ten full calls and one of 3140.
    // With no audio the builder is finished without a call.
    for (qint64 at = 0; at < frames; at += chunkFrames)
        builder.addFloat(stereo.data() + at * 2, std::min(chunkFrames, frames - at), 2, kRate);
    return builder.finish();
}

TEST(PeakSummary, ASilentMiddleSecondIsNearZeroAndTheToneNearItsAmplitude) {
    std::vector<float> audio;
    appendTone(audio, 1, 0.5f);
    appendTone(audio, 1, 0);
    appendTone(audio, 1, 0.5f);
    const PeakSummary summary = summarise(audio);
    EXPECT_EQ(summary.durationMs, 3000);
    ASSERT_EQ(summary.levels.size(), std::size(PeakSummary::kResolutions));
    for (size_t r = 0; r < summary.levels.size(); ++r) {
        const auto& level = summary.levels[r];
        const auto buckets = level.min.size();
        ASSERT_EQ(buckets, static_cast<size_t>(PeakSummary::kResolutions[r]));
        // Leave a bucket either side of each edge between tone and silence.
        for (size_t b = 0; b < buckets; ++b) {
            // The bucket's centre in seconds of the three-second audio. With 300 buckets, for
            // example, bucket 150 would sit at 150.5 / 300 * 3 = 1.505, inside the silence.
            const double at = (static_cast<double>(b) + 0.5) / static_cast<double>(buckets) * 3;
            if (std::abs(at - 1) < 0.02 || std::abs(at - 2) < 0.02)
                continue;
            if (at > 1 && at < 2) {
                EXPECT_LE(std::abs(level.min[b]), 1) << "bucket " << b << " of " << buckets;
                EXPECT_LE(std::abs(level.max[b]), 1) << "bucket " << b << " of " << buckets;
            } else {
                // Full scale is 127, so an amplitude of 0.5 gives 63.5. The tolerance leaves room
                // for rounding and for samples that miss the crest of the sine.
                EXPECT_NEAR(level.max[b], 64, 3) << "bucket " << b << " of " << buckets;
                EXPECT_NEAR(level.min[b], -64, 3) << "bucket " << b << " of " << buckets;
            }
        }
    }
}

TEST(PeakSummary, StereoIsFoldedSoALoudChannelIsNeverAveragedAway) {
    std::vector<float> audio;
    appendTone(audio, 0.5, 0.8f, 0, 1); // silent left, loud right
    const PeakSummary summary = summarise(audio);
    const auto& coarse = summary.levels.back();
    // 0.8 * 127 is 101.6. Averaging the channels would halve that to about 51, far outside the
    // tolerance.
    for (size_t b = 0; b < coarse.max.size(); ++b)
        EXPECT_NEAR(coarse.max[b], 102, 3);
    // Opposite phases in the two channels: a mono mix would be silence.
    audio.clear();
    appendTone(audio, 0.5, 0.8f, 1, -1);
    EXPECT_NEAR(summarise(audio).levels.back().max[10], 102, 3);
}

TEST(PeakSummary, BufferSizesAndSampleFormatsGiveTheSameSummary) {
    std::vector<float> audio;
    appendTone(audio, 1.3, 0.6f);
    // The chunk is larger than the audio, so everything goes in with one call. This is the
    // reference for the calls of one frame and of 1000 frames, which must match it exactly because
    // chunk borders carry no meaning.
    const PeakSummary whole = summarise(audio, 1 << 30);
    EXPECT_EQ(summarise(audio, 1), whole);
    EXPECT_EQ(summarise(audio, 1000), whole);
    std::vector<qint16> ints;
    // Scales to the 16-bit range, so the crest of 0.6 becomes about 19660. That rounding is why
    // the comparison below allows a difference of one step where the float chunks allow none.
    for (const float f : audio)
        ints.push_back(static_cast<qint16>(std::lround(f * 32767)));
    PeakSummaryBuilder builder;
    builder.addInt16(ints.data(), static_cast<qint64>(ints.size() / 2), 2, kRate);
    const PeakSummary fromInts = builder.finish();
    EXPECT_EQ(fromInts.durationMs, whole.durationMs);
    for (size_t b = 0; b < whole.levels[0].max.size(); ++b)
        EXPECT_NEAR(fromInts.levels[0].max[b], whole.levels[0].max[b], 1);
}

TEST(PeakSummary, ShortEmptyAndOutOfRangeAudio) {
    // Fewer 10 ms grains than buckets: every bucket is still filled.
    std::vector<float> audio;
    // 0.05 s is 2205 frames, or five grains of 441. Both the first and the last bucket must show
    // the tone, so no bucket at either end is left at zero.
    appendTone(audio, 0.05, 0.5f);
    const PeakSummary shortOne = summarise(audio);
    EXPECT_EQ(shortOne.durationMs, 50);
    EXPECT_NEAR(shortOne.levels[0].max.front(), 64, 3);
    EXPECT_NEAR(shortOne.levels[0].max.back(), 64, 3);
    // Nothing at all: a flat summary.
    EXPECT_TRUE(PeakSummaryBuilder().finish().isFlat());
    // Clipped, and NaN taken as silence.
    const std::vector<float> wild = {4.0f, -9.0f, NAN, NAN};
    // The four values are two stereo frames: 4.0 with -9.0, then two NaNs. The first frame sets
    // both extremes, and the limits are symmetric, so the minimum stops at -127 and not at -128.
    PeakSummaryBuilder builder;
    builder.addFloat(wild.data(), 2, 2, kRate);
    const PeakSummary clipped = builder.finish();
    EXPECT_EQ(clipped.levels[0].max[0], 127);
    EXPECT_EQ(clipped.levels[0].min[0], -127);
    // Nonsense formats add nothing.
    PeakSummaryBuilder nothing;
    // The samples are valid in both calls; first the channel count is zero, then the sample rate.
    nothing.addFloat(wild.data(), 2, 0, kRate);
    nothing.addFloat(wild.data(), 2, 2, 0);
    EXPECT_EQ(nothing.framesAdded(), 0);
}

TEST(PeakSummary, AFiveMinuteTrackStaysFarBelow64KB) {
    PeakSummary summary;
    summary.durationMs = 300'000;
    PeakSummaryBuilder builder;
    // One second of constant signal, added 300 times, stands for the whole track without holding
    // five minutes of samples in memory.
    std::vector<float> second(static_cast<size_t>(kRate) * 2, 0.25f);
    for (int s = 0; s < 300; ++s)
        builder.addFloat(second.data(), kRate, 2, kRate);
    summary = builder.finish();
    EXPECT_EQ(summary.durationMs, 300'000);
    EXPECT_LT(summary.byteSize(), 64u * 1024u);
    EXPECT_LT(summary.encode().size(), 64 * 1024);
}

TEST(PeakSummary, EncodeDecodeRoundTrips) {
    std::vector<float> audio;
    appendTone(audio, 2, 0.3f);
    PeakSummary summary = summarise(audio);
    // Three states have to survive storage: not measured, measured, and minus infinity. Infinity
    // can be compared after the round trip because it equals itself, which a NaN would not.
    for (const std::optional<Loudness> loudness :
         {std::optional<Loudness>(),
          std::optional<Loudness>(Loudness{-14.25, -0.5}),
          std::optional<Loudness>(Loudness{-std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity()})}) {
        summary.loudness = loudness;
        const auto decoded = PeakSummary::decode(summary.encode());
        ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
        EXPECT_EQ(*decoded, summary);
    }
    const auto flat = PeakSummary::decode(PeakSummary{}.encode());
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->isFlat());
}

// What the previous version of the app stored: the same bytes up to the
// levels, version 1, nothing after them.
QByteArray versionOne(const PeakSummary& withoutLoudness) {
    // Takes a summary without loudness. With one, the last byte belongs to the loudness values and
    // cutting it off would not give a version 1 layout.
    QByteArray bytes = withoutLoudness.encode();
    bytes[4] = 1;
    bytes.chop(1); // the "no loudness" byte
    return bytes;
}

TEST(PeakSummary, AVersionOneSummaryIsReadWithItsLevelsAndNoLoudness) {
    std::vector<float> audio;
    appendTone(audio, 2, 0.3f);
    const PeakSummary summary = summarise(audio);
    ASSERT_FALSE(summary.loudness);
    const auto decoded = PeakSummary::decode(versionOne(summary));
    ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
    EXPECT_EQ(*decoded, summary);
    EXPECT_FALSE(decoded->loudness);
    // Written again, it is the current version.
    EXPECT_EQ(static_cast<quint8>(decoded->encode()[4]), PeakSummary::kFormatVersion);
    // A version 1 file with the newer loudness block is not one.
    PeakSummary measured = summary;
    // With the version byte set back to 1, the loudness block is left over after the levels, and
    // left-over bytes make the data invalid.
    measured.loudness = Loudness{-20, -3};
    QByteArray mixed = measured.encode();
    mixed[4] = 1;
    EXPECT_FALSE(PeakSummary::decode(mixed));
}

// One way to spoil an encoded summary. The name becomes part of the test's name, so it may hold
// letters, digits and underscores and must be unique.
struct Damage {
    const char* name;
    QByteArray (*apply)(QByteArray);
};

class DamagedSummary : public testing::TestWithParam<Damage> {};

TEST_P(DamagedSummary, IsRefusedAsDataLoss) {
    std::vector<float> audio;
    appendTone(audio, 1, 0.3f);
    PeakSummary summary = summarise(audio);
    // A loudness is set so that the encoded bytes end in the full block of a flag and two doubles.
    // The damages that count back from the end depend on it.
    summary.loudness = Loudness{-18.5, -2.25};
    const QByteArray bytes = GetParam().apply(summary.encode());
    const auto decoded = PeakSummary::decode(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, ErrorCode::DataLoss);
}

INSTANTIATE_TEST_SUITE_P(
    HostileBytes,
    DamagedSummary,
    testing::Values(Damage{"empty", [](QByteArray) { return QByteArray(); }},
                    Damage{"wrong_magic",
                           [](QByteArray b) {
                               b[0] = 'X';
                               return b;
                           }},
                    Damage{"future_version",
                           [](QByteArray b) {
                               b[4] = 3;
                               return b;
                           }},
                    Damage{"truncated_header", [](QByteArray b) { return b.left(9); }},
                    Damage{"truncated_level", [](QByteArray b) { return b.left(b.size() - 20); }},
                    Damage{"truncated_loudness", [](QByteArray b) { return b.left(b.size() - 1); }},
                    Damage{"unknown_loudness_flag",
                           [](QByteArray b) {
                               // The flag stands just before two 8-byte doubles, which puts it 17
                               // bytes from the end.
                               b[b.size() - 17] = 7;
                               return b;
                           }},
                    Damage{"loudness_not_a_number",
                           [](QByteArray b) {
                               // The integrated loudness's bytes: a quiet NaN.
                               b.replace(b.size() - 16, 8, QByteArray::fromHex("7ff8000000000000"));
                               return b;
                           }},
                    Damage{"trailing_bytes", [](QByteArray b) { return b + "x"; }},
                    Damage{"too_many_levels",
                           [](QByteArray b) {
                               b[16] = 9;
                               return b;
                           }},
                    Damage{"huge_bucket_count",
                           [](QByteArray b) {
                               // This is the high byte of the first level's four-byte bucket
                               // count, so the data now claims at least 0x7f000000 buckets, about
                               // 2.1 billion, which the bytes that follow cannot fill.
                               b[17] = 0x7f;
                               return b;
                           }},
                    Damage{"minimum_above_maximum",
                           [](QByteArray b) {
                               // The tone's amplitude of 0.3 gives a maximum near 38, so a minimum
                               // of 100 contradicts it.
                               b[21] = 100; // the first bucket's minimum of the finest level
                               return b;
                           }},
                    Damage{"negative_duration",
                           [](QByteArray b) {
                               // The duration is stored with its high byte first, so this sets the
                               // sign bit.
                               b[5] = char(0x80);
                               return b;
                           }}),
    [](const testing::TestParamInfo<Damage>& param) { return param.param.name; });

} // namespace
} // namespace tc
