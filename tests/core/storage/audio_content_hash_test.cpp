// The hash of an upload's audio content: what counts as the same recording
// (other tags, another name) and what does not (other audio bytes), where
// the audio lies in WAV and MP3 files, and that the hash streams a file of
// any size in bounded reads, off the calling thread.

#include "core/storage/audio_content_hash.h"
#include "core/storage/content_hash_worker.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

namespace tc {
namespace {

using testing::waitFor;

// Writes v with the lowest byte first, as the fields of a RIFF file need: 44100 is 0xAC44 and
// gives 44 AC 00 00. The shifts make the result independent of the host's byte order.
QByteArray le32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
    return b;
}

// Builds one RIFF chunk from an id of four characters, the size and the body. The size leaves out
// the padding byte: a 9-byte body states 9 and takes 8 + 9 + 1 = 18 bytes.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray c = QByteArray(id, 4) + le32(static_cast<quint32>(body.size())) + body;
    if (body.size() % 2 != 0) {
        c.append('\0'); // chunks are padded to an even size
    }
    return c;
}

// Makes count * 2 bytes of a fixed pattern, so equal arguments give equal audio. Byte i is 37 * i
// + 11 * seed modulo 256: seed 1 starts 11, 48, 85 and seed 2 starts 22, 59, 96, so the two differ
// at each position.
QByteArray samples(int count, int seed) {
    QByteArray s(count * 2, Qt::Uninitialized);
    for (int i = 0; i < s.size(); ++i) {
        s[i] = static_cast<char>((i * 37 + seed * 11) & 0xff);
    }
    return s;
}

// 16-bit mono PCM at 44.1 kHz.
QByteArray fmtChunk(quint32 bitsPerSample = 16) {
    // The body comes to 4 + 4 + 4 + 2 + 2 = 16 bytes. Bytes per second and per sample follow from
    // the width: 16 bits give 88200 and 2, 24 bits give 132300 and 3.
    QByteArray body;
    body += QByteArray("\x01\x00\x01\x00", 4); // PCM, one channel
    body += le32(44100);                       // rate
    body += le32(44100 * bitsPerSample / 8);   // bytes per second
    body += static_cast<char>(bitsPerSample / 8) + QByteArray(1, '\0');
    body += static_cast<char>(bitsPerSample) + QByteArray(1, '\0');
    return chunk("fmt ", body);
}

// The title is a chunk within a chunk: "Take 1" gives an INAM chunk of 8 + 6 = 14 bytes and a LIST
// body of 4 + 14 = 18.
QByteArray listChunk(const QByteArray& title) {
    return chunk("LIST", QByteArray("INFO") + chunk("INAM", title));
}

// A WAV file of the given chunks after "WAVE".
QByteArray wav(const QList<QByteArray>& chunks) {
    QByteArray body = "WAVE";
    for (const QByteArray& c : chunks) {
        body += c;
    }
    // The stated size starts counting at "WAVE" and leaves out the eight bytes before it.
    return QByteArray("RIFF") + le32(static_cast<quint32>(body.size())) + body;
}

// Writes a size as ID3v2 does, highest part first with seven bits to a byte, so that no byte has
// its top bit set. 100000 becomes 00 06 0D 20, since 6 * 16384 + 13 * 128 + 32 = 100000. Bits
// above the 28th are dropped.
QByteArray syncSafe(quint32 size) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i) {
        b[i] = static_cast<char>(size & 0x7f);
        size >>= 7;
    }
    return b;
}

// Both sizes leave out the ten-byte header they stand in. For "Take 1" the frame's body is 7
// bytes, the frame 10 + 7 = 17 and the tag 10 + 17 = 27, which is how far the audio moves back in
// the file.
QByteArray id3v2(const QByteArray& text) {
    const QByteArray body = '\0' + text; // the text's encoding, then the text
    const QByteArray frame = QByteArray("TIT2") + syncSafe(static_cast<quint32>(body.size())) +
                             QByteArray(2, '\0') + body;
    return QByteArray("ID3\x04\x00\x00", 6) + syncSafe(static_cast<quint32>(frame.size())) + frame;
}

// An ID3v1 tag takes 128 bytes whatever the title: the title is cut to 30 bytes and the rest
// filled with zeros.
QByteArray id3v1(const QByteArray& title) {
    QByteArray tag = "TAG" + title.left(30);
    tag.resize(128, '\0');
    return tag;
}

// The stated size counts the item and the 32-byte footer but not the header. With "Final" the item
// is 4 + 4 + 6 + 5 = 19 bytes, so both blocks state 51 while the tag takes 32 + 19 + 32 = 83
// bytes.
QByteArray apeTag(const QByteArray& value) {
    // One item ("Title"), then the footer; the header flag in the footer.
    const QByteArray item =
        le32(static_cast<quint32>(value.size())) + le32(0) + "Title" + '\0' + value;
    const auto block = [&](bool isHeader) {
        quint32 flags = 0x80000000u; // has a header
        if (isHeader) {
            // Header and footer are alike except for this flag, which marks the block as the
            // header.
            flags |= 0x20000000u;
        }
        return QByteArray("APETAGEX") + le32(2000) + le32(static_cast<quint32>(item.size() + 32)) +
               le32(1) + le32(flags) + QByteArray(8, '\0');
    };
    return block(true) + item + block(false);
}

// MPEG audio frames (a frame sync and bytes that depend on `seed`).
QByteArray mp3Frames(int seed, int size = 4000) {
    // samples makes two bytes per count, hence the halving. The first two bytes are then
    // overwritten with the frame sync, so frames of different seeds differ from the third byte on.
    QByteArray f = samples(size / 2, seed);
    f[0] = '\xff';
    f[1] = '\xfb';
    return f;
}

// A failed hash is reported here and returned as an empty string, which the caller has to tell
// from a real one.
QString hashOf(const QByteArray& bytes, const QString& extension) {
    const Result<QString> hash = audioContentHashOfBytes(bytes, extension);
    EXPECT_TRUE(hash.ok()) << (hash.ok() ? "" : hash.error().message.toStdString());
    return hash.ok() ? *hash : QString();
}

struct SameAudioCase {
    const char* name;
    QByteArray a;
    QString aExt;
    QByteArray b;
    QString bExt;
    bool same;
};

class AudioContentHashSameAudio : public ::testing::TestWithParam<SameAudioCase> {};

TEST_P(AudioContentHashSameAudio, TellsTheSameRecordingFromAnother) {
    const SameAudioCase& c = GetParam();
    const QString a = hashOf(c.a, c.aExt);
    const QString b = hashOf(c.b, c.bExt);
    // Ends the case if the first hash failed: otherwise two empty strings would compare as the
    // same recording.
    ASSERT_TRUE(a.startsWith(QStringLiteral("xxh128:"))) << a.toStdString();
    // Seven characters of prefix, then 128 bits as 32 hex digits.
    EXPECT_EQ(a.size(), 7 + 32);
    EXPECT_EQ(a == b, c.same) << a.toStdString() << " / " << b.toStdString();
}

// The lower-case spellings. Cases that write out "WAV" or "MP3" check that the extension's case
// does not matter.
const QString kWav = QStringLiteral("wav");
const QString kMp3 = QStringLiteral("mp3");
const QString kAac = QStringLiteral("aac");

// In the re-encoded pair the first 1800 bytes of data are equal and the second file goes on to
// 2700, as 900 samples of three bytes would; it must still count as another recording.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    AudioContentHashSameAudio,
    ::testing::Values(
        SameAudioCase{"WavWithOtherTags",
                      wav({fmtChunk(), listChunk("Take 1"), chunk("data", samples(900, 1))}),
                      kWav,
                      wav({fmtChunk(), chunk("data", samples(900, 1)), listChunk("Final mix")}),
                      kWav,
                      true},
        SameAudioCase{
            "WavWithoutTagsAndWithTags",
            wav({fmtChunk(), chunk("data", samples(900, 1))}),
            kWav,
            wav({listChunk("A much longer title"), fmtChunk(), chunk("data", samples(900, 1))}),
            kWav,
            true},
        // The name (and so its extension) of a renamed WAV does not count.
        SameAudioCase{"WavRenamed",
                      wav({fmtChunk(), chunk("data", samples(900, 1))}),
                      kWav,
                      wav({fmtChunk(), chunk("data", samples(900, 1))}),
                      QStringLiteral("WAV"),
                      true},
        SameAudioCase{"WavOtherAudio",
                      wav({fmtChunk(), chunk("data", samples(900, 1))}),
                      kWav,
                      wav({fmtChunk(), chunk("data", samples(900, 2))}),
                      kWav,
                      false},
        // A re-encoding changes the audio bytes (here the sample width).
        SameAudioCase{"WavReEncoded",
                      wav({fmtChunk(16), chunk("data", samples(900, 1))}),
                      kWav,
                      wav({fmtChunk(24), chunk("data", samples(900, 1) + samples(450, 1))}),
                      kWav,
                      false},
        SameAudioCase{"Mp3WithAndWithoutId3v2",
                      mp3Frames(1),
                      kMp3,
                      id3v2("Take 1") + mp3Frames(1),
                      kMp3,
                      true},
        SameAudioCase{"Mp3WithEveryKindOfTag",
                      id3v2("Take 1") + mp3Frames(1) + id3v1("Take 1"),
                      kMp3,
                      id3v2("A longer title") + id3v2("and a second tag") + mp3Frames(1) +
                          apeTag("Final") + id3v1("Final"),
                      QStringLiteral("MP3"),
                      true},
        SameAudioCase{"Mp3OtherFrames",
                      id3v2("Take 1") + mp3Frames(1),
                      kMp3,
                      id3v2("Take 1") + mp3Frames(2),
                      kMp3,
                      false},
        // Other formats are hashed whole: their tags count.
        SameAudioCase{
            "AacWhole", mp3Frames(1) + "tag one", kAac, mp3Frames(1) + "tag two", kAac, false},
        SameAudioCase{"AacEqualBytes", mp3Frames(1), kAac, mp3Frames(1), kAac, true}),
    [](const auto& param) { return std::string(param.param.name); });

struct RangeCase {
    const char* name;
    QByteArray bytes;
    QString extension;
    ByteRange expected;
};

class AudioContentRangeCases : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AudioContentRangeCases, FindsTheAudioBytes) {
    // A local copy, because QBuffer takes a pointer to a non-const array and the parameter is
    // const.
    QByteArray bytes = GetParam().bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(audioContentRange(buffer, GetParam().extension), GetParam().expected);
}

// Appends the data chunk by hand, so that its stated size can differ from the `actual` bytes
// behind it, an even number. The RIFF size is not raised for it, so that size does not tell where
// the audio ends either.
QByteArray headerOnlyWav(quint32 dataSize, int actual) {
    return wav({fmtChunk()}) + "data" + le32(dataSize) + samples(actual / 2, 3);
}

// fmt chunk: 8 + 16 bytes; the WAV header 12.
constexpr qint64 kDataAt = 12 + 24 + 8;

// The expected values are offset and length, and kDataAt comes to 44. In "Mp3Id3v2TooLarge" the
// tag claims 100000 bytes where 400 follow, so nothing is cut off: 10 + 400 = 410. In
// "NotMp3KeepsTags" the 128-byte tag stays: 400 + 128 = 528. The WAV without a data chunk is taken
// whole, 36 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    AudioContentRangeCases,
    ::testing::Values(
        RangeCase{
            "WavData", wav({fmtChunk(), chunk("data", samples(50, 1))}), kWav, {kDataAt, 100}},
        // A data chunk that claims more than the file holds runs to its end.
        RangeCase{"WavTruncated", headerOnlyWav(100000, 60), kWav, {kDataAt, 60}},
        RangeCase{"WavStreamedSize", headerOnlyWav(0xFFFFFFFF, 60), kWav, {kDataAt, 60}},
        RangeCase{"WavWithoutData", wav({fmtChunk()}), kWav, {0, 12 + 24}},
        // Recognised by its header, whatever its name says.
        RangeCase{
            "WavNamedMp3", wav({fmtChunk(), chunk("data", samples(50, 1))}), kMp3, {kDataAt, 100}},
        RangeCase{"Mp3Bare", mp3Frames(1, 400), kMp3, {0, 400}},
        RangeCase{"Mp3Id3v1", mp3Frames(1, 400) + id3v1("x"), kMp3, {0, 400}},
        // A tag whose stated size does not fit the file stays in place.
        RangeCase{"Mp3Id3v2TooLarge",
                  QByteArray("ID3\x04\x00\x00", 6) + syncSafe(100000) + mp3Frames(1, 400),
                  kMp3,
                  {0, 410}},
        RangeCase{"NotMp3KeepsTags", mp3Frames(1, 400) + id3v1("x"), kAac, {0, 528}},
        RangeCase{"Empty", QByteArray(), kWav, {0, 0}}),
    [](const auto& param) { return std::string(param.param.name); });

// A device of `size` zero bytes that remembers how it was read.
class ZeroDevice final : public QIODevice {
public:
    // Holds a size and no bytes, so a device of 500 MB costs no memory.
    explicit ZeroDevice(qint64 size) : m_size(size) {}
    qint64 size() const override { return m_size; }
    bool isSequential() const override { return false; }

    qint64 largestRead = 0;
    qint64 totalRead = 0;

protected:
    // Gives out zeros up to the end and 0 bytes from there on. largestRead keeps what the caller
    // asked for, not what it got, so a large request near the end is seen as well.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::max<qint64>(0, std::min(maxSize, m_size - pos()));
        std::memset(data, 0, static_cast<size_t>(n));
        largestRead = std::max(largestRead, maxSize);
        totalRead += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_size;
};

TEST(AudioContentHashStreaming, A500MegabyteFileIsReadInBoundedChunksOnce) {
    constexpr qint64 kSize = qint64{500} << 20;
    ZeroDevice device(kSize);
    // Unbuffered keeps QIODevice's own read buffer out of the way, so the counters show the
    // requests that the hash makes.
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    ContentHashOptions options;
    options.chunkSize = qint64{1} << 20;
    // With the AAC extension the device is hashed whole, so totalRead can be held against its full
    // size.
    const Result<QString> hash = audioContentHash(device, kAac, options);
    ASSERT_TRUE(hash.ok());
    // Never more than one chunk held, and every byte read once (the range
    // look-up reads a few header bytes on top).
    EXPECT_LE(device.largestRead, options.chunkSize);
    EXPECT_GE(device.totalRead, kSize);
    EXPECT_LE(device.totalRead, kSize + 64);
}

TEST(AudioContentHashStreaming, EndsWithDataLossWhenTheFileShrinksAndWithCancelled) {
    // A WAV whose data chunk is cut short after the range was found.
    class Shrinking final : public QBuffer {
    public:
        using QBuffer::QBuffer;
        qint64 cutAt = -1;

    protected:
        qint64 readData(char* data, qint64 maxSize) override {
            // size() still reports the full length, so the range is found as if nothing were
            // missing. Reads that begin at cutAt or later get 0 bytes; one that began before it is
            // served whole.
            if (cutAt >= 0 && pos() >= cutAt) {
                return 0;
            }
            return QBuffer::readData(data, maxSize);
        }
    };
    QByteArray bytes = wav({fmtChunk(), chunk("data", samples(5000, 1))});
    Shrinking device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // The file has 44 + 10000 bytes. With the cut at 1000 the header is still readable and the
    // audio stops short.
    device.cutAt = 1000;
    ContentHashOptions small;
    small.chunkSize = 256;
    const Result<QString> shrunk = audioContentHash(device, kWav, small);
    ASSERT_FALSE(shrunk.ok());
    EXPECT_EQ(shrunk.error().code, ErrorCode::DataLoss);

    // -1 takes the cut away, so that DataLoss cannot come before the cancel.
    device.cutAt = -1;
    int polls = 0;
    // True from the fourth poll on. The data needs 40 reads of at most 256 bytes, which leaves
    // room for a stop midway.
    small.isCancelled = [&polls] { return ++polls > 3; };
    const Result<QString> cancelled = audioContentHash(device, kWav, small);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, ErrorCode::Cancelled);
}

TEST(AudioContentHashOfFile, MissingFileIsNotFound) {
    const Result<QString> hash = audioContentHashOfFile(QStringLiteral("/nonexistent/take.wav"));
    ASSERT_FALSE(hash.ok());
    EXPECT_EQ(hash.error().code, ErrorCode::NotFound);
}

// The hashing has to happen on another thread while the answer arrives on the one that asked, so
// both threads are compared with the current one.
TEST(ContentHashWorker, HashesA500MegabyteSparseFileOffTheCallingThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Long take.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The size 0xFFFFFFFF claims more than the file has, so the audio runs from byte 44 to the
        // end that resize sets below.
        file.write(wav({fmtChunk()}) + "data" + le32(0xFFFFFFFF));
        ASSERT_TRUE(file.resize(qint64{500} << 20)); // sparse: no disk used
    }
    SelectedFileStruct file;
    file.setFilePath(path);
    QObject context;
    std::optional<Result<QString>> answer;
    const QThread* answeredOn = nullptr;
    hashAudioContentInBackground(file, &context, [&](Result<QString> hash) {
        answer = std::move(hash);
        answeredOn = QThread::currentThread();
    });
    // The callback runs on this thread, so it has to wait for the event loop, which has not run
    // since the call.
    EXPECT_FALSE(answer.has_value()) << "answered before the call returned";
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 30000));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_NE(lastContentHashThread(), nullptr);
    EXPECT_NE(lastContentHashThread(), QThread::currentThread());
    // The same as hashing it here.
    EXPECT_EQ(**answer, *audioContentHashOfFile(path));
}

TEST(ContentHashWorker, NoAnswerOnceTheContextIsGone) {
    SelectedFileStruct file;
    file.setFilePath(QStringLiteral("/nonexistent/take.wav"));
    // Declared outside the block below, so that a late callback would still write to a live
    // variable and be seen.
    bool answered = false;
    {
        // The context is destroyed at the end of this block, before events are processed, so the
        // answer has no chance to arrive while it lives.
        QObject context;
        hashAudioContentInBackground(file, &context, [&](Result<QString>) { answered = true; });
    }
    // 20 rounds of 5 ms give the worker about 100 ms to finish, and an answer that was sent in
    // spite of the missing context would be delivered here.
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace tc
