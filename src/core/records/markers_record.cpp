/*
 * Turns a marker document into typed fields and typed fields back into the map that is stored.
 * Both directions spell the same snake_case keys by hand, so a key changed in the constructor must
 * change in createMarkersRecordData too, or written values are no longer read back. Every field
 * may be absent on reading, and a field not given on writing leaves no key.
 */
#include "core/records/markers_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readField;
using records::readFieldOrDefault;

// Plain values fall back to 0, 0.0, false or an empty string when absent or null, while timestamps
// and references stay none, so callers can tell that they are missing.
MarkersRecord::MarkersRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // storeData has been moved into the base by now, so the fields must be read from data().
    const ValueMap& d = data();
    m_timelineLocationInSeconds =
        readFieldOrDefault<qint64>(d, QStringLiteral("timeline_location_in_seconds"));
    m_noteAsMarkdown = readFieldOrDefault<QString>(d, QStringLiteral("note_as_markdown"));
    m_createdAt = readField<Timestamp>(d, QStringLiteral("created_at"));
    m_updatedAt = readField<Timestamp>(d, QStringLiteral("updated_at"));
    m_deletedAt = readField<Timestamp>(d, QStringLiteral("deleted_at"));
    m_ownerRef = readField<DocumentReference>(d, QStringLiteral("owner_ref"));
    m_isDeleted = readFieldOrDefault<bool>(d, QStringLiteral("is_deleted"));
    m_timelineLocationInSecondsAsDouble =
        readFieldOrDefault<double>(d, QStringLiteral("timeline_location_in_seconds_as_double"));
    m_createdBy = readField<DocumentReference>(d, QStringLiteral("created_by"));
    m_updatedBy = readField<DocumentReference>(d, QStringLiteral("updated_by"));
    m_deletedBy = readField<DocumentReference>(d, QStringLiteral("deleted_by"));
    // An absent number becomes 0, which versionNumberOrFirst() turns into 1; a stored 3 stays 3.
    m_versionNumber = readFieldOrDefault<qint64>(d, QStringLiteral("version_number"));
}

CollectionReference MarkersRecord::collection(const DocumentReference& parentTrack) {
    return parentTrack.collection(QStringLiteral("markers"));
}

DocumentReference MarkersRecord::createDoc(const DocumentReference& parentTrack) {
    return DocumentStore::newDocument(collection(parentTrack));
}

ValueMap createMarkersRecordData(const MarkersRecordData& fields) {
    using records::optionalValue;
    // Only unset parameters are dropped, not zero or false: {.isDeleted = false} alone gives a map
    // with the single entry "is_deleted" = false.
    return records::finishRecordData({
        {QStringLiteral("timeline_location_in_seconds"),
         optionalValue(fields.timelineLocationInSeconds)},
        {QStringLiteral("note_as_markdown"), optionalValue(fields.noteAsMarkdown)},
        {QStringLiteral("created_at"), optionalValue(fields.createdAt)},
        {QStringLiteral("updated_at"), optionalValue(fields.updatedAt)},
        {QStringLiteral("owner_ref"), optionalValue(fields.ownerRef)},
        {QStringLiteral("is_deleted"), optionalValue(fields.isDeleted)},
        {QStringLiteral("timeline_location_in_seconds_as_double"),
         optionalValue(fields.timelineLocationInSecondsAsDouble)},
        {QStringLiteral("created_by"), optionalValue(fields.createdBy)},
        {QStringLiteral("updated_by"), optionalValue(fields.updatedBy)},
        {QStringLiteral("deleted_by"), optionalValue(fields.deletedBy)},
        {QStringLiteral("version_number"), optionalValue(fields.versionNumber)},
    });
}

} // namespace tc
