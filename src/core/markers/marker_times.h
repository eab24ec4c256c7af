#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tc::markers {

// Seconds with six decimals, as label files write them: "12.345678".
// Locale-independent (a "." always); never "-0.000000".
QString formatSixDecimals(double seconds);

// "m:ss.mmm": minutes unpadded, seconds two digits, milliseconds three,
// rounded to the nearest millisecond: 75.5 gives "1:15.500", 3600 gives
// "60:00.000". A negative time counts as 0.
QString formatMinutesSeconds(double seconds);

// A time written "m:ss.fff" or "h:mm:ss.fff" (any number of decimals, or
// none), or plain seconds ("12.5"); a leading "-" makes it negative. None for
// anything else, for seconds or minutes of 60 or more inside a larger unit,
// and for values that are not finite.
std::optional<double> parseClockTime(QStringView text);

// Plain decimal seconds ("12.345678", "-1", "3e2" is refused): digits with at
// most one ".", an optional leading "-". None for anything else.
std::optional<double> parseDecimalSeconds(QStringView text);

// A CUE sheet's "mm:ss:ff" (75 frames a second), rounded to the nearest
// frame; minutes at least two digits (they may exceed 99). A negative time
// counts as 0.
QString formatCueTime(double seconds);

} // namespace tc::markers
