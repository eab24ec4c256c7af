#pragma once

#include "core/schema/structs/collaborator_struct.h"

namespace tc {

// One collaborator of a set: {user_ref: reference to a user document}. A new
// set holds one entry for its creator in "collaborators".
class SetCollaboratorStruct : public CollaboratorStruct<SetCollaboratorStruct> {
public:
    static constexpr const char* kStructName = "SetCollaboratorStruct";
    using CollaboratorStruct::CollaboratorStruct;
};

// The stored form: mapToFirestore(toMap()) folded with mergeNestedFields; a
// map with the single key "user_ref" (empty when userRef is none).
ValueMap getSetCollaboratorFirestoreData(const SetCollaboratorStruct& collaborator);

// Returns collaborator with the write options of an entry of a new document:
// clear-unset-fields false, create true, delete false.
[[nodiscard]] SetCollaboratorStruct updateSetCollaboratorStruct(SetCollaboratorStruct collaborator);

} // namespace tc
