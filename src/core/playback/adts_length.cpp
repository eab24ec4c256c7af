/*
 * Adds up the duration of ADTS frames from a byte stream that arrives in pieces of any size.
 * feed() switches between collecting a header in m_header and passing over m_skip bytes, while
 * parseHeader() decides what a complete header means and how much to pass next. All state lives in
 * members, so a header or frame may be split across calls, but the pieces must come in order.
 */
#include "core/playback/adts_length.h"

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

// A header with a checksum is longer, but the frame size includes those extra bytes, so they are
// passed with the body.
constexpr int kHeaderBytes = 7;
constexpr int kId3HeaderBytes = 10;

// Sampling rates by the header's 4-bit index (13 to 15 are not used).
constexpr int kRates[] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

quint8 byteAt(const QByteArray& bytes, int i) {
    return static_cast<quint8>(bytes.at(i));
}

} // namespace

void AdtsLength::feed(QByteArrayView bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && !m_notAdts && !m_stopped) {
        if (m_skip > 0) {
            const qint64 step = std::min<qint64>(m_skip, bytes.size() - at);
            m_skip -= step;
            at += step;
            // After an ID3v2 tag no seconds are pending, so passing it does not count a frame.
            if (m_skip == 0 && m_pendingSeconds > 0) {
                m_seconds += m_pendingSeconds; // the frame is whole
                m_pendingSeconds = 0;
                ++m_frames;
            }
            continue;
        }
        const qsizetype want = (m_started ? kHeaderBytes : kId3HeaderBytes) - m_header.size();
        const qsizetype take = std::min<qsizetype>(want, bytes.size() - at);
        m_header.append(bytes.sliced(at, take).data(), take);
        at += take;
        if (m_header.size() == (m_started ? kHeaderBytes : kId3HeaderBytes))
            parseHeader();
    }
}

void AdtsLength::parseHeader() {
    if (!m_started) {
        // The first ten bytes: an ID3v2 tag, or the first frame's header.
        m_started = true;
        if (m_header.startsWith("ID3")) {
            qint64 size = 0;
            for (int i = 6; i < 10; ++i) {
                if (byteAt(m_header, i) & 0x80) {
                    m_notAdts = true; // not a synchsafe size
                    return;
                }
                size = (size << 7) | byteAt(m_header, i);
            }
            const bool footer = byteAt(m_header, 5) & 0x10;
            m_skip = size + (footer ? 10 : 0);
            m_header.clear();
            return;
        }
        // Ten bytes were collected but a frame header takes seven. The other three belong to the
        // frame's body or to what follows, so they go back through feed() once the header has set
        // m_skip.
        const QByteArray rest = m_header.mid(kHeaderBytes);
        m_header.truncate(kHeaderBytes);
        parseHeader();
        if (!m_notAdts && !m_stopped)
            feed(rest);
        return;
    }
    const QByteArray h = m_header;
    m_header.clear();
    // The mask ignores the version and checksum bits: FF F1 and FF F9 pass, while FF FB, an MP3
    // header, does not.
    const bool sync = byteAt(h, 0) == 0xFF && (byteAt(h, 1) & 0xF6) == 0xF0; // layer 0
    const int rateIndex = (byteAt(h, 2) >> 2) & 0x0F;
    // A 13-bit size spread over three bytes (2 + 8 + 3 bits): 80 2E 7F gives 0 + 368 + 3 = 371,
    // header included.
    const int frameBytes =
        ((byteAt(h, 3) & 0x03) << 11) | (byteAt(h, 4) << 3) | (byteAt(h, 5) >> 5);
    const int blocks = (byteAt(h, 6) & 0x03) + 1;
    if (!sync || rateIndex >= static_cast<int>(std::size(kRates)) || frameBytes < kHeaderBytes) {
        // Not a frame: not ADTS at all, or the end of its frames.
        if (m_frames == 0)
            m_notAdts = true;
        else
            m_stopped = true;
        return;
    }
    // One block at 44100 Hz lasts about 23.2 ms. It stays pending until the body has passed, so a
    // cut-off frame adds nothing.
    m_pendingSeconds = blocks * 1024.0 / kRates[rateIndex];
    m_skip = frameBytes - kHeaderBytes;
    if (m_skip == 0) {
        m_seconds += m_pendingSeconds;
        m_pendingSeconds = 0;
        ++m_frames;
    }
}

qint64 AdtsLength::milliseconds() const {
    if (m_notAdts)
        return 0;
    // Only the sum is rounded: three such frames give 70 ms, not 3 × 23 = 69.
    return std::llround(m_seconds * 1000);
}

} // namespace tc
