// The generated demo audio: WAV headers, lengths, a tone's level and pitch,
// silence where the song pauses, and the library's total size.

#include "core/demo/demo_audio.h"
#include "core/demo/demo_library_content.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tc {
namespace {

// Nothing checks the range: four bytes from at must lie inside the array. WAV numbers are
// little-endian whatever the host's byte order.
quint32 le32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// The samples of one channel, read back from WAV bytes.
std::vector<qint16> channelOf(const QByteArray& wav, int channel) {
    const int channels = le16(wav, 22);
    std::vector<qint16> out;
    // Samples follow the 44-byte header, interleaved at two bytes each. In a stereo file channel 1
    // starts at byte 46 and steps by 4. Testing at + 1 keeps the loop from reading half a sample
    // at the end.
    for (qsizetype at = 44 + 2 * channel; at + 1 < wav.size(); at += 2 * channels)
        out.push_back(qFromLittleEndian<qint16>(wav.constData() + at));
    return out;
}

// The range is [from, to), cut to the samples there are. A range wholly past the end gives 0, the
// same as silence, so check the length before relying on a zero. Widening to int lets -32768 count
// as 32768.
int peakOf(const std::vector<qint16>& samples, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

// The frequency in Hz measured by upward zero crossings between two frames.
double zeroCrossingHz(const std::vector<qint16>& samples, size_t from, size_t to) {
    std::vector<size_t> crossings;
    for (size_t i = from + 1; i < to; ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(i);
    // One crossing marks no full period, so silence and very short ranges give 0 instead of a
    // division by zero.
    if (crossings.size() < 2)
        return 0.0;
    // Measuring from the first to the last crossing leaves out the partial periods at both ends.
    // Crossings at 100, 200 and 300 are two periods in 200 frames: 2 * 44100 / 200 = 441 Hz.
    // Unlike in peakOf(), to isn't cut to the length and must not exceed it.
    const double frames = double(crossings.back() - crossings.front());
    return double(crossings.size() - 1) * kDemoSampleRate / frames;
}

struct HeaderCase {
    const char* name;
    int channels;
    double seconds;
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, DescribesSixteenBitPcmAtTheDemoRate) {
    const HeaderCase c = GetParam();
    const QByteArray wav = wavBytes(sineTone(440.0, c.seconds, 0.5, c.channels));
    // Lengths round to the nearest frame: 0.10001 s is 4410.441 frames, so 4410, or 8820 data
    // bytes in mono.
    const quint32 frames = quint32(std::llround(c.seconds * kDemoSampleRate));
    const quint32 dataBytes = frames * quint32(c.channels) * 2;
    ASSERT_EQ(wav.size(), qsizetype(44 + dataBytes));
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own field and the tag before it, 8 bytes in all: 44 - 8 = 36
    // plus the data.
    EXPECT_EQ(le32(wav, 4), 36 + dataBytes);
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1) << "PCM";
    EXPECT_EQ(le16(wav, 22), c.channels);
    EXPECT_EQ(le32(wav, 24), 44100u);
    // Bytes per second: 88200 for mono, 176400 for stereo.
    EXPECT_EQ(le32(wav, 28), 44100u * quint32(c.channels) * 2);
    EXPECT_EQ(le16(wav, 32), c.channels * 2);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(wav, 40), dataBytes);
}

// The empty clip must still give a complete 44-byte header with a data size of 0. The names become
// part of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips,
                         WavHeader,
                         ::testing::Values(HeaderCase{"mono", 1, 2.0},
                                           HeaderCase{"stereo", 2, 1.5},
                                           HeaderCase{"odd_length", 1, 0.10001},
                                           HeaderCase{"empty", 2, 0.0}),
                         [](const auto& param) { return std::string(param.param.name); });

// peak is a fraction of full scale: 0.5 stands for a sample value of about 16384.
struct ToneCase {
    const char* name;
    double hz;
    double peak;
    int channels;
};

class Tone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(Tone, HasItsPitchAndPeakOnEveryChannelAndFadesAtTheEnds) {
    const ToneCase c = GetParam();
    const QByteArray wav = wavBytes(sineTone(c.hz, 3.0, c.peak, c.channels));
    for (int channel = 0; channel < c.channels; ++channel) {
        const std::vector<qint16> samples = channelOf(wav, channel);
        ASSERT_EQ(samples.size(), 3u * kDemoSampleRate);
        // The tolerance is 0.2 percent of the pitch, 0.88 Hz at 440 Hz.
        EXPECT_NEAR(zeroCrossingHz(samples, 0, samples.size()), c.hz, c.hz * 0.002);
        EXPECT_NEAR(peakOf(samples, 0, samples.size()), c.peak * 32767, 2);
        EXPECT_EQ(samples.front(), 0);
        EXPECT_EQ(samples.back(), 0);
        // The first millisecond is still fading in.
        EXPECT_LT(peakOf(samples, 0, 44), c.peak * 32767 * 0.15);
    }
}

INSTANTIATE_TEST_SUITE_P(Pitches,
                         Tone,
                         ::testing::Values(ToneCase{"a4_mono", 440.0, 0.5, 1},
                                           ToneCase{"a4_stereo", 440.0, 0.5, 2},
                                           ToneCase{"low_e", 82.41, 0.5, 1},
                                           ToneCase{"khz_quiet", 1000.0, 0.25, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Chord, StaysWithinItsPeakAndIsNotASingleTone) {
    const PcmClip clip = chord({220.0, 261.63, 329.63}, 2.0, 0.6, 1);
    const int peak = peakOf(clip.samples, 0, clip.samples.size());
    // The limit applies to the mixed tones together, 19660 here, not to each one. The next check
    // keeps the mix from being scaled down to less than half of that.
    EXPECT_LE(peak, std::lround(0.6 * 32767));
    EXPECT_GT(peak, 0.6 * 32767 * 0.5);
    const double hz = zeroCrossingHz(clip.samples, 0, clip.samples.size());
    // If the lowest note sounded alone, the measured pitch would be close to 220 Hz.
    EXPECT_GT(std::abs(hz - 220.0), 5.0);
}

// The mean square of the first difference against the mean square of the
// signal: 2 for white noise, much less when low frequencies dominate.
double differenceRatio(const std::vector<qint16>& s) {
    double power = 0, difference = 0;
    // Starting at 1 gives both sums the same number of terms. For 100, -100, 100 the ratio is
    // 80000 / 20000 = 4, and a constant signal gives 0. All-zero samples would divide zero by
    // zero, so the input must contain sound.
    for (size_t i = 1; i < s.size(); ++i) {
        power += double(s[i]) * s[i];
        difference += std::pow(double(s[i]) - s[i - 1], 2);
    }
    return difference / power;
}

TEST(PinkNoise, IsRepeatableByItsSeedAndWeightedToLowFrequencies) {
    const PcmClip a = pinkNoise(2.0, 0.5, 7, 1);
    EXPECT_EQ(a.samples, pinkNoise(2.0, 0.5, 7, 1).samples);
    EXPECT_NE(a.samples, pinkNoise(2.0, 0.5, 8, 1).samples);
    EXPECT_LE(peakOf(a.samples, 0, a.samples.size()), std::lround(0.5 * 32767));
    EXPECT_GT(peakOf(a.samples, 0, a.samples.size()), 0.5 * 32767 * 0.2);
    // White noise would give about 2, so 0.5 leaves a wide margin.
    EXPECT_LT(differenceRatio(a.samples), 0.5);
    const QByteArray stereo = wavBytes(pinkNoise(1.0, 0.5, 7, 2));
    // One seed serves both channels, yet each must get its own noise.
    EXPECT_NE(channelOf(stereo, 0), channelOf(stereo, 1)) << "independent channels";
}

const DemoTrack& demoTrack(const QString& name) {
    for (const DemoSet& set : demoLibraryContent())
        for (const DemoPlaylist& playlist : set.playlists)
            for (const DemoTrack& track : playlist.tracks)
                if (track.name == name)
                    return track;
    // The exception makes the calling test fail with the missing name, for instance after a track
    // was renamed in the library.
    throw std::runtime_error("no demo track " + name.toStdString());
}

TEST(DemoSong, IsSilentInItsGapAndSoundsAroundIt) {
    const std::vector<qint16> song = channelOf(wavBytes(demoTrack(QStringLiteral("Chord song, "
                                                                                 "take 1"))
                                                            .audio()),
                                               0);
    const size_t second = kDemoSampleRate;
    // The length is asserted first because peakOf() reports 0 past the end: a song cut short at 8
    // s would otherwise pass as silent in its gap.
    ASSERT_EQ(song.size(), 18 * second);
    EXPECT_EQ(peakOf(song, 8 * second, 10 * second), 0);
    // The seconds right before and after the gap must reach about 30 percent of full scale, which
    // pins the gap to 8 to 10 s.
    EXPECT_GT(peakOf(song, 7 * second, 8 * second), 10000);
    EXPECT_GT(peakOf(song, 10 * second, 11 * second), 10000);
}

TEST(DemoLeftThenRight, PlaysOnOneSideAtATime) {
    const QByteArray wav = wavBytes(demoTrack(QStringLiteral("Left, then right")).audio());
    const std::vector<qint16> left = channelOf(wav, 0);
    const std::vector<qint16> right = channelOf(wav, 1);
    // Each side plays for three seconds, so half is also the frame where the sound changes sides.
    const size_t half = 3 * kDemoSampleRate;
    ASSERT_EQ(left.size(), 2 * half);
    EXPECT_EQ(peakOf(left, half, 2 * half), 0);
    EXPECT_EQ(peakOf(right, 0, half), 0);
    EXPECT_NEAR(zeroCrossingHz(left, 0, half), 440.0, 1.0);
    EXPECT_NEAR(zeroCrossingHz(right, half, 2 * half), 440.0, 1.0);
}

TEST(DemoLibraryContent, EveryTrackLastsSecondsAndTheWholeStaysSmall) {
    qint64 bytes = 0;
    int tracks = 0;
    for (const DemoSet& set : demoLibraryContent()) {
        EXPECT_TRUE(set.name.startsWith(QStringLiteral("Demo: ")));
        for (const DemoPlaylist& playlist : set.playlists) {
            EXPECT_GE(playlist.tracks.size(), 2u) << playlist.name.toStdString();
            for (const DemoTrack& track : playlist.tracks) {
                const PcmClip clip = track.audio();
                EXPECT_GE(clip.seconds(), 3.0) << track.name.toStdString();
                EXPECT_LE(clip.seconds(), 30.0) << track.name.toStdString();
                EXPECT_TRUE(track.fileName.endsWith(QStringLiteral(".wav")));
                for (const DemoMarker& marker : track.markers) {
                    EXPECT_GE(marker.seconds, 0.0);
                    // A marker exactly at the clip's end fails too, as no audio follows it.
                    EXPECT_LT(marker.seconds, clip.seconds()) << track.name.toStdString();
                }
                bytes += wavBytes(clip).size();
                ++tracks;
            }
        }
    }
    // The exact count also catches an empty library, for which the loops above would check
    // nothing. Adding or removing a demo track means changing it.
    EXPECT_EQ(tracks, 8);
    // Ten million bytes hold about 113 s of mono or 56 s of stereo audio, so longer or additional
    // tracks can soon exceed the limit.
    EXPECT_LT(bytes, 10 * 1000 * 1000);
}

} // namespace
} // namespace tc
