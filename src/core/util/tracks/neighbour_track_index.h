#pragma once

#include "core/schema/enums/enums.h"

#include <optional>

namespace tc {

// The position of the track one `step` away from `current` (+1 the next, -1
// the previous) in a list of `count` tracks, walked as the autoplay modes
// walk it: in list order, past either end only in "Loop Playlist" (after the
// last comes the first, before the first the last). -1 when there is no such
// track: at an end of the list in the other modes, for a list of one track
// (the track itself is no neighbour), or for a `current` outside the list.
// Any step other than +1 and -1 counts as its sign.
int neighbourTrackIndex(int current, int count, std::optional<PlaylistAutoplayMode> mode, int step);

} // namespace tc
