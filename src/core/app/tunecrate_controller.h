#pragma once

#include "core/app/observable.h"
#include "core/app/service_locator.h"

#include <QString>

namespace tc {

// The app-wide controller of playback: which track should be playing now.
// One instance is created at start-up and registered in the ServiceLocator;
// screens look it up by type.
class TunecrateController {
public:
    // The document id of the track that should be playing; "" at start.
    // Writers: a player that starts playing (its own track's id) and the main
    // screen when a track ends (the next track's id). Every audio player
    // subscribes; see Observable for when subscribers hear a write.
    Observable<QString> currentlyPlayingTrackId{QString()};

    // Creates the controller and registers it in locator. If one is already
    // registered, that one is kept and returned.
    static TunecrateController&
    createAndRegister(ServiceLocator& locator = ServiceLocator::instance());

    // The controller registered in the process-wide locator; throws
    // std::logic_error before start-up registered one.
    static TunecrateController& get() {
        return ServiceLocator::instance().get<TunecrateController>();
    }
};

} // namespace tc
