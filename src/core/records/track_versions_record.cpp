/*
 * Turns a stored version document into typed members, and typed fields back into a stored map.
 * Reading happens once, in the constructor, so the getters answer from members filled then and do
 * not look into the map again. The key strings tie the two directions together: a key changed only
 * in the constructor or only in the builder would be written under one name and read under
 * another.
 */
#include "core/records/track_versions_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readField;
using records::readFieldOrDefault;

TrackVersionsRecord::TrackVersionsRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // Read from the base's map, since storeData was already moved from in the initializer list.
    const ValueMap& d = data();
    // Versions count from 1, so the 0 left by an absent field matches no real version.
    m_versionNumber = readFieldOrDefault<qint64>(d, QStringLiteral("version_number"));
    m_trackFileUrl = readFieldOrDefault<QString>(d, QStringLiteral("track_file_url"));
    m_sourceFilePath = readFieldOrDefault<QString>(d, QStringLiteral("source_file_path"));
    m_fileName = readFieldOrDefault<QString>(d, QStringLiteral("file_name"));
    m_contentHash = readFieldOrDefault<QString>(d, QStringLiteral("content_hash"));
    m_timelineDurationInSeconds =
        readFieldOrDefault<qint64>(d, QStringLiteral("timeline_duration_in_seconds"));
    m_timelineDurationInSecondsAsDouble =
        readFieldOrDefault<double>(d, QStringLiteral("timeline_duration_in_seconds_as_double"));
    // References and times stay optional, so an absent one can be told from a stored one.
    m_ownerRef = readField<DocumentReference>(d, QStringLiteral("owner_ref"));
    m_createdAt = readField<Timestamp>(d, QStringLiteral("created_at"));
    m_updatedAt = readField<Timestamp>(d, QStringLiteral("updated_at"));
    m_deletedAt = readField<Timestamp>(d, QStringLiteral("deleted_at"));
    m_createdBy = readField<DocumentReference>(d, QStringLiteral("created_by"));
    m_updatedBy = readField<DocumentReference>(d, QStringLiteral("updated_by"));
    m_deletedBy = readField<DocumentReference>(d, QStringLiteral("deleted_by"));
    m_isDeleted = readFieldOrDefault<bool>(d, QStringLiteral("is_deleted"));
}

CollectionReference TrackVersionsRecord::collection(const DocumentReference& parentTrack) {
    return parentTrack.collection(QStringLiteral("versions"));
}

DocumentReference TrackVersionsRecord::doc(const DocumentReference& parentTrack, qint64 number) {
    // The number is written without padding: 3 gives "v3" and 12 gives "v12", so ids sorted as
    // text put "v12" before "v3". Order versions by their number instead.
    return collection(parentTrack).document(QStringLiteral("v") + QString::number(number));
}

ValueMap createTrackVersionsRecordData(const TrackVersionsRecordData& fields) {
    using records::optionalValue;
    // An optional holding false or 0 is a given parameter; only an empty one counts as left out.
    return records::finishRecordData({
        {QStringLiteral("version_number"), optionalValue(fields.versionNumber)},
        {QStringLiteral("track_file_url"), optionalValue(fields.trackFileUrl)},
        {QStringLiteral("source_file_path"), optionalValue(fields.sourceFilePath)},
        {QStringLiteral("file_name"), optionalValue(fields.fileName)},
        {QStringLiteral("content_hash"), optionalValue(fields.contentHash)},
        {QStringLiteral("timeline_duration_in_seconds"),
         optionalValue(fields.timelineDurationInSeconds)},
        {QStringLiteral("timeline_duration_in_seconds_as_double"),
         optionalValue(fields.timelineDurationInSecondsAsDouble)},
        {QStringLiteral("owner_ref"), optionalValue(fields.ownerRef)},
        {QStringLiteral("created_by"), optionalValue(fields.createdBy)},
        {QStringLiteral("updated_by"), optionalValue(fields.updatedBy)},
        {QStringLiteral("deleted_by"), optionalValue(fields.deletedBy)},
        {QStringLiteral("is_deleted"), optionalValue(fields.isDeleted)},
    });
}

} // namespace tc
