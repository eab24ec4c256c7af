#pragma once

#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <utility>

namespace tc {

// A value of one of ten kinds, as an audit-log change records it. A change
// fills the field that matches its FieldType (this program fills only
// lkString). Stored as a nested map with the keys "lk_integer", "lk_double",
// "lk_string", "lk_boolean", "lk_color" (CSS string), "lk_image_path",
// "lk_video_path", "lk_audio_path", "lk_date_time" (timestamp) and
// "lk_lat_lng" (geographic point); a field that is none is not written.
//
//   FieldValueStruct({.lkString = QStringLiteral("Drums")}).toMap()
//       == {lk_string: Drums}
class FieldValueStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<qint64> lkInteger{};
        std::optional<double> lkDouble{};
        std::optional<QString> lkString{};
        std::optional<bool> lkBoolean{};
        std::optional<Color> lkColor{};
        std::optional<QString> lkImagePath{};
        std::optional<QString> lkVideoPath{};
        std::optional<QString> lkAudioPath{};
        std::optional<Timestamp> lkDateTime{};
        std::optional<LatLng> lkLatLng{};
    };

    FieldValueStruct() = default;
    explicit FieldValueStruct(Fields fields, FirestoreUtilData utilData = {});

    // Reads the keys of the stored map. "lk_integer" accepts a double with no
    // fraction, "lk_double" any number, "lk_color" a CSS string or a colour (an
    // unparsable string reads as none). Throws ConversionError when a key holds
    // a value of another kind.
    static FieldValueStruct fromMap(const ValueMap& data);
    // A map gives fromMap; any other value (null included) gives none.
    static std::optional<FieldValueStruct> maybeFromMap(const Value& value);

    // The in-memory map: keys in the order above, none left out. The colour is
    // a Color value here; mapToFirestore writes it as its CSS string.
    ValueMap toMap() const;
    // "FieldValueStruct({lk_string: Drums})"
    QString toString() const;

    const Fields& fields() const { return m_fields; }

    // Readers with defaults: 0, 0.0, "", false; colour, date-time and point
    // have none.
    qint64 lkInteger() const { return m_fields.lkInteger.value_or(0); }
    double lkDouble() const { return m_fields.lkDouble.value_or(0.0); }
    QString lkString() const { return m_fields.lkString.value_or(QString()); }
    bool lkBoolean() const { return m_fields.lkBoolean.value_or(false); }
    std::optional<Color> lkColor() const { return m_fields.lkColor; }
    QString lkImagePath() const { return m_fields.lkImagePath.value_or(QString()); }
    QString lkVideoPath() const { return m_fields.lkVideoPath.value_or(QString()); }
    QString lkAudioPath() const { return m_fields.lkAudioPath.value_or(QString()); }
    std::optional<Timestamp> lkDateTime() const { return m_fields.lkDateTime; }
    std::optional<LatLng> lkLatLng() const { return m_fields.lkLatLng; }

    bool hasLkInteger() const { return m_fields.lkInteger.has_value(); }
    bool hasLkDouble() const { return m_fields.lkDouble.has_value(); }
    bool hasLkString() const { return m_fields.lkString.has_value(); }
    bool hasLkBoolean() const { return m_fields.lkBoolean.has_value(); }
    bool hasLkColor() const { return m_fields.lkColor.has_value(); }
    bool hasLkImagePath() const { return m_fields.lkImagePath.has_value(); }
    bool hasLkVideoPath() const { return m_fields.lkVideoPath.has_value(); }
    bool hasLkAudioPath() const { return m_fields.lkAudioPath.has_value(); }
    bool hasLkDateTime() const { return m_fields.lkDateTime.has_value(); }
    bool hasLkLatLng() const { return m_fields.lkLatLng.has_value(); }

    void setLkInteger(std::optional<qint64> v) { m_fields.lkInteger = v; }
    void setLkDouble(std::optional<double> v) { m_fields.lkDouble = v; }
    void setLkString(std::optional<QString> v) { m_fields.lkString = std::move(v); }
    void setLkBoolean(std::optional<bool> v) { m_fields.lkBoolean = v; }
    void setLkColor(std::optional<Color> v) { m_fields.lkColor = v; }
    void setLkImagePath(std::optional<QString> v) { m_fields.lkImagePath = std::move(v); }
    void setLkVideoPath(std::optional<QString> v) { m_fields.lkVideoPath = std::move(v); }
    void setLkAudioPath(std::optional<QString> v) { m_fields.lkAudioPath = std::move(v); }
    void setLkDateTime(std::optional<Timestamp> v) { m_fields.lkDateTime = v; }
    void setLkLatLng(std::optional<LatLng> v) { m_fields.lkLatLng = v; }

    // Compares the readers' values: none equals the default (0, 0.0, "",
    // false); colour, date-time and point as they are. So an empty structure
    // equals one holding lkString "" but not one holding a colour.
    friend bool operator==(const FieldValueStruct& a, const FieldValueStruct& b);

private:
    Fields m_fields;
};

// Agrees with operator==.
size_t qHash(const FieldValueStruct& value, size_t seed = 0);

// The stored form: mapToFirestore(v.toMap()), folded with mergeNestedFields
// when forFieldValue is true.
ValueMap getFieldValueFirestoreData(const FieldValueStruct& value, bool forFieldValue = false);

// Puts a FieldValueStruct into data under key, as dotted entries. Removes key
// from data; stops there when value is none. Otherwise adds the stored form's
// entries as key + "." + K (folded into one nested map under key when the
// value's write options say create). A value with no field set is written as
// an empty map under key, so the key is present whenever the value is.
void addFieldValueStructData(ValueMap& data,
                             const std::optional<FieldValueStruct>& value,
                             const QString& key);

} // namespace tc
