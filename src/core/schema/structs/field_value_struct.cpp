/*
 * Holds the ten-way value used inside audit-log changes: reading it from a map, turning it back
 * into one, comparing it, and placing it inside a parent's map. Conversions work on the raw
 * optionals, so unset and default stay distinct there, while equality and hashing use the readers
 * and treat the two alike. addFieldValueStructData is the step a parent calls on its own converted
 * map; it swaps the plain nested entry for entries built from the value's stored form.
 */
#include "core/schema/structs/field_value_struct.h"

#include "core/schema/conversion.h"

namespace tc {

namespace {

const QString kLkInteger = QStringLiteral("lk_integer");
const QString kLkDouble = QStringLiteral("lk_double");
const QString kLkString = QStringLiteral("lk_string");
const QString kLkBoolean = QStringLiteral("lk_boolean");
const QString kLkColor = QStringLiteral("lk_color");
const QString kLkImagePath = QStringLiteral("lk_image_path");
const QString kLkVideoPath = QStringLiteral("lk_video_path");
const QString kLkAudioPath = QStringLiteral("lk_audio_path");
const QString kLkDateTime = QStringLiteral("lk_date_time");
const QString kLkLatLng = QStringLiteral("lk_lat_lng");

// Tests the optional, not the value, so a field set to 0 or false still yields a value; only an
// unset one becomes the null that withoutNulls drops.
template <typename T> Value optionalValue(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

} // namespace

FieldValueStruct::FieldValueStruct(Fields fields, FirestoreUtilData utilData)
    : LKFirebaseStruct(std::move(utilData)),
      m_fields(std::move(fields)) {}

// The initialisers must stay in the order of Fields' members, as C++ requires for designated
// initialisers. The colour has its own converter because it may arrive as CSS text or as a Color,
// so both the stored map and the one from toMap can be read.
FieldValueStruct FieldValueStruct::fromMap(const ValueMap& data) {
    return FieldValueStruct({
        .lkInteger = castToType<qint64>(data.value(kLkInteger)),
        .lkDouble = castToType<double>(data.value(kLkDouble)),
        .lkString = castToType<QString>(data.value(kLkString)),
        .lkBoolean = castToType<bool>(data.value(kLkBoolean)),
        .lkColor = getSchemaColor(data.value(kLkColor)),
        .lkImagePath = castToType<QString>(data.value(kLkImagePath)),
        .lkVideoPath = castToType<QString>(data.value(kLkVideoPath)),
        .lkAudioPath = castToType<QString>(data.value(kLkAudioPath)),
        .lkDateTime = castToType<Timestamp>(data.value(kLkDateTime)),
        .lkLatLng = castToType<LatLng>(data.value(kLkLatLng)),
    });
}

std::optional<FieldValueStruct> FieldValueStruct::maybeFromMap(const Value& value) {
    // The type check comes first so that an absent key gives none, while an empty map gives a
    // structure with no field set. A map with a badly typed entry still throws from fromMap.
    if (!value.is(Value::Type::Map)) {
        return std::nullopt;
    }
    return fromMap(value.toMap());
}

ValueMap FieldValueStruct::toMap() const {
    return withoutNulls({
        {kLkInteger, optionalValue(m_fields.lkInteger)},
        {kLkDouble, optionalValue(m_fields.lkDouble)},
        {kLkString, optionalValue(m_fields.lkString)},
        {kLkBoolean, optionalValue(m_fields.lkBoolean)},
        {kLkColor, optionalValue(m_fields.lkColor)},
        {kLkImagePath, optionalValue(m_fields.lkImagePath)},
        {kLkVideoPath, optionalValue(m_fields.lkVideoPath)},
        {kLkAudioPath, optionalValue(m_fields.lkAudioPath)},
        {kLkDateTime, optionalValue(m_fields.lkDateTime)},
        {kLkLatLng, optionalValue(m_fields.lkLatLng)},
    });
}

QString FieldValueStruct::toString() const {
    return describe("FieldValueStruct", toMap());
}

bool operator==(const FieldValueStruct& a, const FieldValueStruct& b) {
    return a.lkInteger() == b.lkInteger() && structs::sameDouble(a.lkDouble(), b.lkDouble()) &&
           a.lkString() == b.lkString() && a.lkBoolean() == b.lkBoolean() &&
           a.lkColor() == b.lkColor() && a.lkImagePath() == b.lkImagePath() &&
           a.lkVideoPath() == b.lkVideoPath() && a.lkAudioPath() == b.lkAudioPath() &&
           a.lkDateTime() == b.lkDateTime() && a.lkLatLng() == b.lkLatLng();
}

size_t qHash(const FieldValueStruct& value, size_t seed) {
    return qHashMulti(seed,
                      value.lkInteger(),
                      structs::hashDouble(value.lkDouble()),
                      value.lkString(),
                      value.lkBoolean(),
                      structs::hashOptional(value.lkColor()),
                      value.lkImagePath(),
                      value.lkVideoPath(),
                      value.lkAudioPath(),
                      structs::hashOptional(value.lkDateTime()),
                      structs::hashOptional(value.lkLatLng()));
}

ValueMap getFieldValueFirestoreData(const FieldValueStruct& value, bool forFieldValue) {
    ValueMap data = mapToFirestore(value.toMap());
    if (forFieldValue) {
        mergeNestedFields(data);
    }
    return data;
}

void addFieldValueStructData(ValueMap& data,
                             const std::optional<FieldValueStruct>& value,
                             const QString& key) {
    // Drops the plain nested map that the parent's conversion left under key. It runs before the
    // none check, so a value that is none ends with no entry under key.
    data.remove(key);
    if (!value) {
        return;
    }
    const ValueMap stored = getFieldValueFirestoreData(*value, true);
    // With nothing stored the loop below would add no entry and the key would vanish, making a
    // present but empty value look like none; the empty map keeps them apart.
    if (stored.isEmpty()) {
        data.insert(key, ValueMap());
        return;
    }
    ValueMap nested;
    // With key "field_value_after" and a stored {lk_string: Drums}, this gives the entry
    // "field_value_after.lk_string": Drums.
    for (const auto& [k, v] : stored) {
        nested.insert(key + QLatin1Char('.') + k, v);
    }
    if (value->firestoreUtilData().create) {
        mergeNestedFields(nested);
    }
    for (auto& [k, v] : nested) {
        data.insert(k, std::move(v));
    }
}

} // namespace tc
