#pragma once

#include "core/schema/structs/collaborator_struct.h"

namespace tc {

// One collaborator of a playlist: {user_ref: reference to a user document}. A new
// playlist holds one entry for its creator in "collaborators".
class PlaylistCollaboratorStruct : public CollaboratorStruct<PlaylistCollaboratorStruct> {
public:
    static constexpr const char* kStructName = "PlaylistCollaboratorStruct";
    using CollaboratorStruct::CollaboratorStruct;
};

// The stored form: mapToFirestore(toMap()) folded with mergeNestedFields; a
// map with the single key "user_ref" (empty when userRef is none).
ValueMap getPlaylistCollaboratorFirestoreData(const PlaylistCollaboratorStruct& collaborator);

// Returns collaborator with the write options of an entry of a new document:
// clear-unset-fields false, create true, delete false.
[[nodiscard]] PlaylistCollaboratorStruct
updatePlaylistCollaboratorStruct(PlaylistCollaboratorStruct collaborator);

} // namespace tc
