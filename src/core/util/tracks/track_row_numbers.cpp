/*
 * Number helpers that settle NaN, extreme and out-of-range input before the arithmetic or cast
 * that could not handle it.
 */
#include "core/util/tracks/track_row_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tc {

double getMarkerStackXCoordinate(double markerSeconds, double trackSeconds) {
    // NaN is tested by itself because every comparison with it is false, so it would pass the
    // other checks.
    if (std::isnan(markerSeconds) || std::isnan(trackSeconds) || markerSeconds < 0 ||
        trackSeconds <= 0 || markerSeconds - trackSeconds > 0.1) {
        return kMarkerNotDrawn;
    }
    // A marker at 30 s of 120 s gives 0.25 * 2 - 1 = -0.5. The clamp catches markers slightly past
    // the end.
    return std::clamp(markerSeconds / trackSeconds * 2 - 1, -1.0, 1.0);
}

QString formatSecondsAsMSS(qint64 seconds) {
    // The magnitude as unsigned, so that the most negative value works too.
    const bool negative = seconds < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    const std::uint64_t minutes = magnitude / 60;
    const std::uint64_t rest = magnitude % 60;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(minutes) +
           QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

double roundDoubleToNDecimalPlaces(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value;
    }
    // Rounding through text avoids scaling by a power of ten, which could itself round the value
    // across a half.
    return QString::number(value, 'f', std::max(decimals, 0)).toDouble();
}

qint64 doubleToInteger(std::optional<double> value) {
    if (!value || std::isnan(*value)) {
        return 0;
    }
    // 2^63 is exactly representable; everything at or above it is out of range.
    constexpr double limit = 9223372036854775808.0;
    // Infinities stay infinite here and are caught by the range checks below.
    const double rounded = std::round(*value);
    if (rounded >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    // The lower test is strict because -2^63 itself fits in qint64. Both tests must precede the
    // cast, which is undefined for values out of range.
    if (rounded < -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(rounded);
}

} // namespace tc
