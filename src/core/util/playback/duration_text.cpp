/*
 * Works on an unsigned magnitude and puts the sign back at the end.
 */
#include "core/util/playback/duration_text.h"

#include <cstdint>

namespace tc {

QString durationToString(qint64 milliseconds) {
    const bool negative = milliseconds < 0;
    // Unsigned subtraction also handles the minimum qint64, whose signed negation would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(milliseconds)
                                             : static_cast<std::uint64_t>(milliseconds);
    const std::uint64_t totalSeconds = magnitude / 1000;
    const std::uint64_t minutes = (totalSeconds / 60) % 60;
    const std::uint64_t seconds = totalSeconds % 60;
    // The sign comes from the input, not the shown digits: -500 gives "-00:00".
    return (negative ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1:%2")
               .arg(minutes, 2, 10, QLatin1Char('0'))
               .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString playbackStateText(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
    return durationToString(position) + QLatin1Char('/') + durationToString(duration);
}

} // namespace tc
