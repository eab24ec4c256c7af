/*
 * Turns a finished upload into a database write: a new track document, or a further version of an
 * existing track. trackCreationHandler returns the function that an upload batch calls, and that
 * function chooses the path by whether the origin names a track in versionOf. The track path
 * builds its fields in uploadedTrackData, which can fail before the store is touched, and commits
 * them as a batch of one document; the version path hands the record to addTrackVersion. Owner,
 * playlist and position come from the UploadOrigin, not from what is selected when the upload
 * ends. Both paths report through a callback that the handler turns into the Status for `done`.
 */
#include "core/storage/uploaded_track.h"

#include "core/records/track_versions.h"
#include "core/records/tracks_record.h"
#include "core/util/tracks/playlist_ref.h"
#include "core/util/upload/file_names.h"

#include <QStringList>

namespace tc {

// The position is taken off the time before the sign is flipped, so a later position gives a
// slightly larger value: a selection at 2,000,000 microseconds gives -2.0 for position 0 and
// -1.999999 for position 1, which sorts after it.
double uploadedTrackOrder(Timestamp selectedAt, int position) {
    // Exact as whole microseconds; the division keeps positions apart (a
    // microsecond is about four steps of a double near 2e9).
    return -static_cast<double>(selectedAt.microseconds() - position) / 1e6;
}

Result<ValueMap> uploadedTrackData(const UploadedFileStruct& file, const UploadOrigin& origin) {
    const QString trackName = getFileNameFromFilePathWithoutExtension(file.filePath());
    if (origin.playlistDocId.isEmpty()) {
        return Error{ErrorCode::FailedPrecondition,
                     QStringLiteral("No playlist was selected when \"%1\" was uploaded, so no "
                                    "track was added for it.")
                         .arg(trackName)};
    }
    // An optional, so that it can be declared outside the try block. A malformed id arrives as an
    // InvalidPathError and leaves as an ordinary error Result, so callers have one way of failing
    // to handle; past the catch the reference is set.
    std::optional<DocumentReference> playlist;
    try {
        playlist = getPlaylistRefFromPlaylistDocID(origin.playlistDocId);
    } catch (const InvalidPathError& error) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The playlist id \"%1\" is not valid: %2")
                         .arg(origin.playlistDocId, QString::fromUtf8(error.what()))};
    }
    const DocumentReference& user = origin.owner.userRef;
    TracksRecordData fields;
    fields.playlistRef = playlist;
    fields.order =
        origin.selectedAt ? uploadedTrackOrder(*origin.selectedAt, origin.position) : -10.0;
    fields.isDeleted = false;
    fields.timelineDurationInSeconds = 1;
    fields.timelineDurationInSecondsAsDouble = 1.0;
    fields.ownerRef = user;
    fields.createdBy = user;
    fields.updatedBy = user;
    fields.trackName = trackName;
    fields.trackFileUrl = file.storageDownloadUrl();
    fields.sourceFilePath = file.filePath();
    // An unknown hash leaves the field unset instead of storing an empty text.
    if (!origin.contentHash.isEmpty()) {
        fields.contentHash = origin.contentHash;
    }
    ValueMap data = createTracksRecordData(fields);
    // Placeholders that the store fills with its own time. For a new track the access rules accept
    // these two fields only when they equal the request's time, so a time read from the local
    // clock would be refused.
    data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
    data.insert(QStringLiteral("updated_at"), Value::serverTimestamp());
    // The uploader starts as the sole reader and writer. The access rules want a new track's maker
    // in both lists, and want no name there that the playlist's own lists lack.
    const QStringList allowed{origin.owner.uid()};
    data.insert(QStringLiteral("read_allowed"), Value::fromStringList(allowed));
    data.insert(QStringLiteral("write_allowed"), Value::fromStringList(allowed));
    return data;
}

void createTrackForUploadedFile(DocumentStore& store,
                                const UploadedFileStruct& file,
                                const UploadOrigin& origin,
                                QObject* context,
                                DocumentStore::Callback<DocumentReference> callback) {
    Result<ValueMap> data = uploadedTrackData(file, origin);
    // The failure is queued on the context's event loop, so the callback is not run from inside
    // this call; if the context is destroyed first, the queued call is dropped.
    if (!data) {
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), error = data.error()] { callback(error); },
            Qt::QueuedConnection);
        return;
    }
    // The id is chosen before the commit because the commit reports only a Status; the lambda
    // keeps the reference in order to deliver it on success.
    const DocumentReference reference = DocumentStore::newDocument(TracksRecord::collection());
    WriteBatch batch;
    batch.set(reference, std::move(data).value());
    store.commit(
        std::move(batch), context, [reference, callback = std::move(callback)](Status status) {
            if (!status) {
                callback(status.error());
                return;
            }
            callback(reference);
        });
}

void addVersionForUploadedFile(DocumentStore& store,
                               const UploadedFileStruct& file,
                               const UploadOrigin& origin,
                               QObject* context,
                               std::function<void(Result<qint64>)> callback) {
    // Must come first, since versionOf is dereferenced below. The refusal is queued, as in
    // createTrackForUploadedFile.
    if (!origin.versionOf) {
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback)] {
                callback(Error{ErrorCode::FailedPrecondition,
                               QStringLiteral("The upload names no track to add a version to.")});
            },
            Qt::QueuedConnection);
        return;
    }
    NewTrackVersion version;
    version.fileUrl = file.storageDownloadUrl();
    version.sourceFilePath = file.filePath();
    version.fileName = getFileNameFromFilePath(file.filePath());
    version.contentHash = origin.contentHash;
    addTrackVersion(
        store,
        *origin.versionOf,
        version,
        origin.owner.userRef,
        context,
        [callback = std::move(callback), name = version.fileName](Result<qint64> added) {
            // The error's code is passed on as it is, for callers that branch on it; only the
            // message is rewritten, to name the file.
            if (!added) {
                callback(Error{added.error().code,
                               QStringLiteral("\"%1\" was not added as a new version: %2")
                                   .arg(name, added.error().message)});
                return;
            }
            callback(added);
        });
}

UploadCompletionHandler trackCreationHandler(std::weak_ptr<DocumentStore> store) {
    return [store = std::move(store)](const UploadedFileStruct& record,
                                      const UploadOrigin& origin,
                                      std::function<void(Status)> done) {
        // The lock keeps the store in existence while this call uses it. `done` has to be called
        // even when the store is gone, because the batch's next handler waits for it; here that
        // happens before the handler returns.
        const std::shared_ptr<DocumentStore> alive = store.lock();
        if (!alive) {
            done(Error{ErrorCode::Cancelled,
                       QStringLiteral("No track was added for \"%1\": the document store was "
                                      "closed.")
                           .arg(record.filePath())});
            return;
        }
        // A context of the write's own, so that it completes whatever view
        // started the upload.
        auto* context = new QObject;
        if (origin.versionOf) {
            // The lambda's copy of `alive` holds the store until the callback has run and been
            // destroyed.
            addVersionForUploadedFile(
                *alive, record, origin, context, [context, alive, done](Result<qint64> added) {
                    context->deleteLater();
                    done(added ? Status(Done{}) : Status(added.error()));
                });
            return;
        }
        createTrackForUploadedFile(
            *alive,
            record,
            origin,
            context,
            [context, done = std::move(done)](Result<DocumentReference> created) {
                // The context has no parent, so the callback has to dispose of it; deleteLater
                // lets the running callback finish first.
                context->deleteLater();
                done(created ? Status(Done{}) : Status(created.error()));
            });
    };
}

} // namespace tc
