#pragma once

#include "core/values/error.h"
#include "marker_point.h"

#include <QByteArray>
#include <QIODevice>

#include <vector>

namespace tc::markers {

// A RIFF WAVE file's chunks, as found by walking them (the file is not read
// beyond the chunk headers and the small chunks asked for).
struct WavChunk {
    QByteArray id;       // "fmt ", "data", "cue ", "LIST", ...
    QByteArray listType; // "adtl", "INFO", ... for a LIST chunk
    qint64 offset = 0;   // of the chunk's 8-byte header
    quint32 size = 0;    // as the header declares it
    qint64 present = 0;  // bytes of it the file holds (less when cut short)

    bool cutShort() const { return present < size; }
};

struct WavLayout {
    quint16 formatTag = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 blockAlign = 0;
    // Sample frames in the data chunk (as far as the file holds it).
    qint64 frames = 0;
    std::vector<WavChunk> chunks;

    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

// Walks `file` (open for reading, seekable) as a little-endian RIFF WAVE
// file. Fails with a message for anything else (an RF64 or big-endian file
// too), and for a format or data chunk that is missing, cut short or
// damaged. A data chunk cut short (a recording that was never finished)
// counts as far as the file goes; chunks after the end of the file are not
// looked for.
Result<WavLayout> readWavLayout(QIODevice& file);

struct WavMarkers {
    WavLayout layout;
    // One per cue point, in the cue chunk's order, at sample offset / rate.
    // The note is the point's "note" text, or its "labl" (or "ltxt") text
    // when it has no note, or both ("labl" first) when they differ.
    ReadMarkers markers;
};

// The cue points of a WAV file with their labels and notes (a file without
// a cue chunk has none). Fails with a message, reading nothing more, for a
// cue or LIST chunk that is cut short, larger than the limits (more than
// kMaxImportedMarkers points, a LIST chunk over kMaxWavListChunkBytes) or
// inconsistent, and for a cue point past the end of the audio. Texts are
// UTF-8 where they decode as UTF-8, else Latin-1.
Result<WavMarkers> readWavMarkers(QIODevice& file);

// Writes to `target` a copy of the WAV file `source` with `markers` as its
// cue points (at round(seconds × rate) sample frames, within the audio) and
// a LIST "adtl" chunk holding each point's "labl" (the note's first line)
// and "note" (the whole note), UTF-8. Every other chunk is copied as it is,
// in its place; the source's own cue points and labels are replaced. The
// source is only read. Fails with a message when the source cannot be read
// as a WAV file, when the copy would exceed the 4 GiB a RIFF file holds, or
// when writing fails (the caller then discards what was written).
Status writeWavWithMarkers(QIODevice& source, QIODevice& target, const MarkerPoints& markers);

} // namespace tc::markers
