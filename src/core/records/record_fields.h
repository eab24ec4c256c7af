#pragma once

#include "core/schema/conversion.h"
#include "core/schema/enums/enums.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <vector>

// Readers and writers of record fields, shared by the record types.
namespace tc::records {

// Re-throws a conversion failure with the key it happened under, so that the
// log line of an unbuildable document names the field.
[[noreturn]] void rethrowForField(const QString& key, const std::exception& failure);

// The field under key read with castToType<T>: none when absent or null;
// ConversionError when it has another type.
template <typename T> std::optional<T> readField(const ValueMap& data, const QString& key) {
    try {
        return castToType<T>(data.value(key));
    } catch (const ConversionError& e) {
        rethrowForField(key, e);
    }
}

// The same with the defaults the rest of the program sees for none: "" for a
// string, 0, 0.0, false.
template <typename T> T readFieldOrDefault(const ValueMap& data, const QString& key) {
    return readField<T>(data, key).value_or(T{});
}

// An enum stored by name: none when absent, null, or a name that matches no
// value; ConversionError when it is not a string.
template <typename E> std::optional<E> readEnumField(const ValueMap& data, const QString& key) {
    try {
        return enumFromValue<E>(data.value(key));
    } catch (const ConversionError& e) {
        rethrowForField(key, e);
    }
}

// A list of strings (getDataList): none when absent or not a list;
// ConversionError for an element that is not a string.
// Absent reads as an empty list.
std::vector<QString> readStringListField(const ValueMap& data, const QString& key);

// A list of structures (getStructList with the structure's map reader):
// elements that are not maps are skipped; a map the reader refuses throws.
// Absent reads as an empty list.
template <typename S, typename Reader>
std::vector<S> readStructListField(const ValueMap& data, const QString& key, Reader reader) {
    try {
        return getStructList<S>(data.value(key), reader).value_or(std::vector<S>());
    } catch (const ConversionError& e) {
        rethrowForField(key, e);
    }
}

// Builders take a parameter structure (UsersRecordData, ...) whose members are
// all std::optional with {} initialisers, so that callers name only what they
// write: createTracksRecordData({.isDeleted = true, .deletedBy = user}).
//
// The value to put under a key, null for none (withoutNulls then
// leaves the key out).
template <typename T> Value optionalValue(const std::optional<T>& value) {
    if (!value) {
        return Value();
    }
    if constexpr (std::is_enum_v<T>) {
        return enumValue(*value);
    } else {
        return Value(*value);
    }
}

// The stored form of a record-data builder's entries: nones removed, then
// mapToFirestore (enum values become their names).
ValueMap finishRecordData(ValueMap entries);

} // namespace tc::records
