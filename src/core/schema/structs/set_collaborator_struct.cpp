/*
 * Gives a set's collaborator its stored form and the write options for an entry of a new document.
 */
#include "core/schema/structs/set_collaborator_struct.h"

#include "core/schema/conversion.h"

namespace tc {

ValueMap getSetCollaboratorFirestoreData(const SetCollaboratorStruct& collaborator) {
    return mergeNestedFields(mapToFirestore(collaborator.toMap()));
}

// Works on its own copy, so the caller's collaborator keeps its options.
SetCollaboratorStruct updateSetCollaboratorStruct(SetCollaboratorStruct collaborator) {
    collaborator.setFirestoreUtilData(FirestoreUtilData{
        .fieldValues = {}, .clearUnsetFields = false, .create = true, .delete_ = false});
    return collaborator;
}

} // namespace tc
