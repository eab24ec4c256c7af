/*
 * Builds the stored map of a playlist collaborator and marks a collaborator as part of a new
 * document; the stored map does not depend on those write options.
 */
#include "core/schema/structs/playlist_collaborator_struct.h"

#include "core/schema/conversion.h"

namespace tc {

ValueMap getPlaylistCollaboratorFirestoreData(const PlaylistCollaboratorStruct& collaborator) {
    return mergeNestedFields(mapToFirestore(collaborator.toMap()));
}

PlaylistCollaboratorStruct
updatePlaylistCollaboratorStruct(PlaylistCollaboratorStruct collaborator) {
    // Overwrites all options at once, on the by-value copy.
    collaborator.setFirestoreUtilData(FirestoreUtilData{
        .fieldValues = {}, .clearUnsetFields = false, .create = true, .delete_ = false});
    return collaborator;
}

} // namespace tc
