/*
 * Converts between documents of "sets" and typed values. The constructor reads the fields once,
 * and the getters then return those copies; createSetsRecordData goes the other way, and
 * newSetData builds on it for a fresh set. Both directions spell out the same keys, so a key
 * renamed in one has to be renamed in the other.
 */
#include "core/records/sets_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readField;
using records::readFieldOrDefault;

SetsRecord::SetsRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // The parameter has been moved into the base by now, so the fields have to be read from
    // data().
    const ValueMap& d = data();
    m_ownerRef = readField<DocumentReference>(d, QStringLiteral("owner_ref"));
    m_order = readFieldOrDefault<double>(d, QStringLiteral("order"));
    m_createdAt = readField<Timestamp>(d, QStringLiteral("created_at"));
    m_updatedAt = readField<Timestamp>(d, QStringLiteral("updated_at"));
    m_deletedAt = readField<Timestamp>(d, QStringLiteral("deleted_at"));
    m_setName = readFieldOrDefault<QString>(d, QStringLiteral("set_name"));
    // A collaborator map that fails to convert makes the whole record fail, unlike an element that
    // is not a map.
    m_collaborators = records::readStructListField<SetCollaboratorStruct>(
        d, QStringLiteral("collaborators"), &SetCollaboratorStruct::fromMap);
    m_isDeleted = readFieldOrDefault<bool>(d, QStringLiteral("is_deleted"));
    m_readAllowed = records::readStringListField(d, QStringLiteral("read_allowed"));
    m_writeAllowed = records::readStringListField(d, QStringLiteral("write_allowed"));
    m_createdBy = readField<DocumentReference>(d, QStringLiteral("created_by"));
    m_updatedBy = readField<DocumentReference>(d, QStringLiteral("updated_by"));
    m_deletedBy = readField<DocumentReference>(d, QStringLiteral("deleted_by"));
}

CollectionReference SetsRecord::collection() {
    return CollectionReference(QStringLiteral("sets"));
}

ValueMap createSetsRecordData(const SetsRecordData& fields) {
    using records::optionalValue;
    // Only members without a value are dropped: isDeleted set to false is still written.
    return records::finishRecordData({
        {QStringLiteral("owner_ref"), optionalValue(fields.ownerRef)},
        {QStringLiteral("order"), optionalValue(fields.order)},
        {QStringLiteral("set_name"), optionalValue(fields.setName)},
        {QStringLiteral("is_deleted"), optionalValue(fields.isDeleted)},
        {QStringLiteral("created_by"), optionalValue(fields.createdBy)},
        {QStringLiteral("updated_by"), optionalValue(fields.updatedBy)},
        {QStringLiteral("deleted_by"), optionalValue(fields.deletedBy)},
    });
}

ValueMap newSetData(const QString& name, const DocumentReference& creator) {
    SetsRecordData fields;
    fields.ownerRef = creator;
    fields.createdBy = creator;
    fields.updatedBy = creator;
    // Sorts ahead of sets whose order is 0 or more. Two new sets both get -10 and tie until one is
    // given another order.
    fields.order = -10.0;
    fields.isDeleted = false;
    fields.setName = name;
    ValueMap data = createSetsRecordData(fields);
    const SetCollaboratorStruct collaborator =
        updateSetCollaboratorStruct(SetCollaboratorStruct({.userRef = creator}));
    // Added after finishRecordData has run, so the collaborator must already be in its stored
    // form.
    data.insert(QStringLiteral("collaborators"),
                ValueList{Value(getSetCollaboratorFirestoreData(collaborator))});
    // The map has no timestamps or access lists yet; a query filtered on "read_allowed" does not
    // find the set until that list is added.
    return data;
}

} // namespace tc
