/*
 * Holds the process-wide registry, built on the first instance() call.
 */
#include "core/app/service_locator.h"

namespace tc {

ServiceLocator& ServiceLocator::instance() {
    static ServiceLocator locator;
    return locator;
}

} // namespace tc
