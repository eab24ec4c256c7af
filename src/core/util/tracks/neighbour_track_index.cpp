/*
 * Finds the adjacent track by index arithmetic, wrapping at the ends only in loop mode.
 */
#include "core/util/tracks/neighbour_track_index.h"

namespace tc {

int neighbourTrackIndex(int current,
                        int count,
                        std::optional<PlaylistAutoplayMode> mode,
                        int step) {
    if (current < 0 || current >= count || count < 2 || step == 0)
        return -1;
    const int target = current + (step > 0 ? 1 : -1);
    if (target >= 0 && target < count)
        return target;
    // An empty mode compares unequal to the loop mode, so it stops at the ends too.
    if (mode != PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST)
        return -1;
    return target < 0 ? count - 1 : 0;
}

} // namespace tc
