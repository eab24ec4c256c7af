#pragma once

#include "core/records/firestore_record.h"
#include "core/values/timestamp.h"

#include <optional>

namespace tc {

// A marker in "markers" under a track document (tracks/TRACK_ID/markers): a
// position in the track with a Markdown note.
class MarkersRecord : public TypedRecord<MarkersRecord> {
public:
    static constexpr const char* kTypeName = "MarkersRecord";

    // Throws ConversionError when a field has another type than listed below.
    MarkersRecord(DocumentReference reference, ValueMap storeData);

    // The "markers" sub-collection under a track.
    static CollectionReference collection(const DocumentReference& parentTrack);
    // A new marker reference with a generated id under parentTrack.
    static DocumentReference createDoc(const DocumentReference& parentTrack);

    qint64 timelineLocationInSeconds() const { return m_timelineLocationInSeconds; }
    const QString& noteAsMarkdown() const { return m_noteAsMarkdown; }
    const std::optional<Timestamp>& createdAt() const { return m_createdAt; }
    const std::optional<Timestamp>& updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp>& deletedAt() const { return m_deletedAt; }
    const std::optional<DocumentReference>& ownerRef() const { return m_ownerRef; }
    bool isDeleted() const { return m_isDeleted; }
    double timelineLocationInSecondsAsDouble() const { return m_timelineLocationInSecondsAsDouble; }
    const std::optional<DocumentReference>& createdBy() const { return m_createdBy; }
    const std::optional<DocumentReference>& updatedBy() const { return m_updatedBy; }
    const std::optional<DocumentReference>& deletedBy() const { return m_deletedBy; }
    // The number of the track's version the marker was made on; a marker
    // without one was made on the first version.
    qint64 versionNumberOrFirst() const { return m_versionNumber > 0 ? m_versionNumber : 1; }

private:
    qint64 m_timelineLocationInSeconds = 0;
    QString m_noteAsMarkdown;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
    std::optional<Timestamp> m_deletedAt;
    std::optional<DocumentReference> m_ownerRef;
    bool m_isDeleted = false;
    double m_timelineLocationInSecondsAsDouble = 0.0;
    std::optional<DocumentReference> m_createdBy;
    std::optional<DocumentReference> m_updatedBy;
    std::optional<DocumentReference> m_deletedBy;
    qint64 m_versionNumber = 0;
};

// The parameters of createMarkersRecordData; a parameter left out is not
// written. Markers take their timestamps from the local clock, so they are
// parameters here; "deleted_at" is never written.
struct MarkersRecordData {
    std::optional<qint64> timelineLocationInSeconds{};
    std::optional<QString> noteAsMarkdown{};
    std::optional<Timestamp> createdAt{};
    std::optional<Timestamp> updatedAt{};
    std::optional<DocumentReference> ownerRef{};
    std::optional<bool> isDeleted{};
    std::optional<double> timelineLocationInSecondsAsDouble{};
    std::optional<DocumentReference> createdBy{};
    std::optional<DocumentReference> updatedBy{};
    std::optional<DocumentReference> deletedBy{};
    std::optional<qint64> versionNumber{};
};

// The stored form of the given fields, keys in the order
// "timeline_location_in_seconds", "note_as_markdown", "created_at",
// "updated_at", "owner_ref", "is_deleted",
// "timeline_location_in_seconds_as_double", "created_by", "updated_by",
// "deleted_by", "version_number".
ValueMap createMarkersRecordData(const MarkersRecordData& fields = {});

} // namespace tc
