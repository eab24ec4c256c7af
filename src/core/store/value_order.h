#pragma once

#include "core/values/value.h"

#include <QString>

namespace tc {

// The document database's total order of stored values, used for "order by",
// equality filters, array-contains and array union:
//
//   null < booleans < numbers < timestamps < strings < bytes < references
//        < geographic points < lists < maps
//
// Integers and doubles are one kind and compare numerically (3 == 3.0; NaN is
// below every other number and equal to itself). Strings compare by their
// UTF-8 bytes (code point order), references segment by segment, lists
// element by element then by length, maps by their entries in key order.
//
// Only stored kinds are ordered; the in-memory extras (colour, enum value) and
// the write-only specials must not reach this function (they sort after maps).
int compareValues(const Value& a, const Value& b);

// compareValues(a, b) == 0: deep equality with numbers compared numerically.
inline bool valuesEquivalent(const Value& a, const Value& b) {
    return compareValues(a, b) == 0;
}

// Code point order of two strings (the order of their UTF-8 bytes).
int compareStringsUtf8(const QString& a, const QString& b);

// The order of document paths: segment by segment.
int compareDocumentPaths(const QString& a, const QString& b);

// True when the value holds only stored kinds (no colour, enum value, server
// timestamp or array union anywhere inside). Queries and stored data may hold
// only these.
bool isStorableValue(const Value& value);

} // namespace tc
