#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace tc {

// A playing position or duration as "MM:SS": the minutes within the hour and
// the seconds within the minute, each two digits; whole hours are dropped and
// milliseconds are cut off. 0 gives "00:00", 65 s "01:05", 1 h 2 min 5 s
// "02:05". A negative duration is written as "-" and the text of its
// magnitude.
QString durationToString(qint64 milliseconds);

template <typename Rep, typename Period>
QString durationToString(std::chrono::duration<Rep, Period> duration) {
    return durationToString(static_cast<qint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

// The player's position text: position + "/" + total duration.
QString playbackStateText(std::chrono::milliseconds position, std::chrono::milliseconds duration);

} // namespace tc
