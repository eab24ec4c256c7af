#pragma once

#include "core/records/firestore_record.h"
#include "core/schema/structs/playlist_collaborator_struct.h"
#include "core/values/timestamp.h"

#include <optional>
#include <vector>

namespace tc {

// A playlist in "playlists": belongs to a set, holds tracks.
class PlaylistsRecord : public TypedRecord<PlaylistsRecord> {
public:
    static constexpr const char* kTypeName = "PlaylistsRecord";

    // Throws ConversionError when a field has another type than listed below
    // ("order" accepts any number). Elements of "collaborators" that are not
    // maps are skipped.
    PlaylistsRecord(DocumentReference reference, ValueMap storeData);

    // "playlists"
    static CollectionReference collection();

    // The set the playlist belongs to.
    const std::optional<DocumentReference>& setRef() const { return m_setRef; }
    double order() const { return m_order; }
    const std::optional<Timestamp>& createdAt() const { return m_createdAt; }
    const std::optional<Timestamp>& updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp>& deletedAt() const { return m_deletedAt; }
    bool isDeleted() const { return m_isDeleted; }
    const QString& playlistName() const { return m_playlistName; }
    const std::optional<DocumentReference>& ownerRef() const { return m_ownerRef; }
    const std::vector<PlaylistCollaboratorStruct>& collaborators() const { return m_collaborators; }
    // User document ids.
    const std::vector<QString>& readAllowed() const { return m_readAllowed; }
    const std::vector<QString>& writeAllowed() const { return m_writeAllowed; }
    const std::optional<DocumentReference>& createdBy() const { return m_createdBy; }
    const std::optional<DocumentReference>& updatedBy() const { return m_updatedBy; }
    const std::optional<DocumentReference>& deletedBy() const { return m_deletedBy; }

private:
    std::optional<DocumentReference> m_setRef;
    double m_order = 0.0;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
    std::optional<Timestamp> m_deletedAt;
    bool m_isDeleted = false;
    QString m_playlistName;
    std::optional<DocumentReference> m_ownerRef;
    std::vector<PlaylistCollaboratorStruct> m_collaborators;
    std::vector<QString> m_readAllowed;
    std::vector<QString> m_writeAllowed;
    std::optional<DocumentReference> m_createdBy;
    std::optional<DocumentReference> m_updatedBy;
    std::optional<DocumentReference> m_deletedBy;
};

// The parameters of createPlaylistsRecordData; a parameter left out is not
// written. Timestamps, collaborators and access lists are added by the caller.
struct PlaylistsRecordData {
    std::optional<DocumentReference> setRef{};
    std::optional<double> order{};
    std::optional<bool> isDeleted{};
    std::optional<QString> playlistName{};
    std::optional<DocumentReference> ownerRef{};
    std::optional<DocumentReference> createdBy{};
    std::optional<DocumentReference> updatedBy{};
    std::optional<DocumentReference> deletedBy{};
};

// The stored form of the given fields, keys in the order "set_ref", "order",
// "is_deleted", "playlist_name", "owner_ref", "created_by", "updated_by",
// "deleted_by".
ValueMap createPlaylistsRecordData(const PlaylistsRecordData& fields = {});

// The fields of a new playlist named `name` in `set`, made by `creator`, as
// newSetData gives a set's. What "New Playlist" and the demo library write.
ValueMap newPlaylistData(const QString& name,
                         const DocumentReference& set,
                         const DocumentReference& creator);

} // namespace tc
