/*
 * Converts one audit-log change between its stored map and its typed fields, and builds the map
 * that is written back. Reading and toMap share one set of keys, and an unset field travels as a
 * null Value that withoutNulls drops. The write path starts from toMap, then replaces both nested
 * values through addFieldValueStructData, so the raw optionals decide whether their keys appear.
 * Equality and hashing go through the readers instead, where an unset name or value counts as
 * empty.
 */
#include "core/schema/structs/audit_log_change_struct.h"

#include "core/schema/conversion.h"

namespace tc {

namespace {

// These spellings are the stored format: under a changed key, fromMap would find nothing in
// existing entries and the field would read as none. The last two also serve as the prefix of the
// dotted entries made on write.
const QString kCollectionName = QStringLiteral("collection_name");
const QString kFieldName = QStringLiteral("field_name");
const QString kFieldType = QStringLiteral("field_type");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kFieldValueBefore = QStringLiteral("field_value_before");
const QString kFieldValueAfter = QStringLiteral("field_value_after");

template <typename E> Value optionalEnum(const std::optional<E>& v) {
    return v ? enumValue(*v) : Value();
}

Value optionalStruct(const std::optional<FieldValueStruct>& v) {
    return v ? Value(v->toMap()) : Value();
}

} // namespace

AuditLogChangeStruct::AuditLogChangeStruct(Fields fields, FirestoreUtilData utilData)
    : LKFirebaseStruct(std::move(utilData)),
      m_fields(std::move(fields)) {}

AuditLogChangeStruct AuditLogChangeStruct::fromMap(const ValueMap& data) {
    return AuditLogChangeStruct({
        .collectionName = enumFromValue<CollectionName>(data.value(kCollectionName)),
        .fieldName = castToType<QString>(data.value(kFieldName)),
        .fieldType = enumFromValue<FieldType>(data.value(kFieldType)),
        .timestamp = castToType<Timestamp>(data.value(kTimestamp)),
        .fieldValueBefore = FieldValueStruct::maybeFromMap(data.value(kFieldValueBefore)),
        .fieldValueAfter = FieldValueStruct::maybeFromMap(data.value(kFieldValueAfter)),
    });
}

ValueMap AuditLogChangeStruct::toMap() const {
    return withoutNulls({
        {kCollectionName, optionalEnum(m_fields.collectionName)},
        {kFieldName, m_fields.fieldName ? Value(*m_fields.fieldName) : Value()},
        {kFieldType, optionalEnum(m_fields.fieldType)},
        {kTimestamp, m_fields.timestamp ? Value(*m_fields.timestamp) : Value()},
        {kFieldValueBefore, optionalStruct(m_fields.fieldValueBefore)},
        {kFieldValueAfter, optionalStruct(m_fields.fieldValueAfter)},
    });
}

QString AuditLogChangeStruct::toString() const {
    return describe("AuditLogChangeStruct", toMap());
}

// Two equal changes can still be written differently: one with no before value equals one holding
// an empty FieldValueStruct, but only the second writes "field_value_before".
bool operator==(const AuditLogChangeStruct& a, const AuditLogChangeStruct& b) {
    return a.collectionName() == b.collectionName() && a.fieldName() == b.fieldName() &&
           a.fieldType() == b.fieldType() && a.timestamp() == b.timestamp() &&
           a.fieldValueBefore() == b.fieldValueBefore() &&
           a.fieldValueAfter() == b.fieldValueAfter();
}

// The name and the two values are hashed through their readers because operator== compares them
// that way. Hashing the raw optional name would separate none from "", which compare equal.
size_t qHash(const AuditLogChangeStruct& change, size_t seed) {
    return qHashMulti(seed,
                      structs::hashOptional(change.collectionName()),
                      change.fieldName(),
                      structs::hashOptional(change.fieldType()),
                      structs::hashOptional(change.timestamp()),
                      change.fieldValueBefore(),
                      change.fieldValueAfter());
}

ValueMap getAuditLogChangeFirestoreData(const AuditLogChangeStruct& change) {
    ValueMap data = mapToFirestore(change.toMap());
    // Takes the raw optional, not the fieldValueBefore() reader: the reader turns none into an
    // empty structure, which would be written as an empty map instead of leaving the key out.
    addFieldValueStructData(data, change.fields().fieldValueBefore, kFieldValueBefore);
    addFieldValueStructData(data, change.fields().fieldValueAfter, kFieldValueAfter);
    return mergeNestedFields(std::move(data));
}

AuditLogChangeStruct updateAuditLogChangeStruct(AuditLogChangeStruct change, bool create) {
    // Replaces the options as a whole, so any fieldValues set earlier are dropped. The before and
    // after values keep their own options, and addFieldValueStructData looks at those, not at the
    // create given here.
    change.setFirestoreUtilData(
        FirestoreUtilData{.clearUnsetFields = false, .create = create, .delete_ = false});
    return change;
}

} // namespace tc
