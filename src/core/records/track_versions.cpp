/*
 * Manages the versions of a track's audio file. A track without version documents counts as having
 * one version, number 1, made from the track's own fields; the first added version also writes
 * that one down as a document. The track document repeats the file fields of the version it plays,
 * so adding, playing or deleting a version must keep the two in step through playVersionData.
 * Deleting only marks a version document, which keeps its number taken.
 */
#include "core/records/track_versions.h"

#include "core/records/query_collection.h"
#include "core/util/upload/file_names.h"

#include <algorithm>

namespace tc {

namespace {

// The deleted mark is carried along, so callers of trackVersionsOf must check isDeleted
// themselves.
TrackVersion fromStored(const TrackVersionsRecord& stored) {
    TrackVersion version;
    version.number = stored.versionNumber();
    version.fileUrl = stored.trackFileUrl();
    version.sourceFilePath = stored.sourceFilePath();
    version.fileName = stored.fileName();
    version.contentHash = stored.contentHash();
    version.durationInSeconds = stored.timelineDurationInSeconds();
    version.durationAsDouble = stored.timelineDurationInSecondsAsDouble();
    version.uploadedBy = stored.createdBy();
    version.uploadedAt = stored.createdAt();
    version.isDeleted = stored.isDeleted();
    return version;
}

// Describes the track's present file as version 1. This holds only while no version documents
// exist; afterwards the track's fields may be those of a later version. The file name is taken
// from the storage path.
TrackVersion fromTrack(const TracksRecord& track) {
    TrackVersion version;
    version.number = 1;
    version.fileUrl = track.trackFileUrl();
    version.sourceFilePath = track.sourceFilePath();
    version.fileName = getFileNameFromFilePath(track.sourceFilePath());
    version.contentHash = track.contentHash();
    version.durationInSeconds = track.timelineDurationInSeconds();
    version.durationAsDouble = track.timelineDurationInSecondsAsDouble();
    version.uploadedBy = track.createdBy();
    version.uploadedAt = track.createdAt();
    return version;
}

Value serverTime() {
    return Value::serverTimestamp();
}

Error noSuchVersion(qint64 number) {
    return Error{ErrorCode::NotFound, QStringLiteral("The track has no version %1.").arg(number)};
}

// Reports an error through context's event loop, so that the callback never runs inside the call
// that failed, just as with a real store operation. If context is destroyed first, the callback is
// not called.
template <typename T> void failLater(QObject* context, T callback, Error error) {
    QMetaObject::invokeMethod(
        context,
        [callback = std::move(callback), error = std::move(error)] { callback(error); },
        Qt::QueuedConnection);
}

} // namespace

// The result is never empty and includes deleted versions. Stored numbers 1, 3, 2 come back as 3,
// 2, 1; deleteTrackVersion relies on this order to find the newest remaining version.
std::vector<TrackVersion> trackVersionsOf(const TracksRecord& track,
                                          const std::vector<TrackVersionsRecord>& stored) {
    std::vector<TrackVersion> versions;
    if (stored.empty()) {
        versions.push_back(fromTrack(track));
        return versions;
    }
    for (const TrackVersionsRecord& record : stored) {
        versions.push_back(fromStored(record));
    }
    std::sort(versions.begin(), versions.end(), [](const TrackVersion& a, const TrackVersion& b) {
        return a.number > b.number;
    });
    return versions;
}

qint64 nextVersionNumber(const std::vector<TrackVersionsRecord>& stored) {
    // Starting at 1 reserves that number for the original upload even when nothing is stored, so
    // the first added version is 2. Deleted versions in the list count as well: 1, 2 and a deleted
    // 3 give 4.
    qint64 highest = 1;
    for (const TrackVersionsRecord& record : stored) {
        highest = std::max(highest, record.versionNumber());
    }
    return highest + 1;
}

// The update that makes the track play the given version. The hash is passed even when empty,
// unlike in the version documents, so that the previous file's hash does not stay on the track.
ValueMap playVersionData(const TrackVersion& version, const DocumentReference& user) {
    ValueMap data = createTracksRecordData({
        .timelineDurationInSeconds = version.durationInSeconds,
        .trackFileUrl = version.fileUrl,
        .timelineDurationInSecondsAsDouble = version.durationAsDouble,
        .updatedBy = user,
        .sourceFilePath = version.sourceFilePath,
        .versionNumber = version.number,
        .contentHash = version.contentHash,
    });
    data.insert(QStringLiteral("updated_at"), serverTime());
    return data;
}

// Builds all writes of a new version as one batch, so the track cannot point to a version whose
// document was not written. The stored list must be the track's full list, deleted versions
// included: an empty one makes the track's present file version 1, and the highest number decides
// the new one.
WriteBatch addTrackVersionWrites(const TracksRecord& track,
                                 const std::vector<TrackVersionsRecord>& stored,
                                 const NewTrackVersion& file,
                                 const DocumentReference& user) {
    WriteBatch batch;
    const DocumentReference& trackRef = track.reference();
    if (stored.empty()) {
        // The track as it was uploaded becomes its first version, in the
        // name and at the time of its upload.
        const TrackVersion first = fromTrack(track);
        ValueMap data = createTrackVersionsRecordData({
            .versionNumber = 1,
            .trackFileUrl = first.fileUrl,
            .sourceFilePath = first.sourceFilePath,
            .fileName = first.fileName,
            .contentHash = first.contentHash.isEmpty() ? std::nullopt
                                                       : std::optional<QString>(first.contentHash),
            .timelineDurationInSeconds = first.durationInSeconds,
            .timelineDurationInSecondsAsDouble = first.durationAsDouble,
            .ownerRef = user,
            .createdBy = track.createdBy(),
            .updatedBy = user,
            .isDeleted = false,
        });
        // Without a known upload time the key is left out, not filled with the current time.
        if (track.createdAt()) {
            data.insert(QStringLiteral("created_at"), Value(*track.createdAt()));
        }
        data.insert(QStringLiteral("updated_at"), serverTime());
        batch.set(TrackVersionsRecord::doc(trackRef, 1), std::move(data));
    }
    TrackVersion added;
    added.number = nextVersionNumber(stored);
    added.fileUrl = file.fileUrl;
    added.sourceFilePath = file.sourceFilePath;
    added.fileName = file.fileName;
    added.contentHash = file.contentHash;
    // Both duration fields start at one second. They also reach the track through playVersionData,
    // replacing the previous file's duration.
    added.durationInSeconds = 1;
    added.durationAsDouble = 1.0;
    ValueMap data = createTrackVersionsRecordData({
        .versionNumber = added.number,
        .trackFileUrl = added.fileUrl,
        .sourceFilePath = added.sourceFilePath,
        .fileName = added.fileName,
        .contentHash =
            added.contentHash.isEmpty() ? std::nullopt : std::optional<QString>(added.contentHash),
        .timelineDurationInSeconds = added.durationInSeconds,
        .timelineDurationInSecondsAsDouble = added.durationAsDouble,
        .ownerRef = user,
        .createdBy = user,
        .updatedBy = user,
        .isDeleted = false,
    });
    data.insert(QStringLiteral("created_at"), serverTime());
    data.insert(QStringLiteral("updated_at"), serverTime());
    batch.set(TrackVersionsRecord::doc(trackRef, added.number), std::move(data));
    // An update, not a set, so the track's other fields, such as its name or order, remain.
    batch.update(trackRef, playVersionData(added, user));
    return batch;
}

// Runs two reads and a commit in sequence, each started from the previous one's callback. The
// first failure ends the chain and is passed on; success gives the new version's number. The store
// is captured by reference and must outlive the whole chain.
void addTrackVersion(DocumentStore& store,
                     const DocumentReference& track,
                     const NewTrackVersion& file,
                     const DocumentReference& user,
                     QObject* context,
                     std::function<void(Result<qint64>)> callback) {
    TracksRecord::getDocumentOnce(
        store,
        track,
        context,
        [&store, track, file, user, context, callback](Result<TracksRecord> read) {
            if (!read) {
                callback(read.error());
                return;
            }
            queryCollectionOnce<TrackVersionsRecord>(
                store,
                TrackVersionsRecord::collection(track),
                &TrackVersionsRecord::fromSnapshot,
                {},
                false,
                context,
                [&store, record = *read, file, user, context, callback](
                    Result<std::vector<TrackVersionsRecord>> stored) {
                    if (!stored) {
                        callback(stored.error());
                        return;
                    }
                    // Computed from the same list that addTrackVersionWrites receives, so the
                    // number reported is the number written.
                    const qint64 number = nextVersionNumber(*stored);
                    store.commit(addTrackVersionWrites(record, *stored, file, user),
                                 context,
                                 [number, callback](Status status) {
                                     if (!status) {
                                         callback(status.error());
                                         return;
                                     }
                                     callback(number);
                                 });
                });
        });
}

// Going through trackVersionsOf lets version 1 be found even for a track without version
// documents. A deleted version is reported as not found, like an unknown number.
void playTrackVersion(DocumentStore& store,
                      const TracksRecord& track,
                      const std::vector<TrackVersionsRecord>& stored,
                      qint64 number,
                      const DocumentReference& user,
                      QObject* context,
                      DocumentStore::StatusCallback callback) {
    for (const TrackVersion& version : trackVersionsOf(track, stored)) {
        if (version.number == number && !version.isDeleted) {
            store.update(
                track.reference(), playVersionData(version, user), context, std::move(callback));
            return;
        }
    }
    failLater(context, std::move(callback), noSuchVersion(number));
}

// Marks a version deleted and, if the track was playing it, switches the track to the newest
// remaining one in the same batch. At least one live version always has to remain.
void deleteTrackVersion(DocumentStore& store,
                        const TracksRecord& track,
                        const std::vector<TrackVersionsRecord>& stored,
                        qint64 number,
                        const DocumentReference& user,
                        QObject* context,
                        DocumentStore::StatusCallback callback) {
    const std::vector<TrackVersion> versions = trackVersionsOf(track, stored);
    const auto live = [&](const TrackVersion& v) { return !v.isDeleted; };
    const auto target = std::find_if(versions.begin(), versions.end(), [&](const TrackVersion& v) {
        return v.number == number && live(v);
    });
    // With nothing stored, version 1 exists only as a value made from the track, and there is no
    // document to mark. This check comes first, so an unknown number gives NotFound even when only
    // one version is left.
    if (stored.empty() || target == versions.end()) {
        failLater(context, std::move(callback), noSuchVersion(number));
        return;
    }
    // Only live versions count: with 3 and 1 live and 2 deleted, either live one may go, but the
    // one then left may not.
    if (std::count_if(versions.begin(), versions.end(), live) < 2) {
        failLater(context,
                  std::move(callback),
                  Error{ErrorCode::FailedPrecondition,
                        QStringLiteral("The only version of a track cannot be deleted.")});
        return;
    }
    WriteBatch batch;
    batch.update(TrackVersionsRecord::doc(track.reference(), number),
                 {{QStringLiteral("is_deleted"), Value(true)},
                  {QStringLiteral("deleted_by"), Value(user)},
                  {QStringLiteral("deleted_at"), serverTime()}});
    // Deleting a version that is not being played leaves the track document untouched.
    if (number == track.versionNumberOrFirst()) {
        // Newest first: the first live one that is not the deleted one.
        const auto next =
            std::find_if(versions.begin(), versions.end(), [&](const TrackVersion& v) {
                return live(v) && v.number != number;
            });
        // The count above found at least two live versions, so with distinct numbers next is never
        // end(). With 3 and 1 live and 2 deleted, deleting 3 makes the track play 1.
        batch.update(track.reference(), playVersionData(*next, user));
    }
    store.commit(std::move(batch), context, std::move(callback));
}

} // namespace tc
