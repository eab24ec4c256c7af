#pragma once

#include "core/records/firestore_record.h"
#include "core/values/timestamp.h"

#include <optional>

namespace tc {

// One version of a track in "versions" under the track document
// (tracks/TRACK_ID/versions/v<N>): an uploaded audio file with the length
// the player found, who uploaded it and when. Its id is "v" followed by its
// number, so two uploads can never both become one number (the second
// write is refused as a change of the first).
//
// Versions are numbered from 1 and a number is never given twice, also
// after a version was deleted: markers remember the number of the version
// they were made on. A track that never had a second version has no
// documents here and counts as its own first version; its first document
// is written, from the track's own fields, when the second version arrives
// (its "created_by" and "created_at" are then the track's).
class TrackVersionsRecord : public TypedRecord<TrackVersionsRecord> {
public:
    static constexpr const char* kTypeName = "TrackVersionsRecord";

    // Throws ConversionError when a field has another type than listed below.
    TrackVersionsRecord(DocumentReference reference, ValueMap storeData);

    // The "versions" sub-collection under a track.
    static CollectionReference collection(const DocumentReference& parentTrack);
    // The document of version `number` under the track ("v" + number).
    static DocumentReference doc(const DocumentReference& parentTrack, qint64 number);

    qint64 versionNumber() const { return m_versionNumber; }
    const QString& trackFileUrl() const { return m_trackFileUrl; }
    const QString& sourceFilePath() const { return m_sourceFilePath; }
    // The uploaded file's name as it was picked ("Mix 3.wav").
    const QString& fileName() const { return m_fileName; }
    const QString& contentHash() const { return m_contentHash; }
    qint64 timelineDurationInSeconds() const { return m_timelineDurationInSeconds; }
    double timelineDurationInSecondsAsDouble() const { return m_timelineDurationInSecondsAsDouble; }
    const std::optional<DocumentReference>& ownerRef() const { return m_ownerRef; }
    const std::optional<Timestamp>& createdAt() const { return m_createdAt; }
    const std::optional<Timestamp>& updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp>& deletedAt() const { return m_deletedAt; }
    // Who uploaded the file.
    const std::optional<DocumentReference>& createdBy() const { return m_createdBy; }
    const std::optional<DocumentReference>& updatedBy() const { return m_updatedBy; }
    const std::optional<DocumentReference>& deletedBy() const { return m_deletedBy; }
    bool isDeleted() const { return m_isDeleted; }

private:
    qint64 m_versionNumber = 0;
    QString m_trackFileUrl;
    QString m_sourceFilePath;
    QString m_fileName;
    QString m_contentHash;
    qint64 m_timelineDurationInSeconds = 0;
    double m_timelineDurationInSecondsAsDouble = 0.0;
    std::optional<DocumentReference> m_ownerRef;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
    std::optional<Timestamp> m_deletedAt;
    std::optional<DocumentReference> m_createdBy;
    std::optional<DocumentReference> m_updatedBy;
    std::optional<DocumentReference> m_deletedBy;
    bool m_isDeleted = false;
};

// The parameters of createTrackVersionsRecordData; a parameter left out is
// not written. Timestamps are added by the caller (the server's time, or the
// track's own for a first version written later).
struct TrackVersionsRecordData {
    std::optional<qint64> versionNumber{};
    std::optional<QString> trackFileUrl{};
    std::optional<QString> sourceFilePath{};
    std::optional<QString> fileName{};
    std::optional<QString> contentHash{};
    std::optional<qint64> timelineDurationInSeconds{};
    std::optional<double> timelineDurationInSecondsAsDouble{};
    std::optional<DocumentReference> ownerRef{};
    std::optional<DocumentReference> createdBy{};
    std::optional<DocumentReference> updatedBy{};
    std::optional<DocumentReference> deletedBy{};
    std::optional<bool> isDeleted{};
};

// The stored form of the given fields, keys in the order "version_number",
// "track_file_url", "source_file_path", "file_name", "content_hash",
// "timeline_duration_in_seconds", "timeline_duration_in_seconds_as_double",
// "owner_ref", "created_by", "updated_by", "deleted_by", "is_deleted".
ValueMap createTrackVersionsRecordData(const TrackVersionsRecordData& fields = {});

} // namespace tc
