/*
 * Converts autoplay modes to loop statuses and back with two mirrored switches, so a trip through
 * both functions returns each of the three modes handled here unchanged.
 */
#include "core/playback/loop_status.h"

namespace tc {

LoopStatus loopStatusOf(std::optional<PlaylistAutoplayMode> mode) {
    if (!mode)
        return LoopStatus::Track;
    switch (*mode) {
    case PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP:
        return LoopStatus::Track;
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST:
        return LoopStatus::None;
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST:
        return LoopStatus::Playlist;
    }
    // Reached when the stored number matches none of the three enumerators; the answer is then the
    // same as for an absent mode.
    return LoopStatus::Track;
}

PlaylistAutoplayMode autoplayModeOf(LoopStatus status) {
    switch (status) {
    case LoopStatus::None:
        return PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST;
    case LoopStatus::Track:
        return PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP;
    case LoopStatus::Playlist:
        return PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST;
    }
    return PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP;
}

} // namespace tc
