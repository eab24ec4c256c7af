/*
 * Creates the playback controller and registers it, once per locator.
 */
#include "core/app/tunecrate_controller.h"

#include <memory>

namespace tc {

TunecrateController& TunecrateController::createAndRegister(ServiceLocator& locator) {
    if (TunecrateController* existing = locator.find<TunecrateController>()) {
        return *existing;
    }
    auto controller = std::make_shared<TunecrateController>();
    // Taken before the move empties the pointer; the locator then owns the controller.
    TunecrateController& ref = *controller;
    locator.add(std::move(controller));
    return ref;
}

} // namespace tc
