#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tc {

// The value getMarkerStackXCoordinate answers for a dot that is not drawn.
inline constexpr double kMarkerNotDrawn = -100.0;

// Horizontal alignment of a marker dot on the track's timeline, from -1 (start
// edge) to 1 (end edge), for a marker at `markerSeconds` of a track
// `trackSeconds` long: markerSeconds / trackSeconds * 2 - 1, clamped to
// [-1, 1]. kMarkerNotDrawn (-100) when the marker is before the start, the
// track has no length (<= 0), the marker lies more than 0.1 s past the end, or
// either value is not a number. A marker up to 0.1 s past the end sits on the
// end edge.
double getMarkerStackXCoordinate(double markerSeconds, double trackSeconds);

// Whole seconds as minutes and seconds: minutes unpadded, seconds two digits.
// 75 gives "1:15", 5 gives "0:05", 3600 gives "60:00". A negative value is
// written as "-" and the text of its magnitude (-75 gives "-1:15").
QString formatSecondsAsMSS(qint64 seconds);

// `value` written in fixed-point notation with `decimals` decimals and read
// back: rounded as its exact binary value is, so 2.675 (stored as
// 2.67499999...) gives 2.67. A negative `decimals` counts as 0; a value that
// is not finite is answered unchanged.
double roundDoubleToNDecimalPlaces(double value, int decimals);

// `value` rounded to the nearest integer, halves away from zero (2.5 gives 3,
// -2.5 gives -3); none and NaN give 0; values beyond the 64-bit range give
// its nearest end.
qint64 doubleToInteger(std::optional<double> value);

} // namespace tc
