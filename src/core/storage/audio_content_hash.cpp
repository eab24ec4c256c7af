/*
 * Finds the part of a recording that is sound rather than tags and hashes just those bytes with
 * XXH3. audioContentRange reads the first 12 bytes and chooses between the WAV chunk walk, the MP3
 * tag stripping and the whole file; audioContentHash then streams that range through the hash. The
 * file and byte-array entry points wrap their source as a QIODevice and end in the same function.
 * The device's position is shared state: readAt seeks before it reads, and the hash seeks again
 * once the range is known.
 */
#include "core/storage/audio_content_hash.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

namespace tc {

namespace {

// The bytes at [offset, offset + length), or fewer at the end of the device.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length) {
    // A refused seek gives the same empty array as a read past the end, so callers need to check
    // just the size or the first bytes of what they get.
    if (offset < 0 || length <= 0 || !device.seek(offset)) {
        return {};
    }
    return device.read(length);
}

// The caller must have made sure that four bytes exist at `at`. They are read as uchar because a
// signed char of 0xFF would widen to 0xFFFFFFFF and spoil the higher bytes. The bytes 10 27 00 00
// give 0x2710, or 10000.
quint32 le32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint64 le64(const QByteArray& bytes, qsizetype at) {
    return quint64(le32(bytes, at)) | quint64(le32(bytes, at + 4)) << 32;
}

// An ID3v2 size: four bytes of seven bits each; -1 when a high bit is set.
qint64 syncSafe(const QByteArray& bytes, qsizetype at) {
    // The bytes 00 00 02 01 give 2 << 7 | 1 = 257. Four times seven bits stay below 2^28, so the
    // sum cannot overflow.
    qint64 size = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<uchar>(bytes.at(at + i));
        if (b & 0x80) {
            return -1;
        }
        size = size << 7 | b;
    }
    return size;
}

ByteRange wavRange(QIODevice& device, const QByteArray& head, qint64 size) {
    const ByteRange whole{0, size};
    const bool rf64 = head.startsWith("RF64");
    qint64 ds64DataSize = -1;
    // The first chunk follows the 12 bytes of the form's id, size and "WAVE".
    qint64 at = 12;
    // A file names few chunks; a bound keeps a damaged one from looping.
    for (int chunks = 0; chunks < 4096 && at + 8 <= size; ++chunks) {
        const QByteArray header = readAt(device, at, 8);
        if (header.size() < 8) {
            break;
        }
        const QByteArray id = header.left(4);
        const qint64 chunkSize = le32(header, 4);
        const qint64 body = at + 8;
        if (id == "ds64" && rf64) {
            const QByteArray ds64 = readAt(device, body, 16);
            // The data size is the second 64-bit field, after the size of the whole form. The walk
            // ends at "data", so a "ds64" chunk counts only when it comes first. A value too large
            // for qint64 turns negative and is then ignored below.
            if (ds64.size() == 16) {
                ds64DataSize = static_cast<qint64>(le64(ds64, 8));
            }
        }
        if (id == "data") {
            qint64 length = chunkSize;
            if (rf64 && chunkSize == 0xFFFFFFFF && ds64DataSize >= 0) {
                length = ds64DataSize;
            } else if (chunkSize == 0xFFFFFFFF || chunkSize == 0) {
                length = size - body; // written while streaming: up to the end
            }
            return ByteRange{body, std::max<qint64>(0, std::min(length, size - body))};
        }
        // Chunks are padded to an even length, and the pad byte is not part of the stated size: a
        // chunk at 12 with size 5 has its body at 20 and the next chunk at 26, not 25.
        at = body + chunkSize + (chunkSize & 1);
    }
    return whole;
}

// Moves `begin` and `end` towards each other, one tag at a time. A tag is cut off only if it fits
// between them, so the range never becomes negative.
ByteRange mp3Range(QIODevice& device, qint64 size) {
    qint64 begin = 0;
    qint64 end = size;
    // ID3v2 tags at the start, one after another.
    for (int tags = 0; tags < 16 && end - begin >= 10; ++tags) {
        const QByteArray header = readAt(device, begin, 10);
        if (header.size() < 10 || !header.startsWith("ID3")) {
            break;
        }
        const qint64 body = syncSafe(header, 6);
        const bool footer = (static_cast<uchar>(header.at(5)) & 0x10) != 0;
        // The stated size leaves out the 10-byte header and the optional 10-byte footer: a size of
        // 257 with a footer takes 277 bytes.
        const qint64 total = body < 0 ? -1 : 10 + body + (footer ? 10 : 0);
        if (total < 0 || total > end - begin) {
            break;
        }
        begin += total;
    }
    // Tags at the end, in any order.
    for (int tags = 0; tags < 16; ++tags) {
        // Each pass removes one tag and starts over at the new end, which is why the order of the
        // tags doesn't matter. The pass that recognises nothing leaves the loop.
        const qint64 left = end - begin;
        if (left >= 128 && readAt(device, end - 128, 3) == "TAG") {
            end -= 128;
            if (end - begin >= 227 && readAt(device, end - 227, 4) == "TAG+") {
                end -= 227;
            }
            continue;
        }
        if (left >= 32) {
            const QByteArray footer = readAt(device, end - 32, 32);
            if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
                // The size leaves out the optional 32-byte header, which bit 31 of the flags
                // announces: a size of 232 with a header removes 264 bytes. A size below 32 could
                // not even hold the footer, so such a tag stays.
                const qint64 tagSize = le32(footer, 12); // items and footer
                const bool hasHeader = (le32(footer, 20) & 0x80000000u) != 0;
                const qint64 total = tagSize + (hasHeader ? 32 : 0);
                if (tagSize >= 32 && total <= left) {
                    end -= total;
                    continue;
                }
                break;
            }
        }
        // An appended ID3v2 tag has a header and a footer of 10 bytes each, so 20 is the smallest
        // it can be.
        if (left >= 20) {
            const QByteArray footer = readAt(device, end - 10, 10);
            if (footer.size() == 10 && footer.startsWith("3DI")) {
                const qint64 body = syncSafe(footer, 6);
                const qint64 total = body < 0 ? -1 : 10 + body + 10;
                if (total > 0 && total <= left) {
                    end -= total;
                    continue;
                }
            }
        }
        break;
    }
    return ByteRange{begin, end - begin};
}

QString extensionOf(const QString& name) {
    return QFileInfo(name).suffix();
}

// Call this while `file` still holds its failed open. OpenError alone doesn't tell a missing file
// from a forbidden one, so the path is looked at again.
Error openError(const QFile& file) {
    const QString what =
        QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString());
    switch (file.error()) {
    case QFileDevice::OpenError:
        if (!QFileInfo::exists(file.fileName())) {
            return Error{ErrorCode::NotFound, what};
        }
        if (!QFileInfo(file.fileName()).isReadable()) {
            return Error{ErrorCode::PermissionDenied, what};
        }
        return Error{ErrorCode::Unavailable, what};
    case QFileDevice::PermissionsError:
        return Error{ErrorCode::PermissionDenied, what};
    default:
        return Error{ErrorCode::Unavailable, what};
    }
}

} // namespace

// A WAV is known by its content and an MP3 by its extension. The content is tested first, so a WAV
// named "take.mp3" still goes through the chunk walk.
ByteRange audioContentRange(QIODevice& device, const QString& extension) {
    const qint64 size = device.size();
    const ByteRange whole{0, size};
    const QByteArray head = readAt(device, 0, 12);
    if (head.size() == 12 && (head.startsWith("RIFF") || head.startsWith("RF64")) &&
        head.mid(8, 4) == "WAVE") {
        return wavRange(device, head, size);
    }
    if (extension.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0) {
        return mp3Range(device, size);
    }
    return whole;
}

Result<QString>
audioContentHash(QIODevice& device, const QString& extension, const ContentHashOptions& options) {
    const ByteRange range = audioContentRange(device, extension);
    XXH3_state_t* state = XXH3_createState();
    if (!state) {
        return Error{ErrorCode::ResourceExhausted, QStringLiteral("No memory for the hash.")};
    }
    // Frees the hash state on each way out below, including cancellation and a short read.
    const struct Free {
        XXH3_state_t* s;
        ~Free() { XXH3_freeState(s); }
    } freeState{state};
    XXH3_128bits_reset(state);
    // At least one byte is read per step, even for a chunk size of zero or less, so the loop
    // always advances. The buffer is no larger than the range: 5000 bytes of audio allocate 5000
    // bytes, not the default 1 MiB.
    const qint64 chunk = std::max<qint64>(1, options.chunkSize);
    QByteArray buffer(static_cast<qsizetype>(std::min(chunk, std::max<qint64>(1, range.length))),
                      Qt::Uninitialized);
    if (range.length > 0 && !device.seek(range.offset)) {
        return Error{ErrorCode::DataLoss, QStringLiteral("The file ended before its audio did.")};
    }
    qint64 left = range.length;
    while (left > 0) {
        if (options.isCancelled && options.isCancelled()) {
            return Error{ErrorCode::Cancelled, QStringLiteral("The hash was cancelled.")};
        }
        const qint64 want = std::min<qint64>(left, buffer.size());
        // A read may return less than was asked for; the loop then goes on with the rest. Zero
        // bytes while some are still due means that the device ended early.
        const qint64 got = device.read(buffer.data(), want);
        if (got <= 0) {
            return Error{ErrorCode::DataLoss,
                         QStringLiteral("The file ended before its audio did.")};
        }
        XXH3_128bits_update(state, buffer.constData(), static_cast<size_t>(got));
        left -= got;
    }
    XXH128_canonical_t canonical;
    // The canonical form has a fixed byte order, so the text is the same on machines of either
    // endianness.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
    return QStringLiteral("xxh128:") +
           QString::fromLatin1(
               QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest)
                   .toHex());
}

Result<QString> audioContentHashOfFile(const QString& path, const ContentHashOptions& options) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return openError(file);
    }
    return audioContentHash(file, extensionOf(path), options);
}

Result<QString> audioContentHashOfBytes(const QByteArray& bytes, const QString& extension) {
    // QBuffer wants a non-const array and keeps a pointer to it, so `copy` must be declared before
    // the buffer and outlive it.
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return audioContentHash(buffer, extension);
}

} // namespace tc
