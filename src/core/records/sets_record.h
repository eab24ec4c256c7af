#pragma once

#include "core/records/firestore_record.h"
#include "core/schema/structs/set_collaborator_struct.h"
#include "core/values/timestamp.h"

#include <optional>
#include <vector>

namespace tc {

// A set in "sets": the top level of the sidebar, holding playlists.
class SetsRecord : public TypedRecord<SetsRecord> {
public:
    static constexpr const char* kTypeName = "SetsRecord";

    // Throws ConversionError when a field has another type than listed below
    // ("order" accepts any number). Elements of "collaborators" that are not
    // maps are skipped.
    SetsRecord(DocumentReference reference, ValueMap storeData);

    // "sets"
    static CollectionReference collection();

    const std::optional<DocumentReference>& ownerRef() const { return m_ownerRef; }
    double order() const { return m_order; }
    const std::optional<Timestamp>& createdAt() const { return m_createdAt; }
    const std::optional<Timestamp>& updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp>& deletedAt() const { return m_deletedAt; }
    const QString& setName() const { return m_setName; }
    const std::vector<SetCollaboratorStruct>& collaborators() const { return m_collaborators; }
    bool isDeleted() const { return m_isDeleted; }
    // User document ids.
    const std::vector<QString>& readAllowed() const { return m_readAllowed; }
    const std::vector<QString>& writeAllowed() const { return m_writeAllowed; }
    const std::optional<DocumentReference>& createdBy() const { return m_createdBy; }
    const std::optional<DocumentReference>& updatedBy() const { return m_updatedBy; }
    const std::optional<DocumentReference>& deletedBy() const { return m_deletedBy; }

private:
    std::optional<DocumentReference> m_ownerRef;
    double m_order = 0.0;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
    std::optional<Timestamp> m_deletedAt;
    QString m_setName;
    std::vector<SetCollaboratorStruct> m_collaborators;
    bool m_isDeleted = false;
    std::vector<QString> m_readAllowed;
    std::vector<QString> m_writeAllowed;
    std::optional<DocumentReference> m_createdBy;
    std::optional<DocumentReference> m_updatedBy;
    std::optional<DocumentReference> m_deletedBy;
};

// The parameters of createSetsRecordData; a parameter left out is not written.
// Timestamps, collaborators and access lists are added by the caller.
struct SetsRecordData {
    std::optional<DocumentReference> ownerRef{};
    std::optional<double> order{};
    std::optional<QString> setName{};
    std::optional<bool> isDeleted{};
    std::optional<DocumentReference> createdBy{};
    std::optional<DocumentReference> updatedBy{};
    std::optional<DocumentReference> deletedBy{};
};

// The stored form of the given fields, keys in the order "owner_ref", "order",
// "set_name", "is_deleted", "created_by", "updated_by", "deleted_by".
ValueMap createSetsRecordData(const SetsRecordData& fields = {});

// The fields of a new set named `name` made by `creator`: owned, created and
// updated by them, first in the sidebar's order (-10), not deleted, with the
// creator as its one collaborator. What "New Set" and the demo library write.
ValueMap newSetData(const QString& name, const DocumentReference& creator);

} // namespace tc
