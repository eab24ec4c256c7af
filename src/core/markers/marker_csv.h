#pragma once

#include "core/values/error.h"
#include "marker_point.h"

#include <QByteArray>

namespace tc::markers {

// Marker lists as CSV (RFC 4180, UTF-8, lines ended by CRLF), the header
// "#,Name,Start,End,Length,Note", one row per marker:
//   #       its number, from 1
//   Name    the note's first line (singleLine)
//   Start   its time as "m:ss.mmm"; End the same (a point); Length "0:00.000"
//   Note    the whole note, line breaks and all
// A field holding a comma, a quote or a line break is quoted, its quotes
// doubled. A Name or Note that a spreadsheet would take for a formula (it
// starts with "=", "+", "-", "@", a tab or a carriage return), or that starts
// with "'", gets one "'" in front; reading takes it off again.
QByteArray writeMarkerCsv(const MarkerPoints& markers);

// Reads the rows under a header that names a "Start" column (in any letter
// case, columns in any order): each becomes a marker at its Start (a
// region's End is left out) with its Note, or its Name when the Note is
// empty or missing. Start is "m:ss.fff", "h:mm:ss.fff" or seconds. Fails,
// with a message naming the line, for a missing header, a quoted field left
// open, a Start that is not a time, more than kMaxImportedMarkers rows, and
// text that decodeText refuses. Empty rows are skipped.
Result<ReadMarkers> readMarkerCsv(const QByteArray& bytes);

} // namespace tc::markers
