#pragma once

#include "core/schema/structs/uploaded_file_struct.h"
#include "core/storage/upload_origin.h"
#include "core/store/document_store.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QObject>

#include <memory>

namespace tc {

// The `order` of the track made for a file picked at `selectedAt`, at
// `position` (from 0) of its selection: minus the selection's time in seconds
// since the epoch, plus the position in microseconds. The list is ordered by
// `order` ascending, so new tracks come before the tracks already listed
// (reordered ones from 0 on, moved ones at their move time, earlier uploads
// at -10 or their own selection's time), a later selection before an earlier
// one, and the files of one selection in the order they were picked, whenever
// their uploads finish.
double uploadedTrackOrder(Timestamp selectedAt, int position);

// The data of the track document made for a finished upload:
//   playlist_ref    the playlist origin.playlistDocId (playlists/<id>)
//   order           uploadedTrackOrder of origin.selectedAt and
//                   origin.position; -10.0 (so it still comes first) when
//                   the origin has no selection time
//   is_deleted      false
//   timeline_duration_in_seconds 1, timeline_duration_in_seconds_as_double
//                   1.0: placeholders that the first reported duration
//                   replaces
//   owner_ref, created_by, updated_by   origin.owner.userRef
//   track_name      the file's name up to its first "." (Intro.Take2.wav
//                   gives Intro); "" when the record has no path
//   track_file_url  the record's download URL, or ""
//   source_file_path the record's local path, or ""
//   content_hash    origin.contentHash, when it is known
//   created_at, updated_at  the store's server time
//   read_allowed, write_allowed  [origin.owner.uid()]
// Fails, and nothing may be written, with failed-precondition when the origin
// has no playlist, and with invalid-argument when its playlist id is not a
// document id.
Result<ValueMap> uploadedTrackData(const UploadedFileStruct& file, const UploadOrigin& origin);

// Creates the track document for a finished upload (uploadedTrackData) with a
// fresh id in "tracks"; delivers its reference on the context's thread, or the
// failure (nothing is created when the origin has no playlist). No audit
// entry is written.
void createTrackForUploadedFile(DocumentStore& store,
                                const UploadedFileStruct& file,
                                const UploadOrigin& origin,
                                QObject* context,
                                DocumentStore::Callback<DocumentReference> callback);

// Adds a finished upload as the newest version of the track origin.versionOf
// (addTrackVersion: it becomes the version that plays), with the file's name
// and origin.contentHash. Delivers the version's number, or the failure
// (failed-precondition when the origin names no track).
void addVersionForUploadedFile(DocumentStore& store,
                               const UploadedFileStruct& file,
                               const UploadOrigin& origin,
                               QObject* context,
                               std::function<void(Result<qint64>)> callback);

// The main screen's completion handler for the upload views:
// createTrackForUploadedFile for each finished upload, with the origin the
// upload was started with (addVersionForUploadedFile for an upload of a new
// version of a track). Its writes do not depend on any view: a closed
// dialog still gets its tracks. It holds the store weakly: once the store is
// destroyed (the app shutting down), a finished upload gets no track and its
// `done` gets cancelled.
UploadCompletionHandler trackCreationHandler(std::weak_ptr<DocumentStore> store);

} // namespace tc
