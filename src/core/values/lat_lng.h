#pragma once

#include <QHashFunctions>
#include <QString>

namespace tc {

// A geographic point: latitude then longitude, in degrees. Immutable.
class LatLng {
public:
    constexpr LatLng(double latitude, double longitude)
        : m_latitude(latitude),
          m_longitude(longitude) {}

    constexpr double latitude() const { return m_latitude; }
    constexpr double longitude() const { return m_longitude; }

    // "LatLng(lat: 1.5, lng: -2)"
    QString toString() const;

    // Equal when both components are equal as real numbers.
    friend constexpr bool operator==(const LatLng& a, const LatLng& b) {
        return a.m_latitude == b.m_latitude && a.m_longitude == b.m_longitude;
    }

private:
    double m_latitude;
    double m_longitude;
};

// The sum of the two components' hashes.
inline size_t qHash(const LatLng& p, size_t seed = 0) {
    return ::qHash(p.latitude(), seed) + ::qHash(p.longitude(), seed);
}

} // namespace tc
