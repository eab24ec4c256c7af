#pragma once

#include "core/schema/enums/enums.h"
#include "core/schema/structs/field_value_struct.h"
#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <utility>

namespace tc {

// One change in a user's audit log: which field of which collection changed,
// when, and its value before and after. Stored as a map with the keys
// "collection_name" (the CollectionName's name), "field_name", "field_type"
// (the FieldType's name), "timestamp", "field_value_before" and
// "field_value_after" (nested FieldValueStruct maps); a field that is none is
// not written.
class AuditLogChangeStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<CollectionName> collectionName{};
        std::optional<QString> fieldName{};
        std::optional<FieldType> fieldType{};
        std::optional<Timestamp> timestamp{};
        std::optional<FieldValueStruct> fieldValueBefore{};
        std::optional<FieldValueStruct> fieldValueAfter{};
    };

    AuditLogChangeStruct() = default;
    explicit AuditLogChangeStruct(Fields fields, FirestoreUtilData utilData = {});

    // Reads the keys of the stored map. The enum keys take a value name (or an
    // enum value); an unknown name reads as none. The two value keys read a
    // map with FieldValueStruct::maybeFromMap (anything else reads as none).
    // Throws ConversionError when a key holds a value of another kind.
    static AuditLogChangeStruct fromMap(const ValueMap& data);

    // The in-memory map: keys in the order above, none left out, enums as
    // enum values, the two values as their own toMap().
    ValueMap toMap() const;
    // "AuditLogChangeStruct({collection_name: sets, ...})"
    QString toString() const;

    const Fields& fields() const { return m_fields; }

    std::optional<CollectionName> collectionName() const { return m_fields.collectionName; }
    QString fieldName() const { return m_fields.fieldName.value_or(QString()); }
    std::optional<FieldType> fieldType() const { return m_fields.fieldType; }
    std::optional<Timestamp> timestamp() const { return m_fields.timestamp; }
    // None reads as an empty FieldValueStruct.
    FieldValueStruct fieldValueBefore() const {
        return m_fields.fieldValueBefore.value_or(FieldValueStruct());
    }
    FieldValueStruct fieldValueAfter() const {
        return m_fields.fieldValueAfter.value_or(FieldValueStruct());
    }

    bool hasCollectionName() const { return m_fields.collectionName.has_value(); }
    bool hasFieldName() const { return m_fields.fieldName.has_value(); }
    bool hasFieldType() const { return m_fields.fieldType.has_value(); }
    bool hasTimestamp() const { return m_fields.timestamp.has_value(); }
    bool hasFieldValueBefore() const { return m_fields.fieldValueBefore.has_value(); }
    bool hasFieldValueAfter() const { return m_fields.fieldValueAfter.has_value(); }

    void setCollectionName(std::optional<CollectionName> v) { m_fields.collectionName = v; }
    void setFieldName(std::optional<QString> v) { m_fields.fieldName = std::move(v); }
    void setFieldType(std::optional<FieldType> v) { m_fields.fieldType = v; }
    void setTimestamp(std::optional<Timestamp> v) { m_fields.timestamp = v; }
    void setFieldValueBefore(std::optional<FieldValueStruct> v) {
        m_fields.fieldValueBefore = std::move(v);
    }
    void setFieldValueAfter(std::optional<FieldValueStruct> v) {
        m_fields.fieldValueAfter = std::move(v);
    }

    // Same enum values and timestamp; fieldName with none as ""; the two values
    // with none as an empty FieldValueStruct.
    friend bool operator==(const AuditLogChangeStruct& a, const AuditLogChangeStruct& b);

private:
    Fields m_fields;
};

// Agrees with operator==.
size_t qHash(const AuditLogChangeStruct& change, size_t seed = 0);

// The stored form of a change: mapToFirestore(toMap()), the two values put back
// with addFieldValueStructData (a value that is none leaves its key out), and
// the whole folded with mergeNestedFields, so each present value is one nested
// map under its key.
ValueMap getAuditLogChangeFirestoreData(const AuditLogChangeStruct& change);

// Returns change with the write options of a stored entry: clear-unset-fields
// false, create as given, delete false.
[[nodiscard]] AuditLogChangeStruct updateAuditLogChangeStruct(AuditLogChangeStruct change,
                                                              bool create = false);

} // namespace tc
