#pragma once

#include "core/app/lk_app_state.h"

#include <chrono>
#include <functional>

namespace tc {

// Clears the highlights that an opened search hit leaves on the main screen:
// after `delay` (3 s in the app) it sets HighlightedTrackDocID,
// HighlightedSetDocID and HighlightedPlaylistDocID to "" and
// HighlightedTrackPositionY to -1, and calls the state's update() so that
// every view watching it rebuilds; then calls done, if given.
//
// Returns at once; the wait runs on the state's thread and ends silently if
// the state is destroyed first. Several calls wait independently, and each
// clears whatever is highlighted when its own delay is over.
void unHighlighSearchItems(LKAppState& state = LKAppState::instance(),
                           std::chrono::milliseconds delay = std::chrono::seconds(3),
                           std::function<void()> done = {});

} // namespace tc
