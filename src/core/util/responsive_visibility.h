#pragma once

namespace tc {

// Whether a part of the layout is shown at a window width (logical pixels):
// below 479 the `phone` value; from 479 to below 767 the `tablet` value; from
// 767 to below 991 always true; from 991 on the `desktop` value.
// With phone and tablet false a part is hidden below 767 and shown from 767 on.
bool responsiveVisibility(double windowWidth,
                          bool phone = true,
                          bool tablet = true,
                          bool desktop = true);

} // namespace tc
