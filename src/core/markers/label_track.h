#pragma once

#include "core/values/error.h"
#include "marker_point.h"

#include <QByteArray>

namespace tc::markers {

// Label files of audio editors (".txt", UTF-8): one label a line,
// "start<TAB>end<TAB>text", the times in seconds with six decimals.
//
// Written: one point label (start = end) per marker, in the given order, the
// text the note's first line (singleLine: tabs and line breaks become
// spaces), each line ended by "\n".
QByteArray writeLabels(const MarkerPoints& markers);

// Read: every label line becomes a marker at its start (a region's end is
// left out) with its text as the note. Fields are separated by tabs; a line
// without a tab may use spaces ("1.5 2.5 Intro"). Blank lines and the
// spectral lines some editors add under a label (starting with "\") are
// skipped. A line whose start or end is not a number fails the whole file
// with a message naming the line, as do more than kMaxImportedMarkers labels
// and text that decodeText refuses. Times are not checked here: a negative
// start is read as it is.
Result<ReadMarkers> readLabels(const QByteArray& bytes);

} // namespace tc::markers
