#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace tc {

// The bytes of a file that hold its audio, for telling two uploads of the
// same recording apart from two different ones: the same take with other
// tags, or a renamed copy, has the same audio bytes; a re-encoded one has
// not.
struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Where the audio of `device` (open for reading, of known size) lies:
// - a WAV file ("RIFF" or "RF64", "WAVE"): its "data" chunk, cut at the end
//   of the file (a chunk whose size is unknown, 0xFFFFFFFF, or larger than
//   the file runs to its end; RF64 takes the size from its "ds64" chunk);
// - an MP3 file (`extension` "mp3", any case): the file without its ID3v2
//   tags at the start (one after another, with their footers), and without
//   its ID3v1 tag ("TAG", with an extended "TAG+" before it), its APEv2 tag
//   ("APETAGEX", with its header) and an ID3v2 tag appended at the end
//   ("3DI"), in any order;
// - anything else, and a WAV without a "data" chunk: the whole file.
// Only headers and trailers are read (a few hundred bytes); a tag whose
// stated size does not fit the file is left in place. The device's
// position is left wherever the reads left it.
ByteRange audioContentRange(QIODevice& device, const QString& extension);

struct ContentHashOptions {
    // The largest read: the hash never holds more of the file than this.
    qint64 chunkSize = qint64{1} << 20;
    // Polled before every read; true ends the hash with code cancelled.
    std::function<bool()> isCancelled;
};

// The hash of the audio content of `device` (audioContentRange):
// "xxh128:" followed by the 32 lower-case hex digits of XXH3's 128-bit hash
// of those bytes, big-endian. Reads the range front to back in chunks of at
// most options.chunkSize, so a file of any size is hashed in that much
// memory. Not a cryptographic hash: equal hashes are taken as the same
// recording only to ask the user, and the embedded storage compares the
// bytes themselves before it keeps one copy of two files.
//
// Fails with data-loss when the device ends before the range does (the file
// shrank while it was read), and with cancelled.
Result<QString> audioContentHash(QIODevice& device,
                                 const QString& extension,
                                 const ContentHashOptions& options = {});

// The same for the local file at `path` (a plain path), the extension taken
// from its name. Fails with not-found, permission-denied or unavailable when
// the file cannot be opened.
Result<QString> audioContentHashOfFile(const QString& path, const ContentHashOptions& options = {});

// The same for bytes held in memory (an upload of picked bytes), with the
// extension of the name they are stored under.
Result<QString> audioContentHashOfBytes(const QByteArray& bytes, const QString& extension);

} // namespace tc
