#pragma once

#include "core/values/value.h"

#include <ostream>

// Values in GoogleTest failure messages as their text ({a: 1, b: [x]}), not
// as bytes. Found by argument-dependent lookup, so they live in tc.
namespace tc {

inline void PrintTo(const Value& value, std::ostream* os) {
    *os << value.debugString().toStdString();
}
inline void PrintTo(const ValueMap& map, std::ostream* os) {
    *os << map.debugString().toStdString();
}

} // namespace tc
