#pragma once

#include "core/schema/enums/enums.h"

#include <optional>

namespace tc {

// How the desktop's media controls name what happens after a track: no loop
// (playback stops once the list is done), the track, or the whole playlist.
enum class LoopStatus { None, Track, Playlist };

// The loop status an autoplay mode reads as. "Play Playlist Once" is None
// and "Loop Playlist" is Playlist, as they are. "Play Single Track" has no
// match (it neither loops nor moves on) and reads as the nearest, Track:
// playback never leaves the track it plays. This keeps the mapping one to
// one, so a widget's repeat button that steps None, Track, Playlist reaches
// every mode and reads back what it set. No mode (an unknown stored name)
// stops after the track, as "Play Single Track" does, and reads as Track.
LoopStatus loopStatusOf(std::optional<PlaylistAutoplayMode> mode);

// The autoplay mode a loop status set from the media controls chooses: the
// inverse of loopStatusOf.
PlaylistAutoplayMode autoplayModeOf(LoopStatus status);

} // namespace tc
