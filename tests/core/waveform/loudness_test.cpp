/*
 * Feeds synthetic audio to LoudnessMeter and compares the integrated loudness and the true peak
 * with values that follow from the signal. The samples come from stereoSine, and measure passes
 * them in chunks to a fresh meter before it calls finish(), which gives nothing if no usable audio
 * was added. The last tests need no meter: they check how a measured Loudness becomes a playback
 * gain and how a loudness value is written as text.
 */
#include "core/waveform/loudness.h"
#include "core/waveform/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tc {
namespace {

// Shared by the generator and the meter calls. If the two differed, the meter would take a tone
// for one of another frequency and weight it differently.
constexpr int kRate = 44100;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Interleaved stereo, both channels alike: `seconds` of a sine of `hertz` at
// peak `amplitude`, starting at `phase` radians.
std::vector<float> stereoSine(double seconds, double hertz, double amplitude, double phase = 0) {
    // Counts frames, not samples: one second gives 44100 frames and 88200 floats.
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out;
    out.reserve(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(
            amplitude *
            std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate + phase));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// The chunk size counts frames, so the offset into the interleaved samples is doubled. The last
// chunk is cut to what is left: 44100 frames in chunks of 4096 end with one of 3140.
std::optional<Loudness> measure(const std::vector<float>& stereo, qint64 chunk = 4096) {
    LoudnessMeter meter;
    const auto frames = static_cast<qint64>(stereo.size() / 2);
    for (qint64 at = 0; at < frames; at += chunk)
        meter.addFloat(stereo.data() + at * 2, std::min(chunk, frames - at), 2, kRate);
    return meter.finish();
}

// A 1 kHz sine in both channels reads as its peak level in dBFS (BS.1770's
// K-weighting is calibrated so): -20 LUFS at amplitude 0.1.
class SineLoudness : public testing::TestWithParam<double> {};

TEST_P(SineLoudness, ReadsItsLevelWithinAHalfLU) {
    const double lufs = GetParam();
    const auto loudness = measure(stereoSine(3, 1000, std::pow(10, lufs / 20)));
    ASSERT_TRUE(loudness);
    EXPECT_NEAR(loudness->integratedLufs, lufs, 0.5);
    EXPECT_NEAR(loudness->truePeakDbtp, lufs, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Levels,
                         SineLoudness,
                         testing::Values(-30.0, -20.0, -10.0),
                         [](const testing::TestParamInfo<double>& param) {
                             // Test names may not contain a minus sign, so -20 becomes minus20.
                             return "minus" + std::to_string(static_cast<int>(-param.param));
                         });

TEST(LoudnessMeter, TheTruePeakFindsThePeakBetweenSamples) {
    // A quarter of the sample rate, 45 degrees off: every sample is at
    // 0.707 of the amplitude, the wave itself reaches it between them.
    const auto loudness = measure(stereoSine(1, kRate / 4.0, 0.5, std::numbers::pi / 4));
    ASSERT_TRUE(loudness);
    EXPECT_NEAR(loudness->truePeakDbtp, 20 * std::log10(0.5), 0.3);
    // The samples alone peak at about -9.03 dB. Asking for 2 dB more rules out a meter that looks
    // only at sample values, while the true peak is about -6.02.
    EXPECT_GT(loudness->truePeakDbtp, 20 * std::log10(0.5 * 0.7072) + 2);
}

TEST(LoudnessMeter, AQuietTrackWithOneLoudBurstKeepsTheBurstsPeak) {
    // Skipping quiet blocks must not lose a peak: the burst comes last.
    std::vector<float> audio = stereoSine(2, 1000, 0.01);
    const std::vector<float> burst = stereoSine(0.05, 3000, 0.9, 1);
    audio.insert(audio.end(), burst.begin(), burst.end());
    // The quiet part has 88200 frames, so with chunks of 1000 the burst begins 200 frames into a
    // chunk and not at its edge.
    const auto loudness = measure(audio, 1000);
    ASSERT_TRUE(loudness);
    EXPECT_NEAR(loudness->truePeakDbtp, 20 * std::log10(0.9), 0.2);
}

TEST(LoudnessMeter, ChunkSizesAndSampleFormatsGiveTheSameMeasure) {
    const std::vector<float> audio = stereoSine(2, 440, 0.3);
    const auto whole = measure(audio, static_cast<qint64>(audio.size() / 2));
    // 37 frames do not divide the 88200 evenly, so state must carry over from call to call for the
    // results to agree.
    const auto small = measure(audio, 37);
    std::vector<qint16> shorts(audio.size());
    // Scaling by 32767 or by 32768 differs by about 0.0003 dB, far below the tolerance of 0.01
    // used for the shorts.
    for (size_t i = 0; i < audio.size(); ++i)
        shorts[i] = static_cast<qint16>(std::lround(audio[i] * 32767));
    LoudnessMeter meter;
    meter.addInt16(shorts.data(), static_cast<qint64>(shorts.size() / 2), 2, kRate);
    const auto fromShorts = meter.finish();
    ASSERT_TRUE(whole && small && fromShorts);
    EXPECT_DOUBLE_EQ(small->integratedLufs, whole->integratedLufs);
    EXPECT_NEAR(small->truePeakDbtp, whole->truePeakDbtp, 1e-6);
    EXPECT_NEAR(fromShorts->integratedLufs, whole->integratedLufs, 0.01);
    EXPECT_NEAR(fromShorts->truePeakDbtp, whole->truePeakDbtp, 0.01);
}

TEST(LoudnessMeter, SilenceNothingAndBadInput) {
    // One second of zeros is still audio: it has a measure, and both values are minus infinity. A
    // meter that was given nothing has no measure at all.
    const auto silent = measure(std::vector<float>(kRate * 2, 0.0f));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->integratedLufs, -kInf);
    EXPECT_EQ(silent->truePeakDbtp, -kInf);
    EXPECT_FALSE(LoudnessMeter().finish());
    LoudnessMeter bad;
    const float some[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    // Zero channels, a zero rate and a null pointer each add nothing, so the meter ends up like an
    // unused one.
    bad.addFloat(some, 2, 0, kRate);
    bad.addFloat(some, 2, 2, 0);
    bad.addFloat(nullptr, 2, 2, kRate);
    EXPECT_FALSE(bad.finish());
    // NaN samples count as silence and do not poison the measure.
    std::vector<float> withNan = stereoSine(1, 1000, 0.1);
    // An even index is the left channel, here of frame 500; the right channel keeps its sample.
    withNan[1000] = std::numeric_limits<float>::quiet_NaN();
    const auto measured = measure(withNan);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(measured->integratedLufs, -20, 0.5);
    // (The dropped sample is a click: it overshoots a little.)
    EXPECT_TRUE(std::isfinite(measured->truePeakDbtp));
    // The tone alone peaks at -20 dB, which leaves the click 2 dB of room.
    EXPECT_LT(measured->truePeakDbtp, -18);
}

struct GainCase {
    const char* name;
    // Integrated loudness comes first and the true peak second, as the rows below fill them.
    Loudness loudness;
    double gainDb;
};

class MatchedGain : public testing::TestWithParam<GainCase> {};

TEST_P(MatchedGain, PlaysAtMinusSixteenUnderTheCeiling) {
    EXPECT_NEAR(matchedGainDb(GetParam().loudness), GetParam().gainDb, 1e-9);
}

// The gain is the smallest of -16 minus the loudness, -1 minus the peak, and 20. For {-30, -20}
// that is 14, but for {-30, 0.3} the peak allows only -1.3, so a quiet track can even be turned
// down. A peak of minus infinity sets no limit, while a loudness of minus infinity or NaN leaves
// the gain at 0.
INSTANTIATE_TEST_SUITE_P(
    Tracks,
    MatchedGain,
    testing::Values(GainCase{"loud_master", {-9, -0.2}, -7},
                    GainCase{"quiet_demo", {-30, -20}, 14},
                    GainCase{"quiet_with_a_clipped_peak", {-30, 0.3}, -1.3},
                    GainCase{"peak_just_at_the_ceiling", {-20, -5}, 4},
                    GainCase{"raised_at_most_20_db", {-60, -50}, 20},
                    GainCase{"silent", {-kInf, -kInf}, 0},
                    GainCase{"no_peak_measured", {-20, -kInf}, 4},
                    GainCase{"not_a_number", {std::numeric_limits<double>::quiet_NaN(), -3}, 0}),
    [](const testing::TestParamInfo<GainCase>& param) { return param.param.name; });

TEST(LoudnessText, OneDecimalAndATrueMinusSign) {
    // The tie -14.25 is exact in binary and rounds away from zero to 14.3. The sign is decided
    // after rounding, so -0.04 shows no minus.
    const struct {
        double lufs;
        QString text;
    } cases[] = {
        {-14.24, QStringLiteral("\u221214.2 LUFS")},
        {-14.25, QStringLiteral("\u221214.3 LUFS")},
        {-0.04, QStringLiteral("0.0 LUFS")},
        {0.5, QStringLiteral("0.5 LUFS")},
        {-kInf, QStringLiteral("\u2212\u221E LUFS")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loudnessText(c.lufs), c.text) << c.lufs;
    // NaN gives empty text, unlike minus infinity, which is written with the infinity sign.
    EXPECT_TRUE(loudnessText(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

} // namespace
} // namespace tc
