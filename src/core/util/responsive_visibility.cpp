/*
 * Tests the bounds in rising order, so each test needs only its upper limit.
 */
#include "core/util/responsive_visibility.h"

namespace tc {

bool responsiveVisibility(double windowWidth, bool phone, bool tablet, bool desktop) {
    if (windowWidth < 479) {
        return phone;
    }
    if (windowWidth < 767) {
        return tablet;
    }
    if (windowWidth < 991) {
        return true;
    }
    return desktop;
}

} // namespace tc
