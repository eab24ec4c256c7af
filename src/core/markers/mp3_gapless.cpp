/*
 * Reads how many samples an MP3 encoder added before and after the recording, from the tag in the
 * file's first frame. Both entry points skip an ID3v2 tag and then share parseFrom; the device
 * version reads only the ten-byte tag header and one search window, however large the tag is. A
 * missing or cut-off piece gives none.
 */
#include "mp3_gapless.h"

#include <QtEndian>

namespace tc::markers {

namespace {

// Bounds both the search for a frame header and the bytes read from a device.
constexpr qsizetype kSearch = qsizetype{64} << 10;

// The length of an ID3v2 tag at the start of `head`, 0 when there is none.
qint64 id3Length(const QByteArray& head) {
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    // Each size byte carries seven bits, so a set top bit means this is no valid tag. Bytes 00 00
    // 02 01 are 2 * 128 + 1 = 257, and the tag takes 267 bytes, or 277 with a footer.
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
        return 0;
    const qint64 size = (qint64{b[6]} << 21) | (qint64{b[7]} << 14) | (qint64{b[8]} << 7) | b[9];
    const bool footer = (b[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

struct FrameHeader {
    int sampleRate = 0;
    int sideInfo = 0; // bytes after the header (and its CRC)
    bool crc = false;
};

// Reads four bytes at b; the caller makes sure they exist.
std::optional<FrameHeader> layer3Header(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (b[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (b[1] >> 1) & 3;   // 1 layer III
    const int bitrate = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Refusing reserved and unusable values weeds out chance matches of the sync bits, and keeps
    // rateIndex inside kRates.
    if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    const bool mono = (b[3] >> 6) == 3;
    FrameHeader header;
    header.sampleRate = kRates[rateIndex] / divisor;
    header.sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    header.crc = (b[1] & 1) == 0;
    return header;
}

// The LAME header of the first frame at or after `skip`.
std::optional<Mp3Gapless> parseFrom(const QByteArray& head, qint64 skip) {
    if (skip >= head.size())
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.constData());
    const qsizetype end = std::min<qsizetype>(head.size(), skip + kSearch);
    for (qsizetype at = skip; at + 4 <= end; ++at) {
        const auto frame = layer3Header(bytes + at);
        if (!frame)
            continue;
        // The first frame: a Xing/Info header after the side information,
        // then its fields as its flags say, then the encoder's tag.
        qsizetype tag = at + 4 + (frame->crc ? 2 : 0) + frame->sideInfo;
        // For MPEG 1 stereo without a CRC the tag starts 36 bytes after the frame. Its name and
        // flags take eight bytes.
        if (tag + 8 > head.size())
            return std::nullopt;
        const QByteArray id = head.mid(tag, 4);
        // The search stops at the first plausible header, with or without a tag; later frames are
        // not tried.
        if (id != "Xing" && id != "Info")
            return std::nullopt;
        const quint32 flags = qFromBigEndian<quint32>(bytes + tag + 4);
        qsizetype lame = tag + 8;
        // Each flag adds one optional field, in this order; with all four set, the encoder's tag
        // starts at tag + 120.
        if (flags & 0x1)
            lame += 4; // frames
        if (flags & 0x2)
            lame += 4; // bytes
        if (flags & 0x4)
            lame += 100; // seek table
        if (flags & 0x8)
            lame += 4; // quality
        if (lame + 24 > head.size())
            return std::nullopt;
        const QByteArray encoder = head.mid(lame, 4);
        if (encoder != "LAME" && encoder != "Lavc" && encoder != "Lavf")
            return std::nullopt;
        const unsigned char* delays = bytes + lame + 21;
        Mp3Gapless gapless;
        gapless.sampleRate = frame->sampleRate;
        // Two 12-bit numbers share three bytes: 24 04 B0 gives a delay of 0x240 = 576 and a
        // padding of 0x4B0 = 1200.
        gapless.encoderDelay = (delays[0] << 4) | (delays[1] >> 4);
        gapless.padding = ((delays[1] & 0x0F) << 8) | delays[2];
        return gapless;
    }
    return std::nullopt;
}

} // namespace

std::optional<Mp3Gapless> readMp3Gapless(const QByteArray& head) {
    return parseFrom(head, id3Length(head));
}

std::optional<Mp3Gapless> readMp3Gapless(QIODevice& file) {
    if (!file.seek(0))
        return std::nullopt;
    // Without a tag this is 0, and the seek below returns to the start after the ten bytes read
    // here.
    const qint64 skip = id3Length(file.read(10));
    if (!file.seek(skip))
        return std::nullopt;
    // The buffer already begins after the tag, hence skip 0; an empty read gives none.
    return parseFrom(file.read(kSearch), 0);
}

} // namespace tc::markers
