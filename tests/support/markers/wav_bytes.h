#pragma once

// WAV files made in memory for the marker tests: a silent PCM file, chunks
// to add to it, and cue points with labels and notes, each as raw bytes so
// that a test can also make them wrong.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <vector>

namespace tc::testing {

inline QByteArray le32(quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

inline QByteArray le16(quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 2);
}

// A chunk: id, the declared size (the body's own unless given), the body and
// its pad byte.
inline QByteArray chunk(const QByteArray& id, const QByteArray& body, qint64 declared = -1) {
    QByteArray out = id;
    out += le32(static_cast<quint32>(declared < 0 ? body.size() : declared));
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

inline QByteArray fmtChunk(quint32 rate, quint16 channels) {
    const quint16 blockAlign = static_cast<quint16>(channels * 2);
    return chunk("fmt ",
                 le16(1) + le16(channels) + le32(rate) + le32(rate * blockAlign) +
                     le16(blockAlign) + le16(16));
}

// A RIFF WAVE file of these chunks (its size header right).
inline QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(static_cast<quint32>(chunks.size() + 4)) + "WAVE" + chunks;
}

// `frames` of silence, 16-bit PCM, then `extra` chunks.
inline QByteArray
silentWav(quint32 rate, quint16 channels, quint32 frames, const QByteArray& extra = {}) {
    return riff(fmtChunk(rate, channels) +
                chunk("data", QByteArray(static_cast<qsizetype>(frames) * channels * 2, '\0')) +
                extra);
}

struct CuePoint {
    quint32 id = 0;
    quint32 frame = 0;
};

inline QByteArray cueChunk(const std::vector<CuePoint>& points) {
    QByteArray body = le32(static_cast<quint32>(points.size()));
    for (const CuePoint& point : points) {
        body += le32(point.id) + le32(point.frame) + QByteArray("data") + le32(0) + le32(0) +
                le32(point.frame);
    }
    return chunk("cue ", body);
}

// A "labl" or "note" entry of an adtl list, raw text bytes.
inline QByteArray adtlEntry(const QByteArray& id, quint32 point, const QByteArray& text) {
    return chunk(id, le32(point) + text + '\0');
}

inline QByteArray adtlList(const QByteArray& entries) {
    return chunk("LIST", "adtl" + entries);
}

} // namespace tc::testing
