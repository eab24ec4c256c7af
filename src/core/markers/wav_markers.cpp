/*
 * Walks a RIFF WAVE file chunk by chunk into a layout, then uses that layout either to read the
 * cue points with their texts or to write a copy carrying new ones. Reading and writing both start
 * with readWavLayout and later seek to the offsets it recorded, so the source must not change in
 * between. A chunk keeps two sizes, the declared one and the bytes present, and they differ only
 * where the file ends early. Cue points and texts sit in separate chunks and are joined by the
 * point's id.
 */
#include "wav_markers.h"

#include "marker_text.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tc::markers {

namespace {

// More chunks than any real file has: a file of empty chunks cannot keep the
// walk going.
constexpr int kMaxChunks = 100000;
// The copy holds at most this much of a chunk in memory at a time, 1 MiB.
constexpr qint64 kCopyBlock = qint64{1} << 20;

quint32 u32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
quint16 u16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}

void putU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

Error notWav(const QString& why) {
    return importError(QStringLiteral("The file is not a WAV file that can be read: %1").arg(why));
}

// For messages only: bytes outside printable ASCII become "?", and the padding space goes, so "cue
// " is shown as "cue".
QString chunkName(const QByteArray& id) {
    QString name;
    for (const char c : id)
        name += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QChar(u'?');
    return name.trimmed();
}

// Reads exactly `size` bytes at `offset`; a short read is an empty array.
QByteArray readAt(QIODevice& file, qint64 offset, qint64 size) {
    if (!file.seek(offset))
        return {};
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// Text after the first zero byte is dropped. The conversion runs when the result is assigned to
// the QString, so hasError() has to be asked after that. The bytes E9 74 E9, for example, are not
// valid UTF-8 and are read again as the Latin-1 text "été".
QString decodeChunkText(QByteArrayView bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    const QByteArrayView text = zero >= 0 ? bytes.first(zero) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(text);
    if (utf8.hasError())
        decoded = QString::fromLatin1(text);
    return decoded;
}

// The RIFF form of a text: UTF-8, a terminating zero.
QByteArray zeroTerminated(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

// The size field leaves out the padding byte that keeps the next chunk at an even offset: a 5-byte
// body is stored with size 5 and takes 4 + 4 + 5 + 1 = 14 bytes.
void appendSubChunk(QByteArray& out, const char* id, const QByteArray& body) {
    out.append(id, 4);
    putU32(out, static_cast<quint32>(body.size()));
    out.append(body);
    if (body.size() % 2 != 0)
        out.append('\0');
}

// The first match wins. The pointer leads into layout.chunks, so it holds only while that vector
// is neither changed nor destroyed.
const WavChunk* findChunk(const WavLayout& layout, const char* id) {
    for (const WavChunk& chunk : layout.chunks) {
        if (chunk.id == id)
            return &chunk;
    }
    return nullptr;
}

bool isAdtl(const WavChunk& chunk) {
    return chunk.id == "LIST" && chunk.listType == "adtl";
}

} // namespace

Result<WavLayout> readWavLayout(QIODevice& file) {
    const qint64 fileSize = file.size();
    const QByteArray head = readAt(file, 0, 12);
    if (head.size() < 12)
        return notWav(QStringLiteral("it is shorter than a WAV header."));
    if (head.startsWith("RF64") || head.startsWith("BW64"))
        return notWav(QStringLiteral("it is an RF64 file (over 4 GiB), which is not supported."));
    if (head.startsWith("RIFX"))
        return notWav(QStringLiteral("it is a big-endian RIFX file, which is not supported."));
    if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return notWav(QStringLiteral("it does not start with a RIFF WAVE header."));
    // The RIFF size does not count its own id and size field, hence the 8: a file of 1044 bytes
    // declares 1036. The sum is made in 64 bits so that a size near 4 GiB cannot wrap.
    const qint64 declared = qint64{u32(head.constData() + 4)} + 8;
    // A header that claims less than the chunks it holds is common; one that
    // claims more (or nothing, from a recorder) is read to the file's end.
    const qint64 end = declared >= 12 && declared <= fileSize ? declared : fileSize;

    WavLayout layout;
    qint64 at = 12;
    // Fewer than 8 bytes left cannot hold a chunk header, so such a tail is ignored.
    while (at + 8 <= end) {
        if (static_cast<int>(layout.chunks.size()) >= kMaxChunks)
            return notWav(QStringLiteral("it holds more than %1 chunks.").arg(kMaxChunks));
        const QByteArray header = readAt(file, at, 8);
        if (header.size() < 8)
            return notWav(QStringLiteral("it cannot be read."));
        WavChunk chunk;
        chunk.id = header.left(4);
        chunk.offset = at;
        chunk.size = u32(header.constData() + 4);
        // A chunk at 36 that claims 1000 bytes, in a file that ends at 544, has 544 - 36 - 8 = 500
        // present.
        chunk.present = std::min<qint64>(chunk.size, end - at - 8);
        if (chunk.id == "LIST" && chunk.present >= 4)
            chunk.listType = readAt(file, at + 8, 4);
        layout.chunks.push_back(chunk);
        // A chunk cut short reaches the end, so nothing can follow it. Only the last chunk of a
        // layout can therefore be cut short.
        if (chunk.cutShort())
            break;
        // Odd sizes are followed by a padding byte: after a 5-byte chunk at 12 the next header is
        // at 26. Each step moves on by at least 8, even for an empty chunk.
        at += 8 + qint64{chunk.size} + (chunk.size % 2);
    }

    const WavChunk* format = findChunk(layout, "fmt ");
    if (!format)
        return notWav(QStringLiteral("it has no format chunk."));
    if (format->present < 16)
        return notWav(QStringLiteral("its format chunk is cut short."));
    const QByteArray fmt = readAt(file, format->offset + 8, 16);
    if (fmt.size() < 16)
        return notWav(QStringLiteral("its format chunk cannot be read."));
    layout.formatTag = u16(fmt.constData());
    layout.channels = u16(fmt.constData() + 2);
    layout.sampleRate = u32(fmt.constData() + 4);
    layout.blockAlign = u16(fmt.constData() + 12);
    // The frame size is a divisor just below and the rate is one when cue points become seconds,
    // so neither may be zero from here on.
    if (layout.channels == 0 || layout.sampleRate == 0 || layout.blockAlign == 0)
        return notWav(QStringLiteral("its format chunk is damaged (no channels, rate or frame "
                                     "size)."));
    const WavChunk* data = findChunk(layout, "data");
    if (!data)
        return notWav(QStringLiteral("it has no data chunk."));
    // The whole-number division drops an incomplete last frame: 1003 bytes at 4 per frame are 250
    // frames.
    layout.frames = data->present / layout.blockAlign;
    return layout;
}

Result<WavMarkers> readWavMarkers(QIODevice& file) {
    auto layout = readWavLayout(file);
    if (!layout)
        return layout.error();
    WavMarkers result{std::move(layout).value(), {}};
    const WavLayout& wav = result.layout;

    // Only the chunks that are parsed here must be whole; cut-off audio is accepted. After this
    // loop their declared size equals what is present, so the reads below can use it.
    for (const WavChunk& chunk : wav.chunks) {
        if ((chunk.id == "cue " || isAdtl(chunk)) && chunk.cutShort()) {
            return importError(QStringLiteral("The file's \"%1\" chunk is cut short: it claims "
                                              "%2 bytes, the file holds %3 of them.")
                                   .arg(chunkName(chunk.id))
                                   .arg(chunk.size)
                                   .arg(chunk.present));
        }
    }
    const WavChunk* cue = findChunk(wav, "cue ");
    if (!cue)
        return result;
    // The chunk is a 4-byte count followed by 24 bytes per point. Its size is checked before the
    // read, which bounds the memory taken.
    const qint64 largestCue = 4 + qint64{24} * kMaxImportedMarkers;
    if (cue->size < 4)
        return importError(QStringLiteral("The file's cue chunk is damaged: it is too small."));
    if (cue->size > largestCue) {
        return importError(QStringLiteral("The file's cue chunk is %1 bytes, more than the %2 "
                                          "markers one import takes.")
                               .arg(cue->size)
                               .arg(kMaxImportedMarkers));
    }
    const QByteArray points = readAt(file, cue->offset + 8, cue->size);
    if (points.isEmpty())
        return importError(QStringLiteral("The file's cue chunk cannot be read."));
    const quint32 count = u32(points.constData());
    // Multiplied in 64 bits, since a count of 0x20000000 times 24 would wrap to 0 in 32 bits and
    // pass. A count of 3 in a 52-byte chunk fails (76 > 52) with room for 2; spare bytes after the
    // points are accepted.
    if (qint64{count} * 24 + 4 > cue->size) {
        return importError(QStringLiteral("The file's cue chunk is damaged: it claims %1 cue "
                                          "points and has room for %2.")
                               .arg(count)
                               .arg((cue->size - 4) / 24));
    }

    // Labels and notes by cue point id, from every "adtl" list.
    QHash<quint32, QString> labels;
    QHash<quint32, QString> notes;
    for (const WavChunk& chunk : wav.chunks) {
        if (!isAdtl(chunk))
            continue;
        if (chunk.size > kMaxWavListChunkBytes) {
            return importError(QStringLiteral("The file's label list is %1 bytes, more than the "
                                              "%2 KiB one import reads.")
                                   .arg(chunk.size)
                                   .arg(kMaxWavListChunkBytes / 1024));
        }
        const QByteArray list = readAt(file, chunk.offset + 8, chunk.size);
        if (list.size() < 4)
            return importError(QStringLiteral("The file's label list cannot be read."));
        // The first 4 bytes are the list type "adtl"; the entries follow it.
        qsizetype at = 4;
        while (at + 8 <= list.size()) {
            const QByteArray id = list.mid(at, 4);
            const quint32 size = u32(list.constData() + at + 4);
            // This check keeps the slice below inside the list.
            if (qint64{size} > list.size() - at - 8) {
                return importError(QStringLiteral("The file's label list is damaged: its \"%1\" "
                                                  "entry runs past the list's end.")
                                       .arg(chunkName(id)));
            }
            const QByteArrayView body = QByteArrayView(list).sliced(at + 8, size);
            // The body starts with the cue point's id. A later entry of the same kind for the same
            // id replaces the earlier one.
            if ((id == "labl" || id == "note") && size >= 4) {
                const quint32 point = u32(body.data());
                (id == "labl" ? labels : notes).insert(point, decodeChunkText(body.sliced(4)));
            } else if (id == "ltxt" && size >= 20 && !labels.contains(u32(body.data()))) {
                // The text of an "ltxt" entry starts after 20 bytes of fields. It only fills a
                // gap: a "labl" seen before blocks it, even an empty one, and a "labl" seen later
                // overwrites it, so the order of the entries does not matter.
                labels.insert(u32(body.data()), decodeChunkText(body.sliced(20)));
            }
            at += 8 + qsizetype{size} + (size % 2);
        }
    }

    for (quint32 i = 0; i < count; ++i) {
        const char* point = points.constData() + 4 + qsizetype{24} * i;
        const quint32 id = u32(point);
        const quint32 offset = u32(point + 20);
        // An offset equal to the frame count is allowed: it marks the very end of the audio.
        if (offset > wav.frames) {
            return importError(QStringLiteral("Cue point %1 lies past the end of the audio (at "
                                              "sample %2 of %3).")
                                   .arg(i + 1)
                                   .arg(offset)
                                   .arg(wav.frames));
        }
        // An id without entries gives empty texts, and the point is still returned. The writer
        // below stores singleLine(note) as the label, so comparing through the same function keeps
        // such a pair from coming back with its first line doubled.
        const QString label = labels.value(id).trimmed();
        const QString note = notes.value(id);
        QString text;
        if (note.isEmpty())
            text = label;
        else if (label.isEmpty() || singleLine(note) == label)
            text = note;
        else
            text = label + u'\n' + note;
        // Sample 66150 at 44100 Hz becomes 1.5 seconds.
        result.markers.push_back({static_cast<double>(offset) / wav.sampleRate,
                                  text,
                                  QStringLiteral("cue point %1").arg(i + 1)});
    }
    return result;
}

// Everything that goes into the new chunks is built, and the total size checked, before the first
// write, so a failure up to there leaves `target` untouched. After that `target` is written
// strictly forward, without seeking.
Status writeWavWithMarkers(QIODevice& source, QIODevice& target, const MarkerPoints& markers) {
    const auto read = readWavLayout(source);
    if (!read)
        return read.error();
    const WavLayout& wav = *read;

    QByteArray cue;
    putU32(cue, static_cast<quint32>(markers.size()));
    QByteArray list("adtl");
    quint32 id = 0;
    for (const MarkerPoint& marker : markers) {
        // Ids count from 1 in the order of `markers` and tie each cue point to its two texts.
        ++id;
        // At 44100 Hz, 1.5 s becomes frame 66150, while a negative time becomes 0 and one past the
        // end becomes the last position. NaN and infinity are replaced first, and the clamp comes
        // before the cast because converting an out-of-range double to an integer is undefined.
        const double frame =
            std::isfinite(marker.seconds) ? std::round(marker.seconds * wav.sampleRate) : 0;
        const auto position =
            static_cast<quint32>(std::clamp<double>(frame, 0, static_cast<double>(wav.frames)));
        putU32(cue, id);
        putU32(cue, position);
        cue.append("data", 4);
        putU32(cue, 0);
        putU32(cue, 0);
        // This last field is the one readWavMarkers takes the position from.
        putU32(cue, position);
        QByteArray name;
        putU32(name, id);
        QByteArray note = name;
        name.append(zeroTerminated(singleLine(marker.note)));
        note.append(zeroTerminated(marker.note));
        appendSubChunk(list, "labl", name);
        appendSubChunk(list, "note", note);
    }
    // Without markers both chunks are still written: a cue chunk that counts 0 points and a list
    // that holds only its type.
    QByteArray added;
    appendSubChunk(added, "cue ", cue);
    appendSubChunk(added, "LIST", list);

    // The chunks kept: all but the old cue points and labels, and a chunk
    // cut short at the end of the file (other than the audio, whose part is
    // kept with its size corrected).
    std::vector<WavChunk> kept;
    // The RIFF size counts "WAVE" (4 bytes) and all chunks with their headers and padding, but not
    // the first 8 bytes. It is written ahead of the chunks, so this sum must match what the loop
    // below writes.
    qint64 total = 4 + added.size();
    for (const WavChunk& chunk : wav.chunks) {
        if (chunk.id == "cue " || isAdtl(chunk) || (chunk.cutShort() && chunk.id != "data"))
            continue;
        kept.push_back(chunk);
        total += 8 + chunk.present + (chunk.present % 2);
    }
    if (total > qint64{0xFFFFFFFF}) {
        return importError(QStringLiteral("The copy with markers would be larger than the 4 GiB "
                                          "a WAV file can hold."));
    }

    // A write that takes fewer bytes than given counts as failed.
    const auto writeAll = [&target](const QByteArray& bytes) {
        return target.write(bytes) == bytes.size();
    };
    const auto writeFailed = [&target] {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("The copy could not be written: %1").arg(target.errorString())};
    };
    QByteArray header("RIFF");
    putU32(header, static_cast<quint32>(total));
    header.append("WAVE");
    if (!writeAll(header))
        return writeFailed();
    for (const WavChunk& chunk : kept) {
        QByteArray chunkHeader = chunk.id;
        // The bytes present, not the declared size: this is what corrects the header of audio that
        // was cut short.
        putU32(chunkHeader, static_cast<quint32>(chunk.present));
        if (!writeAll(chunkHeader) || !source.seek(chunk.offset + 8))
            return writeFailed();
        // A read may return less than asked for, so the count goes down by what really arrived.
        for (qint64 left = chunk.present; left > 0;) {
            const QByteArray block = source.read(std::min(left, kCopyBlock));
            if (block.isEmpty())
                return notWav(QStringLiteral("it could not be read to its end."));
            if (!writeAll(block))
                return writeFailed();
            left -= block.size();
        }
        // The padding is written afresh, as the loop above copies only the chunk's own bytes;
        // `total` already counts it.
        if (chunk.present % 2 != 0 && !writeAll(QByteArray(1, '\0')))
            return writeFailed();
    }
    if (!writeAll(added))
        return writeFailed();
    return Done{};
}

} // namespace tc::markers
