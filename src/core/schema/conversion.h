#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tc {

// Conversion between document data as the store holds it and the in-memory
// values that records and structures read.
//
// In memory, timestamps and geographic points use the same types as in the
// store (Timestamp, LatLng), so their conversion is the identity; what remains
// is the type check of their lists (see mapFromFirestore). Colours and enum
// values exist only in memory: mapToFirestore writes them as strings.

// Folds keys containing "." into nested maps, in place, and returns the map.
//
// Every dotted key "F.rest" is removed and its value put under "rest" in the
// map at F (recursively, so "a.c.d" ends up at a -> c -> d). A map already at F
// keeps its entries, dotted entries win on equal keys; any other value at F
// is replaced. Nested maps are folded too.
//   {a.b: 1, a.c.d: 2, a: {x: 0}, e: 3} -> {a: {x: 0, b: 1, c: {d: 2}}, e: 3}
//   {a.b: 1, a: 5}                      -> {a: {b: 1}}
ValueMap& mergeNestedFields(ValueMap& data);
// The same for a temporary: returns the folded map.
ValueMap mergeNestedFields(ValueMap&& data);

// Document data as read from the store -> in-memory values. Folds dotted keys
// (mergeNestedFields), drops "firestoreUtilData", and converts maps (and lists
// of maps) recursively. Only a list's first element decides how the list is
// converted: a list whose first element is a timestamp must hold only
// timestamps, one whose first element is a geographic point only points, one
// whose first element is a map only maps; otherwise ConversionError.
ValueMap mapFromFirestore(ValueMap data);

// In-memory values -> the values the store holds. Drops "firestoreUtilData";
// a colour becomes its CSS string (Color::toCssString), an enum value its name,
// maps are converted recursively. Lists are converted by their first element:
// a list whose first element is a geographic point, colour, enum value or map
// must hold only values of that kind (else ConversionError). Other values,
// including the write specials, pass unchanged.
ValueMap mapToFirestore(ValueMap data);

// A copy of data without the entries whose value is null. Record-data builders
// and structure maps apply it, so a parameter left out is not written at all.
ValueMap withoutNulls(ValueMap data);

// The document reference for a path ("users/U1"); throws InvalidPathError for
// a malformed path.
DocumentReference toRef(const QString& path);

// A string is parsed as a CSS colour (Color::fromCssString, none when it does
// not parse); a colour is returned as is; any other value gives none.
std::optional<Color> getSchemaColor(const Value& value);

namespace detail {
[[noreturn]] void throwCastError(const Value& value, const char* wanted);
qint64 castToInteger(const Value& value);
} // namespace detail

// Reads a value as T.
//  - null gives none;
//  - T = double: any number (an integer is widened);
//  - T = qint64: an integer, or a double whose integer part equals it
//    (3.0 gives 3; 3.5 throws);
//  - any other T (bool, QString, QByteArray, Timestamp, LatLng,
//    DocumentReference, Color, EnumValue, ValueList, ValueMap): the value must
//    already be a T.
// A value of another kind throws ConversionError. T = Value returns the value
// (none for null).
template <typename T> std::optional<T> castToType(const Value& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if constexpr (std::same_as<T, Value>) {
        return value;
    } else if constexpr (std::same_as<T, double>) {
        if (!value.isNumber()) {
            detail::throwCastError(value, "double");
        }
        return value.toDouble();
    } else if constexpr (std::same_as<T, qint64>) {
        return detail::castToInteger(value);
    } else if constexpr (std::same_as<T, ValueList>) {
        return value.toList();
    } else if constexpr (std::same_as<T, ValueMap>) {
        return value.toMap();
    } else {
        if (const T* held = value.template getIf<T>()) {
            return *held;
        }
        detail::throwCastError(value, "value of the field's type");
    }
}

// If value is a list: each element read with castToType<T> (a null element
// throws ConversionError, as does an element of another kind). Any other
// value, null included, gives none.
template <typename T> std::optional<std::vector<T>> getDataList(const Value& value) {
    if (!value.is(Value::Type::List)) {
        return std::nullopt;
    }
    std::vector<T> out;
    out.reserve(value.toList().size());
    for (const Value& element : value.toList()) {
        std::optional<T> converted = castToType<T>(element);
        if (!converted) {
            throw ConversionError(QStringLiteral("A list element is null."));
        }
        out.push_back(std::move(*converted));
    }
    return out;
}

// If value is a list: the structures that reader makes of its elements that
// are maps, in order; elements of other kinds are skipped. Any other value
// gives none. reader is the structure's map reader (S::fromMap); its
// ConversionError propagates.
template <typename S, typename Reader>
requires std::invocable<Reader&, const ValueMap&> std::optional<std::vector<S>>
getStructList(const Value& value, Reader reader) {
    if (!value.is(Value::Type::List)) {
        return std::nullopt;
    }
    std::vector<S> out;
    for (const Value& element : value.toList()) {
        if (element.is(Value::Type::Map)) {
            out.push_back(static_cast<S>(std::invoke(reader, element.toMap())));
        }
    }
    return out;
}

// Called with the failure of a safeGet computation.
using SafeGetErrorHandler = std::function<void(const std::exception&)>;

// Runs compute and returns its result. If it throws a std::exception, onError
// (when given) receives it and the result is none.
template <typename F>
requires std::invocable<F&>
auto safeGet(F&& compute, const SafeGetErrorHandler& onError = {})
    -> std::optional<std::invoke_result_t<F&>> {
    try {
        return std::invoke(compute);
    } catch (const std::exception& e) {
        if (onError) {
            onError(e);
        }
        return std::nullopt;
    }
}

} // namespace tc
