/*
 * Converts a track between its stored map and typed members. The constructor copies each known
 * field out of the map once, with a default or an empty optional where it is absent, and the
 * builder makes a map from the parameters that are set. The builder covers fewer fields than the
 * constructor reads, so its map alone does not describe a complete track.
 */
#include "core/records/tracks_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readField;
using records::readFieldOrDefault;
using records::readStringListField;

TracksRecord::TracksRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // The parameter storeData is moved from by now; the base holds the map.
    const ValueMap& d = data();
    m_playlistRef = readField<DocumentReference>(d, QStringLiteral("playlist_ref"));
    // An absent order reads as 0.0 and cannot be told from a stored 0.
    m_order = readFieldOrDefault<double>(d, QStringLiteral("order"));
    m_createdAt = readField<Timestamp>(d, QStringLiteral("created_at"));
    m_updatedAt = readField<Timestamp>(d, QStringLiteral("updated_at"));
    m_deletedAt = readField<Timestamp>(d, QStringLiteral("deleted_at"));
    // The two lengths are read independently and neither is computed from the other, so code that
    // changes one has to write both to keep them in step.
    m_timelineDurationInSeconds =
        readFieldOrDefault<qint64>(d, QStringLiteral("timeline_duration_in_seconds"));
    m_ownerRef = readField<DocumentReference>(d, QStringLiteral("owner_ref"));
    m_trackName = readFieldOrDefault<QString>(d, QStringLiteral("track_name"));
    m_trackFileUrl = readFieldOrDefault<QString>(d, QStringLiteral("track_file_url"));
    m_isDeleted = readFieldOrDefault<bool>(d, QStringLiteral("is_deleted"));
    // The access lists are only read here; TracksRecordData has no parameter for them.
    m_readAllowed = readStringListField(d, QStringLiteral("read_allowed"));
    m_timelineDurationInSecondsAsDouble =
        readFieldOrDefault<double>(d, QStringLiteral("timeline_duration_in_seconds_as_double"));
    m_writeAllowed = readStringListField(d, QStringLiteral("write_allowed"));
    m_createdBy = readField<DocumentReference>(d, QStringLiteral("created_by"));
    m_updatedBy = readField<DocumentReference>(d, QStringLiteral("updated_by"));
    m_deletedBy = readField<DocumentReference>(d, QStringLiteral("deleted_by"));
    m_sourceFilePath = readFieldOrDefault<QString>(d, QStringLiteral("source_file_path"));
    // A stored 2 stays 2; an absent field gives 0, which versionNumberOrFirst turns into 1.
    m_versionNumber = readFieldOrDefault<qint64>(d, QStringLiteral("version_number"));
    m_contentHash = readFieldOrDefault<QString>(d, QStringLiteral("content_hash"));
}

CollectionReference TracksRecord::collection() {
    return CollectionReference(QStringLiteral("tracks"));
}

ValueMap createTracksRecordData(const TracksRecordData& fields) {
    using records::optionalValue;
    // With only versionNumber 2 and a contentHash set, the map holds just "version_number" and
    // "content_hash", in that order.
    return records::finishRecordData({
        {QStringLiteral("playlist_ref"), optionalValue(fields.playlistRef)},
        {QStringLiteral("order"), optionalValue(fields.order)},
        {QStringLiteral("timeline_duration_in_seconds"),
         optionalValue(fields.timelineDurationInSeconds)},
        {QStringLiteral("owner_ref"), optionalValue(fields.ownerRef)},
        {QStringLiteral("track_name"), optionalValue(fields.trackName)},
        {QStringLiteral("track_file_url"), optionalValue(fields.trackFileUrl)},
        {QStringLiteral("is_deleted"), optionalValue(fields.isDeleted)},
        {QStringLiteral("timeline_duration_in_seconds_as_double"),
         optionalValue(fields.timelineDurationInSecondsAsDouble)},
        {QStringLiteral("created_by"), optionalValue(fields.createdBy)},
        {QStringLiteral("updated_by"), optionalValue(fields.updatedBy)},
        {QStringLiteral("deleted_by"), optionalValue(fields.deletedBy)},
        {QStringLiteral("source_file_path"), optionalValue(fields.sourceFilePath)},
        {QStringLiteral("version_number"), optionalValue(fields.versionNumber)},
        {QStringLiteral("content_hash"), optionalValue(fields.contentHash)},
    });
}

} // namespace tc
