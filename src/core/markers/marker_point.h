#pragma once

#include <QString>

#include <vector>

namespace tc::markers {

// A marker as the files hold it: a time in seconds and its note (markdown
// source, exactly as stored).
struct MarkerPoint {
    double seconds = 0;
    QString note;

    friend bool operator==(const MarkerPoint&, const MarkerPoint&) = default;
};

// A marker read from a file, with where it stood there ("line 4", "cue point
// 2"), for the messages that name it.
struct ReadMarker {
    double seconds = 0;
    QString note;
    QString where;

    friend bool operator==(const ReadMarker&, const ReadMarker&) = default;
};

using MarkerPoints = std::vector<MarkerPoint>;
using ReadMarkers = std::vector<ReadMarker>;

// The limits of an import, so that a file cannot make the app hold or write
// without bound. Above them an import fails with a message and writes
// nothing. 10,000 markers whose notes hold 2 MiB in all stay inside one
// commit of the hosted database (10 MiB of request: about 0.7 KB of each
// marker document is names and fields).
inline constexpr qint64 kMaxImportTextBytes = qint64{4} << 20;
inline constexpr int kMaxImportedMarkers = 10000;
inline constexpr qint64 kMaxImportedNoteBytes = qint64{2} << 20;
// The largest `LIST` chunk of a WAV file read for its labels and notes.
inline constexpr qint64 kMaxWavListChunkBytes = qint64{4} << 20;

// A CUE sheet numbers its tracks 01 to 99.
inline constexpr int kMaxCueSheetMarkers = 99;

} // namespace tc::markers
