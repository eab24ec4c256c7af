/*
 * Checks that AdtsLength counts whole AAC frames in a byte stream and turns the count into a
 * duration. The helpers build frames with correct length fields, and the parameterised test feeds
 * them in pieces of a chosen size, so frames and tags get split across calls to feed. A separate
 * test covers what happens once the stream stops being ADTS.
 */
#include "core/playback/adts_length.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// One ADTS frame: a 7-byte header (no CRC) and a body of zeros.
QByteArray frame(int rateIndex, int bodyBytes, int blocks = 1) {
    // The length field counts the header too and has 13 bits, spread over bytes 3 to 5 as 2, 8 and
    // 3 bits, so a frame can't exceed 8191 bytes. A body of 200 gives 207: 0, 25 and 7.
    const int length = 7 + bodyBytes;
    QByteArray bytes(length, '\0');
    bytes[0] = char(0xFF);
    bytes[1] = char(0xF1);                               // MPEG-4, layer 0, no CRC
    bytes[2] = char((1 << 6) | (rateIndex << 2));        // AAC LC
    bytes[3] = char((2 << 6) | ((length >> 11) & 0x03)); // stereo
    bytes[4] = char((length >> 3) & 0xFF);
    bytes[5] = char(((length & 0x07) << 5) | 0x1F);
    // The low two bits hold the number of blocks less one, so 0 stands for a single block.
    bytes[6] = char(0xFC | (blocks - 1));
    return bytes;
}

// Body sizes run from 200 to 386 bytes in a cycle of seven, so a parser has to read each length
// rather than reuse the first.
QByteArray frames(int count, int rateIndex = 4, int blocks = 1) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += frame(rateIndex, 200 + (i % 7) * 31, blocks);
    return bytes;
}

QByteArray id3v2Tag(int bodyBytes) {
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (const int shift : {21, 14, 7, 0})
        tag += char((bodyBytes >> shift) & 0x7F);
    return tag + QByteArray(bodyBytes, 'T');
}

struct AdtsCase {
    const char* name;
    QByteArray bytes;
    // Must be above zero, or the feeding loop never advances.
    int pieceBytes; // fed in pieces this large
    // Also true for empty input, where nothing has spoken against ADTS yet.
    bool isAdts;
    int expectedFrames;
    // Rounded to the nearest millisecond: 430 * 1024 / 44.1 is 9984.58, hence 9985. With two
    // blocks a frame counts double: 100 * 2 * 1024 / 48 gives 4267.
    qint64 expectedMs;
};

class AdtsLengthTest : public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsLengthTest, CountsTheWholeFrames) {
    const AdtsCase& c = GetParam();
    AdtsLength length;
    for (qsizetype at = 0; at < c.bytes.size(); at += c.pieceBytes)
        length.feed(QByteArrayView(c.bytes).sliced(
            at, std::min<qsizetype>(c.pieceBytes, c.bytes.size() - at)));
    EXPECT_EQ(length.isAdts(), c.isAdts);
    EXPECT_EQ(length.frames(), c.expectedFrames);
    EXPECT_EQ(length.milliseconds(), c.expectedMs);
}

// 1024 samples at 44.1 kHz are 23.22 ms; 430 frames 9.98 s.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    AdtsLengthTest,
    ::testing::Values(
        AdtsCase{"Frames", frames(430), 1 << 16, true, 430, 9985},
        AdtsCase{"OneByteAtATime", frames(430), 1, true, 430, 9985},
        AdtsCase{"AfterAnId3Tag", id3v2Tag(300) + frames(430), 1000, true, 430, 9985},
        AdtsCase{"TwoBlocksAt48kHz", frames(100, 3, 2), 4096, true, 100, 4267},
        AdtsCase{"ACutOffLastFrameIsNotCounted", frames(430).chopped(50), 4096, true, 429, 9961},
        AdtsCase{"TrailingTagIgnored",
                 frames(430) + QByteArray("TAG") + QByteArray(125, ' '),
                 4096,
                 true,
                 430,
                 9985},
        AdtsCase{"AWave",
                 QByteArray("RIFF\x24\x08\x00\x00WAVEfmt ", 16) + QByteArray(2000, '\1'),
                 512,
                 false,
                 0,
                 0},
        AdtsCase{"Empty", QByteArray(), 1, true, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// Twenty bytes that start no frame end the count for good: the three valid frames fed afterwards
// are not added.
TEST(AdtsLength, IsDoneAtSomethingElse) {
    AdtsLength length;
    length.feed(frames(3));
    EXPECT_FALSE(length.done());
    length.feed(QByteArray(20, 'x'));
    EXPECT_TRUE(length.done());
    length.feed(frames(3));
    EXPECT_EQ(length.frames(), 3);
}

} // namespace
} // namespace tc
