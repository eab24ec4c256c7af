/*
 * Formats a point as text, each coordinate with at most six significant digits.
 */
#include "core/values/lat_lng.h"

namespace tc {

QString LatLng::toString() const {
    return QStringLiteral("LatLng(lat: %1, lng: %2)")
        .arg(QString::number(m_latitude), QString::number(m_longitude));
}

} // namespace tc
