#pragma once

#include "core/values/value.h"

#include <QHashFunctions>
#include <QString>

#include <cmath>
#include <optional>

namespace tc {

// The base of every structure: small value types that live inside documents
// or only in memory. A structure turns itself into a map (toMap) and back
// (fromMap), compares by value with the defaults of its readers, and prints as
// "Name({key: value, ...})".
class BaseStruct {
protected:
    BaseStruct() = default;

    // The textual form: name + "(" + the map's textual form + ")".
    static QString describe(const char* name, const ValueMap& map) {
        return QString::fromLatin1(name) + QLatin1Char('(') + map.debugString() + QLatin1Char(')');
    }
};

namespace structs {

// Numeric equality of doubles in structure comparisons; NaN equals NaN so that
// a structure always equals itself (and the hash agrees).
inline bool sameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A hash that agrees with sameDouble (0.0 and -0.0 hash alike, all NaNs alike).
inline size_t hashDouble(double d, size_t seed = 0) {
    if (std::isnan(d)) {
        return ::qHash(-1, seed);
    }
    return ::qHash(d == 0.0 ? 0.0 : d, seed);
}

// The hash of an optional value: none and each value hash differently.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed = 0) {
    if (!value) {
        return ::qHash(0, seed);
    }
    if constexpr (std::is_enum_v<T>) {
        return qHashMulti(seed, 1, static_cast<int>(*value));
    } else {
        return qHashMulti(seed, 1, *value);
    }
}

} // namespace structs

} // namespace tc
