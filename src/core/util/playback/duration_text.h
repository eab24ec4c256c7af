#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace tc {

// A playing position or length as every player and marker note shows it, so
// one position reads the same everywhere: whole seconds, a part of a second
// cut off (a position reads the second it is in), as "MM:SS" below an hour
// and "H:MM:SS" from an hour on. 0 gives "00:00", 65 s "01:05", 59 min 59.9 s
// "59:59", 1 h 2 min 5 s "1:02:05", 100 min "1:40:00". A negative duration is
// written as "-" and the text of its magnitude.
QString durationToString(qint64 milliseconds);

template <typename Rep, typename Period>
QString durationToString(std::chrono::duration<Rep, Period> duration) {
    return durationToString(static_cast<qint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

// Milliseconds given as a real number (seconds * 1000 of a stored marker,
// for instance) as whole milliseconds: the nearest one, so 12.35 s reads as
// 12 350 ms and not 12 349 ms. Not a finite number gives 0.
qint64 wholeMilliseconds(double milliseconds);

// The player's position text: position + "/" + total duration.
QString playbackStateText(std::chrono::milliseconds position, std::chrono::milliseconds duration);

} // namespace tc
