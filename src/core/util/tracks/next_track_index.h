#pragma once

#include "core/schema/enums/enums.h"

#include <optional>

namespace tc {

// The position of the track to play after the track at `current` of a list of
// `count` tracks, by autoplay mode:
// - PLAY_TRACK_THEN_STOP: `current` (the same track);
// - AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST: current + 1 while that
//   is below `count`, else `current`;
// - AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST: current + 1 while that is below
//   `count`, else 0;
// - no mode: -1 (no next track).
// The caller checks the answer against its list before using it.
int getNextTrackIndex(int current, int count, std::optional<PlaylistAutoplayMode> mode);

} // namespace tc
