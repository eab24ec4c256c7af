#pragma once

#include "core/records/track_versions_record.h"
#include "core/records/tracks_record.h"
#include "core/store/document_store.h"
#include "core/store/write_batch.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The versions of a track: adding one, choosing the one that plays, and
// deleting one. A track's own audio fields ("track_file_url",
// "source_file_path", the two lengths, "content_hash") always mirror the
// version that plays, whose number is its "version_number"; every view,
// query and search that reads a track keeps working unchanged.
namespace tc {

// One version as a menu lists it: a stored version, or the track itself
// while it has never had a second one.
struct TrackVersion {
    qint64 number = 1;
    QString fileUrl;
    QString sourceFilePath;
    QString fileName;
    QString contentHash;
    qint64 durationInSeconds = 0;
    double durationAsDouble = 0;
    std::optional<DocumentReference> uploadedBy;
    std::optional<Timestamp> uploadedAt;
    bool isDeleted = false;
};

// The versions of `track` from its stored versions (in any order, deleted
// ones included), newest first: the stored ones when there are any, else
// the track as its own first version (its file name from its source path).
std::vector<TrackVersion> trackVersionsOf(const TracksRecord& track,
                                          const std::vector<TrackVersionsRecord>& stored);

// The number a new version of the track gets: one more than the highest
// given so far (deleted ones count: a number is never given twice), so 2
// for a track that never had versions.
qint64 nextVersionNumber(const std::vector<TrackVersionsRecord>& stored);

// A file uploaded as a new version.
struct NewTrackVersion {
    QString fileUrl;
    QString sourceFilePath;
    QString fileName;
    QString contentHash;
};

// The writes that add `file` as the newest version of `track` and make it
// the one that plays, by `user`:
// - for a track without stored versions, its first version ("v1") from the
//   track's own fields, naming the track's maker and time;
// - the new version "v<nextVersionNumber>", placeholder lengths 1 and 1.0
//   (the player's first report replaces them, on the track and here), made
//   by the user at the server's time;
// - the track's audio fields and "version_number" set to it, "updated_by"
//   the user, "updated_at" the server's time.
WriteBatch addTrackVersionWrites(const TracksRecord& track,
                                 const std::vector<TrackVersionsRecord>& stored,
                                 const NewTrackVersion& file,
                                 const DocumentReference& user);

// The update that makes `version` the one that plays: the track's audio
// fields and "version_number" from it, with "updated_by" and "updated_at".
ValueMap playVersionData(const TrackVersion& version, const DocumentReference& user);

// Reads the track and its versions, then commits addTrackVersionWrites.
// Delivers the new version's number, or the failure (nothing written).
void addTrackVersion(DocumentStore& store,
                     const DocumentReference& track,
                     const NewTrackVersion& file,
                     const DocumentReference& user,
                     QObject* context,
                     std::function<void(Result<qint64>)> callback);

// Makes version `number` of the track the one that plays (playVersionData).
// Fails with not-found for a number that is not a live version.
void playTrackVersion(DocumentStore& store,
                      const TracksRecord& track,
                      const std::vector<TrackVersionsRecord>& stored,
                      qint64 number,
                      const DocumentReference& user,
                      QObject* context,
                      DocumentStore::StatusCallback callback);

// Soft-deletes version `number` ("is_deleted", "deleted_by", "deleted_at");
// when it is the one that plays, the newest version left plays instead, in
// the same batch. The last live version cannot be deleted (that is deleting
// the track): failed-precondition. Fails with not-found for a number that
// is not a live stored version. Markers made on it stay, with its number.
void deleteTrackVersion(DocumentStore& store,
                        const TracksRecord& track,
                        const std::vector<TrackVersionsRecord>& stored,
                        qint64 number,
                        const DocumentReference& user,
                        QObject* context,
                        DocumentStore::StatusCallback callback);

} // namespace tc
