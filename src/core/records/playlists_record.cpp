/*
 * Reads a playlist document into typed fields, and builds the data for writing one in two layers.
 * createPlaylistsRecordData covers the single-valued fields, and newPlaylistData fills those for a
 * new playlist and then adds the collaborator list. The key strings must agree between reading and
 * writing.
 */
#include "core/records/playlists_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readField;
using records::readFieldOrDefault;

PlaylistsRecord::PlaylistsRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // The base's converted data, since storeData was moved away above.
    const ValueMap& d = data();
    m_setRef = readField<DocumentReference>(d, QStringLiteral("set_ref"));
    m_order = readFieldOrDefault<double>(d, QStringLiteral("order"));
    m_createdAt = readField<Timestamp>(d, QStringLiteral("created_at"));
    m_updatedAt = readField<Timestamp>(d, QStringLiteral("updated_at"));
    m_deletedAt = readField<Timestamp>(d, QStringLiteral("deleted_at"));
    m_isDeleted = readFieldOrDefault<bool>(d, QStringLiteral("is_deleted"));
    m_playlistName = readFieldOrDefault<QString>(d, QStringLiteral("playlist_name"));
    m_ownerRef = readField<DocumentReference>(d, QStringLiteral("owner_ref"));
    // Each entry goes through fromMap, so the record holds structs and not raw maps.
    m_collaborators = records::readStructListField<PlaylistCollaboratorStruct>(
        d, QStringLiteral("collaborators"), &PlaylistCollaboratorStruct::fromMap);
    m_readAllowed = records::readStringListField(d, QStringLiteral("read_allowed"));
    m_writeAllowed = records::readStringListField(d, QStringLiteral("write_allowed"));
    m_createdBy = readField<DocumentReference>(d, QStringLiteral("created_by"));
    m_updatedBy = readField<DocumentReference>(d, QStringLiteral("updated_by"));
    m_deletedBy = readField<DocumentReference>(d, QStringLiteral("deleted_by"));
}

CollectionReference PlaylistsRecord::collection() {
    return CollectionReference(QStringLiteral("playlists"));
}

// Has no entry for the collaborators, the allowed lists or the timestamps; a caller that wants
// them stored must add them to the result, as newPlaylistData does with the collaborators.
ValueMap createPlaylistsRecordData(const PlaylistsRecordData& fields) {
    using records::optionalValue;
    return records::finishRecordData({
        {QStringLiteral("set_ref"), optionalValue(fields.setRef)},
        {QStringLiteral("order"), optionalValue(fields.order)},
        {QStringLiteral("is_deleted"), optionalValue(fields.isDeleted)},
        {QStringLiteral("playlist_name"), optionalValue(fields.playlistName)},
        {QStringLiteral("owner_ref"), optionalValue(fields.ownerRef)},
        {QStringLiteral("created_by"), optionalValue(fields.createdBy)},
        {QStringLiteral("updated_by"), optionalValue(fields.updatedBy)},
        {QStringLiteral("deleted_by"), optionalValue(fields.deletedBy)},
    });
}

ValueMap newPlaylistData(const QString& name,
                         const DocumentReference& set,
                         const DocumentReference& creator) {
    PlaylistsRecordData fields;
    fields.setRef = set;
    // The same for every new playlist, so two made in a row have equal order values until one is
    // changed.
    fields.order = -10.0;
    fields.isDeleted = false;
    fields.playlistName = name;
    // One user fills three roles at first: owner, creator and last updater.
    fields.ownerRef = creator;
    fields.createdBy = creator;
    fields.updatedBy = creator;
    ValueMap data = createPlaylistsRecordData(fields);
    // Only the user reference is given; the creator becomes the first collaborator as well as the
    // owner.
    const PlaylistCollaboratorStruct collaborator =
        updatePlaylistCollaboratorStruct(PlaylistCollaboratorStruct({.userRef = creator}));
    // Added after the map is built, because the field parameters cannot carry it. The value is a
    // list even for one person, as the constructor reads this key as a list of structs.
    data.insert(QStringLiteral("collaborators"),
                ValueList{Value(getPlaylistCollaboratorFirestoreData(collaborator))});
    return data;
}

} // namespace tc
