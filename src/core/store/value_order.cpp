/*
 * Puts values of different kinds into one total order, reported as -1, 0 or 1. compareValues()
 * first compares the ranks of the two kinds and looks at the contents only when these are equal;
 * lists and maps call it again for their members, so the same rules hold at every depth. Strings
 * and paths are compared without encoding them to UTF-8. isStorableValue() walks nested data in
 * the same recursive way.
 */
#include "core/store/value_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tc {

namespace {

// Rank of a value's kind in the total order.
int kindRank(Value::Type type) {
    switch (type) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Boolean:
        return 1;
    case Value::Type::Integer:
    case Value::Type::Double:
        return 2;
    case Value::Type::Timestamp:
        return 3;
    case Value::Type::String:
        return 4;
    case Value::Type::Bytes:
        return 5;
    case Value::Type::Reference:
        return 6;
    case Value::Type::GeoPoint:
        return 7;
    case Value::Type::List:
        return 8;
    case Value::Type::Map:
        return 9;
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    // The enumerator's value keeps these four kinds apart from one another, so two of them with
    // equal ranks have the same type.
    return 10 + static_cast<int>(type);
}

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareDoubles(double a, double b) {
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB) {
        // NaN needs its own branch because < is false both ways for it, and threeWay() would call
        // it equal to every number.
        return nanA && nanB ? 0 : (nanA ? -1 : 1);
    }
    return threeWay(a, b);
}

int compareNumbers(const Value& a, const Value& b) {
    const qint64* ia = a.getIf<qint64>();
    const qint64* ib = b.getIf<qint64>();
    if (ia && ib) {
        return threeWay(*ia, *ib);
    }
    if (!ia && !ib) {
        return compareDoubles(a.toDouble(), b.toDouble());
    }
    // Mixed: compare exactly in extended precision (long double holds every
    // 64-bit integer and every double on the platforms we build for).
    const double d = ia ? b.toDouble() : a.toDouble();
    const qint64 i = ia ? *ia : *ib;
    int result = 0;
    if (std::isnan(d)) {
        result = 1; // the integer is above NaN
    } else {
        // Converting the integer to double instead would lose its low bits: 9007199254740993 would
        // round to 9007199254740992 and compare equal to that double, where here it gives 1.
        result = threeWay(static_cast<long double>(i), static_cast<long double>(d));
    }
    // result stands for integer against double, so it is negated when a is the double: for a = 2.5
    // and b = 3 it is 1, and -1 is returned.
    return ia ? result : -result;
}

// Maps a UTF-16 code unit so that comparing mapped units gives code point
// order (surrogates move above the rest of the basic plane).
int codePointOrderUnit(char16_t unit) {
    if (unit >= 0xD800) {
        // U+FF5E maps to 0xF75E and the first unit of U+1F600, 0xD83D, to 0xF83D, so the emoji
        // sorts higher although its raw unit is lower.
        return unit >= 0xE000 ? unit - 0x800 : unit + 0x2000;
    }
    return unit;
}

// References compare segment by segment: the separator sorts below every
// character that a segment can hold.
int compareReferencePaths(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca == cb) {
            continue;
        }
        // As a plain character "-" (0x2D) would sort below "/" (0x2F). With -1 for the separator,
        // "a/b" comes before "a-b", because the segment "a" is a prefix of "a-b".
        const int ra = ca == u'/' ? -1 : codePointOrderUnit(ca);
        const int rb = cb == u'/' ? -1 : codePointOrderUnit(cb);
        return threeWay(ra, rb);
    }
    return threeWay(a.size(), b.size());
}

// The pointers refer into map, so the result is usable only while the map lives unchanged.
std::vector<const ValueMap::Entry*> sortedEntries(const ValueMap& map) {
    std::vector<const ValueMap::Entry*> entries;
    entries.reserve(static_cast<size_t>(map.size()));
    for (const auto& entry : map) {
        entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto* x, const auto* y) {
        return compareStringsUtf8(x->first, y->first) < 0;
    });
    return entries;
}

int compareMaps(const ValueMap& a, const ValueMap& b) {
    const auto ea = sortedEntries(a);
    const auto eb = sortedEntries(b);
    const size_t n = std::min(ea.size(), eb.size());
    for (size_t i = 0; i < n; ++i) {
        // Keys decide before values, and both before the number of entries: {a: 2} sorts above {a:
        // 1, b: 0}, and {a: 1, b: 9} below {a: 1, c: 0}.
        if (int c = compareStringsUtf8(ea[i]->first, eb[i]->first); c != 0) {
            return c;
        }
        if (int c = compareValues(ea[i]->second, eb[i]->second); c != 0) {
            return c;
        }
    }
    return threeWay(ea.size(), eb.size());
}

int compareLists(const ValueList& a, const ValueList& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (int c = compareValues(a[i], b[i]); c != 0) {
            return c;
        }
    }
    // Reached only when the shared elements are equal: [1, 2] sorts below [1, 2, 0], but [2] above
    // [1, 9].
    return threeWay(a.size(), b.size());
}

} // namespace

int compareStringsUtf8(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca != cb) {
            return threeWay(codePointOrderUnit(ca), codePointOrderUnit(cb));
        }
    }
    return threeWay(a.size(), b.size());
}

int compareDocumentPaths(const QString& a, const QString& b) {
    return compareReferencePaths(a, b);
}

int compareValues(const Value& a, const Value& b) {
    const int rankA = kindRank(a.type());
    const int rankB = kindRank(b.type());
    if (rankA != rankB) {
        return threeWay(rankA, rankB);
    }
    // Ranks are equal here, so b has the type of a and the accessors below fit both; only an
    // integer and a double can still be mixed.
    switch (a.type()) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Boolean:
        return threeWay(a.toBool(), b.toBool());
    case Value::Type::Integer:
    case Value::Type::Double:
        return compareNumbers(a, b);
    case Value::Type::Timestamp:
        return threeWay(a.toTimestamp(), b.toTimestamp());
    case Value::Type::String:
        return compareStringsUtf8(a.toString(), b.toString());
    case Value::Type::Bytes: {
        const QByteArray& x = a.toBytes();
        const QByteArray& y = b.toBytes();
        return threeWay(x.compare(y), 0);
    }
    case Value::Type::Reference:
        return compareReferencePaths(a.toReference().path(), b.toReference().path());
    case Value::Type::GeoPoint: {
        const LatLng x = a.toLatLng();
        const LatLng y = b.toLatLng();
        if (int c = compareDoubles(x.latitude(), y.latitude()); c != 0) {
            return c;
        }
        return compareDoubles(x.longitude(), y.longitude());
    }
    case Value::Type::List:
        return compareLists(a.toList(), b.toList());
    case Value::Type::Map:
        return compareMaps(a.toMap(), b.toMap());
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        return a == b ? 0 : threeWay(qHash(a), qHash(b));
    }
    return 0;
}

bool isStorableValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        return false;
    case Value::Type::List:
        // An empty list or map passes; otherwise one unstorable value at any depth rejects the
        // whole.
        return std::all_of(value.toList().begin(), value.toList().end(), isStorableValue);
    case Value::Type::Map:
        return std::all_of(value.toMap().begin(), value.toMap().end(), [](const auto& entry) {
            return isStorableValue(entry.second);
        });
    default:
        return true;
    }
}

} // namespace tc
