/*
 * Checks that the gapless values of an MP3 and the times derived from them come out right.
 * infoFrame and id3 build byte strings, headerCases pairs them with the expected result, and the
 * parameterised test feeds each pair to both forms of readMp3Gapless. One further test runs ffmpeg
 * to have a real encoder's file as input. The last two tests need no audio: they check the time
 * shift MarkerTimeline makes from the same values, and how a path or URL is mapped to an audio
 * kind.
 */
#include "core/markers/marker_timeline.h"
#include "core/markers/mp3_gapless.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The LAME header's delay and padding, read from frames made here (each
// header shape the parser must find its way through) and from a file that
// ffmpeg's LAME encoder wrote.

namespace tc::markers {
namespace {

// A first frame: the 4-byte header `frameHeader`, a CRC when it asks for
// one, `sideInfo` bytes, then a Xing/Info tag with `flags`, its fields, and
// an encoder tag `encoder` with delay and padding.
QByteArray infoFrame(const QByteArray& frameHeader,
                     int sideInfo,
                     const QByteArray& tag,
                     quint32 flags,
                     const QByteArray& encoder,
                     int delay,
                     int padding) {
    QByteArray frame = frameHeader;
    // A cleared lowest bit in the second header byte means a CRC follows: 0xFA gets these two
    // bytes, 0xFB does not. They push the tag back by two, so a parser that ignores the bit looks
    // in the wrong place.
    if ((frameHeader[1] & 1) == 0)
        frame += QByteArray(2, '\0');
    frame += QByteArray(sideInfo, '\0');
    frame += tag;
    frame += char(flags >> 24);
    frame += char(flags >> 16);
    frame += char(flags >> 8);
    frame += char(flags);
    // Bits 1, 2 and 8 each announce a 4-byte field; bit 4 announces the 100-byte table, which is
    // handled below because of its size.
    for (quint32 bit : {0x1u, 0x2u, 0x8u}) {
        if (flags & bit)
            frame += QByteArray(4, '\x11');
    }
    // The table belongs before the field of bit 8, so it is inserted four bytes from the end when
    // that field was written. With flags 0xF the order is 4, 4, 100, 4 bytes.
    if (flags & 0x4)
        frame.insert(frame.size() - ((flags & 0x8) ? 4 : 0), QByteArray(100, '\x22'));
    // The encoder name takes nine bytes, and twelve more precede the delay. An empty name becomes
    // nine spaces, which is how the case without an encoder tag is made.
    QByteArray lame = encoder.leftJustified(9, ' ');
    lame += QByteArray(12, '\0');
    // Delay and padding are 12 bits each, packed into three bytes, so both must lie in 0 to 4095.
    // 576 (0x240) and 1234 (0x4D2) become 0x24, 0x04, 0xD2.
    lame += char(delay >> 4);
    lame += char(((delay & 0xF) << 4) | (padding >> 8));
    lame += char(padding & 0xFF);
    frame += lame + QByteArray(200, '\0');
    return frame;
}

// The size is written seven bits to a byte with the top bit clear, and it leaves out the ten
// header bytes. 3000 is 23 * 128 + 56, so its last two bytes are 23 and 56.
QByteArray id3(int size) {
    QByteArray tag("ID3\x04\x00\x00", 6);
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    return tag + QByteArray(size, 'T');
}

struct HeaderCase {
    const char* name;
    QByteArray bytes;
    std::optional<Mp3Gapless> expected;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const HeaderCase& value, std::ostream* out) {
    *out << value.name;
}

// The frame headers are given an explicit length because some contain a zero byte, at which a
// plain C string would end. The side info size must match the header: 32 bytes for MPEG-1 stereo,
// 17 for MPEG-1 mono, 9 for MPEG-2 mono.
std::vector<HeaderCase> headerCases() {
    const QByteArray mpeg1Stereo("\xFF\xFB\x90\x00", 4);
    const QByteArray mpeg1Mono("\xFF\xFB\x90\xC0", 4);
    const QByteArray mpeg1Crc("\xFF\xFA\x90\x00", 4);
    const QByteArray mpeg2Mono("\xFF\xF3\x90\xC0", 4);
    return {
        {"Mpeg1Stereo",
         infoFrame(mpeg1Stereo, 32, "Info", 0xF, "LAME3.100", 576, 1234),
         Mp3Gapless{44100, 576, 1234}},
        {"Mpeg1MonoAfterAnId3Tag",
         id3(3000) + infoFrame(mpeg1Mono, 17, "Xing", 0x3, "Lavc59.37", 1105, 0),
         Mp3Gapless{44100, 1105, 0}},
        {"WithACrc",
         infoFrame(mpeg1Crc, 32, "Info", 0x0, "LAME3.99r", 576, 4095),
         Mp3Gapless{44100, 576, 4095}},
        {"Mpeg2Mono",
         infoFrame(mpeg2Mono, 9, "Info", 0x1, "LAME3.100", 1152, 3),
         Mp3Gapless{22050, 1152, 3}},
        {"XingWithoutAnEncoderTag",
         infoFrame(mpeg1Stereo, 32, "Xing", 0x7, "", 576, 0),
         std::nullopt},
        {"AFrameWithoutAnInfoTag", mpeg1Stereo + QByteArray(400, '\0'), std::nullopt},
        {"NotMp3",
         QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(400, '\0'),
         std::nullopt},
        {"AnId3TagAndNothingElse", id3(100), std::nullopt},
    };
}

class Mp3Header : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Mp3Header, GivesTheEncodersDelayAndPadding) {
    EXPECT_EQ(readMp3Gapless(GetParam().bytes), GetParam().expected);
    // QBuffer works on a QByteArray it doesn't own and takes it non-const, so the parameter is
    // copied into a local that outlives the buffer.
    QByteArray bytes = GetParam().bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(readMp3Gapless(file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes,
                         Mp3Header,
                         ::testing::ValuesIn(headerCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// ffmpeg's libmp3lame writes the header as LAME does: 576 samples of delay
// at 44.1 kHz.
TEST(Mp3Header, ReadsTheHeaderTheLameEncoderWrote) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("take.mp3"));
    QProcess encode;
    encode.start(ffmpeg,
                 {QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=1:sample_rate=44100"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("libmp3lame"),
                  mp3});
    ASSERT_TRUE(encode.waitForFinished(30000));
    ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto gapless = readMp3Gapless(file);
    ASSERT_TRUE(gapless.has_value());
    EXPECT_EQ(gapless->sampleRate, 44100);
    EXPECT_EQ(gapless->encoderDelay, 576);
    // 44,100 samples and the delay, padded to whole frames of 1,152.
    EXPECT_EQ((44100 + 576 + gapless->padding) % 1152, 0);
}

// The lead-in of 1105 samples is the encoder delay of 576 plus 529, about 25 ms at 44.1 kHz. A
// time of 0.01 s would fall before the file's start and is held at 0. Without gapless values the
// timeline equals the default one, which leaves times as they are.
TEST(MarkerTimeline, MovesMp3TimesByTheLeadInAndKeepsOthers) {
    const MarkerTimeline mp3 = MarkerTimeline::forMp3(Mp3Gapless{44100, 576, 0});
    EXPECT_DOUBLE_EQ(mp3.leadInSeconds, 1105.0 / 44100);
    EXPECT_DOUBLE_EQ(mp3.toFile(1.0), 1.0 - 1105.0 / 44100);
    EXPECT_DOUBLE_EQ(mp3.toApp(mp3.toFile(1.0)), 1.0);
    EXPECT_EQ(mp3.toFile(0.01), 0.0); // inside the lead-in
    EXPECT_EQ(MarkerTimeline::forMp3(std::nullopt), MarkerTimeline{});
    EXPECT_DOUBLE_EQ(MarkerTimeline{}.toFile(2.5), 2.5);
}

// The case of the extension doesn't matter, and a query after the path is not part of it. In the
// storage URL the object's own slashes are escaped as %2F, yet its extension still counts.
TEST(AudioKind, IsTheExtensionOfThePathOrStoredObject) {
    EXPECT_EQ(audioKindOf(QStringLiteral("/home/ann/Take 1.WAV")), AudioKind::Wav);
    EXPECT_EQ(audioKindOf(QStringLiteral("/home/ann/Take%201.mp3")), AudioKind::Mp3);
    EXPECT_EQ(audioKindOf(QStringLiteral("https://storage.example/v0/b/x/o/"
                                         "users%2Fu%2Fuploads%2F17_0.wav?alt=media&token=t")),
              AudioKind::Wav);
    EXPECT_EQ(audioKindOf(QStringLiteral("file:///data/storage/users/u/uploads/17_1.aac")),
              AudioKind::Aac);
    EXPECT_EQ(audioKindOf(QStringLiteral("/music/notes.txt")), AudioKind::Unknown);
    EXPECT_EQ(audioKindOf(QString()), AudioKind::Unknown);
}

} // namespace
} // namespace tc::markers
