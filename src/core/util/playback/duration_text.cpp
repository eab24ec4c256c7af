/*
 * Formats millisecond counts as clock text in integer arithmetic, and rounds real-number
 * milliseconds to a 64-bit count, clamping what does not fit.
 */
#include "core/util/playback/duration_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tc {

QString durationToString(qint64 milliseconds) {
    const bool negative = milliseconds < 0;
    // Negating after the cast to unsigned is defined for every input; negating the 64-bit minimum
    // as a signed number would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(milliseconds)
                                             : static_cast<std::uint64_t>(milliseconds);
    const std::uint64_t totalSeconds = magnitude / 1000;
    const std::uint64_t hours = totalSeconds / 3600;
    const std::uint64_t minutes = (totalSeconds / 60) % 60;
    const std::uint64_t seconds = totalSeconds % 60;
    QString text = negative ? QStringLiteral("-") : QString();
    if (hours > 0)
        text += QString::number(hours) + QLatin1Char(':');
    return text + QStringLiteral("%1:%2")
                      .arg(minutes, 2, 10, QLatin1Char('0'))
                      .arg(seconds, 2, 10, QLatin1Char('0'));
}

qint64 wholeMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds))
        return 0;
    // The 64-bit maximum has no exact double and becomes 2^63, one above the range, so a value
    // equal to the limit must be clamped before llround sees it.
    constexpr double limit = static_cast<double>(std::numeric_limits<qint64>::max());
    if (milliseconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (milliseconds <= -limit)
        return std::numeric_limits<qint64>::min();
    return std::llround(milliseconds);
}

QString playbackStateText(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
    return durationToString(position) + QLatin1Char('/') + durationToString(duration);
}

} // namespace tc
