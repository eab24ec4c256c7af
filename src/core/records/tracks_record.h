#pragma once

#include "core/records/firestore_record.h"
#include "core/values/timestamp.h"

#include <optional>
#include <vector>

namespace tc {

// A track in "tracks": an uploaded audio file in a playlist. Its length is
// kept twice: whole seconds and seconds with fraction.
//
// A track may come in versions (TrackVersionsRecord, "versions" under the
// track). Its own audio fields (the file URL, the source path, the lengths
// and the content hash) always describe the version that plays, whose
// number is "version_number"; a track without it has never had a second
// version and is its own first version.
class TracksRecord : public TypedRecord<TracksRecord> {
public:
    static constexpr const char* kTypeName = "TracksRecord";

    // Throws ConversionError when a field has another type than listed below
    // ("timeline_duration_in_seconds" accepts an integral floating-point
    // number, "order" and the fractional length any number).
    TracksRecord(DocumentReference reference, ValueMap storeData);

    // "tracks"
    static CollectionReference collection();

    const std::optional<DocumentReference>& playlistRef() const { return m_playlistRef; }
    double order() const { return m_order; }
    const std::optional<Timestamp>& createdAt() const { return m_createdAt; }
    const std::optional<Timestamp>& updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp>& deletedAt() const { return m_deletedAt; }
    qint64 timelineDurationInSeconds() const { return m_timelineDurationInSeconds; }
    const std::optional<DocumentReference>& ownerRef() const { return m_ownerRef; }
    const QString& trackName() const { return m_trackName; }
    // The download URL of the audio file.
    const QString& trackFileUrl() const { return m_trackFileUrl; }
    bool isDeleted() const { return m_isDeleted; }
    // User document ids.
    const std::vector<QString>& readAllowed() const { return m_readAllowed; }
    double timelineDurationInSecondsAsDouble() const { return m_timelineDurationInSecondsAsDouble; }
    const std::vector<QString>& writeAllowed() const { return m_writeAllowed; }
    const std::optional<DocumentReference>& createdBy() const { return m_createdBy; }
    const std::optional<DocumentReference>& updatedBy() const { return m_updatedBy; }
    const std::optional<DocumentReference>& deletedBy() const { return m_deletedBy; }
    // The local path the file was uploaded from.
    const QString& sourceFilePath() const { return m_sourceFilePath; }
    // The number of the version that plays; 0 when the track has no versions
    // (see versionNumberOrFirst).
    qint64 versionNumber() const { return m_versionNumber; }
    // The version that plays, counting a track without versions as its first.
    qint64 versionNumberOrFirst() const { return m_versionNumber > 0 ? m_versionNumber : 1; }
    // The hash of the audio content of the version that plays
    // (audioContentHash); "" when unknown (tracks uploaded before it was kept).
    const QString& contentHash() const { return m_contentHash; }

private:
    std::optional<DocumentReference> m_playlistRef;
    double m_order = 0.0;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
    std::optional<Timestamp> m_deletedAt;
    qint64 m_timelineDurationInSeconds = 0;
    std::optional<DocumentReference> m_ownerRef;
    QString m_trackName;
    QString m_trackFileUrl;
    bool m_isDeleted = false;
    std::vector<QString> m_readAllowed;
    double m_timelineDurationInSecondsAsDouble = 0.0;
    std::vector<QString> m_writeAllowed;
    std::optional<DocumentReference> m_createdBy;
    std::optional<DocumentReference> m_updatedBy;
    std::optional<DocumentReference> m_deletedBy;
    QString m_sourceFilePath;
    qint64 m_versionNumber = 0;
    QString m_contentHash;
};

// The parameters of createTracksRecordData; a parameter left out is not
// written. Timestamps and access lists are added by the caller.
struct TracksRecordData {
    std::optional<DocumentReference> playlistRef{};
    std::optional<double> order{};
    std::optional<qint64> timelineDurationInSeconds{};
    std::optional<DocumentReference> ownerRef{};
    std::optional<QString> trackName{};
    std::optional<QString> trackFileUrl{};
    std::optional<bool> isDeleted{};
    std::optional<double> timelineDurationInSecondsAsDouble{};
    std::optional<DocumentReference> createdBy{};
    std::optional<DocumentReference> updatedBy{};
    std::optional<DocumentReference> deletedBy{};
    std::optional<QString> sourceFilePath{};
    std::optional<qint64> versionNumber{};
    std::optional<QString> contentHash{};
};

// The stored form of the given fields, keys in the order "playlist_ref",
// "order", "timeline_duration_in_seconds", "owner_ref", "track_name",
// "track_file_url", "is_deleted", "timeline_duration_in_seconds_as_double",
// "created_by", "updated_by", "deleted_by", "source_file_path",
// "version_number", "content_hash".
ValueMap createTracksRecordData(const TracksRecordData& fields = {});

} // namespace tc
