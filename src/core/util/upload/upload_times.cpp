/*
 * Turns an optional instant into a signed count of whole seconds, measured from a given instant or
 * from the current time.
 */
#include "core/util/upload/upload_times.h"

namespace tc {

qint64 howManySecondsFromNow(const std::optional<Timestamp>& time, Timestamp now) {
    if (!time) {
        return 0;
    }
    // Integer division truncates toward zero.
    return (time->microseconds() - now.microseconds()) / 1'000'000;
}

qint64 howManySecondsFromNow(const std::optional<Timestamp>& time) {
    return howManySecondsFromNow(time, Timestamp::now());
}

} // namespace tc
