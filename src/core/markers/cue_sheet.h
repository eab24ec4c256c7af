#pragma once

#include "marker_point.h"

#include <QByteArray>
#include <QString>

namespace tc::markers {

// A CUE sheet for one audio file, one TRACK per marker:
//
//   TITLE "<title>"
//   FILE "<audio file name>" WAVE
//     TRACK 01 AUDIO
//       TITLE "<the note's first line>"
//       INDEX 01 00:12:37
//
// The file type is MP3 for an ".mp3" file and WAVE for any other. Times are
// "mm:ss:ff" in frames of 1/75 s. Names are one line (singleLine) with every
// '"' replaced by "'" (a sheet cannot escape a quote). Markers are written in
// time order; a sheet holds at most kMaxCueSheetMarkers (99), and the later
// ones are left out. UTF-8, lines ended by CRLF.
struct CueSheet {
    QByteArray bytes;
    int written = 0;
    int leftOut = 0;
};

CueSheet
writeCueSheet(const MarkerPoints& markers, const QString& title, const QString& audioFileName);

} // namespace tc::markers
