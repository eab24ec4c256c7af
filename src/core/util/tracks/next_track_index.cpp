/*
 * Works out whether a next position exists, then lets the autoplay mode choose.
 */
#include "core/util/tracks/next_track_index.h"

namespace tc {

int getNextTrackIndex(int current, int count, std::optional<PlaylistAutoplayMode> mode) {
    if (!mode) {
        return -1;
    }
    // Widened to 64 bits so that adding 1 to the largest int cannot overflow.
    const bool hasNext = qint64{current} + 1 < count;
    switch (*mode) {
    case PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP:
        return current;
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST:
        return hasNext ? current + 1 : current;
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST:
        // An empty list also gives 0 here.
        return hasNext ? current + 1 : 0;
    }
    return -1;
}

} // namespace tc
