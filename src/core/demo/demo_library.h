#pragma once

#include "core/storage/object_storage.h"
#include "core/store/document_store.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

// What loading the demo library gave.
struct DemoLibraryLoaded {
    // False when the user already had the demo library: nothing was written.
    bool created = false;
    // The playlist to show: the first playlist of the first demo set; none
    // when an existing demo set has no playlist left.
    std::optional<DocumentReference> firstPlaylist;
};

// Loads the demo library (demoLibraryContent) for `user`, unless the user
// already has it: a set named demoLibraryMarkerSetName() that is not deleted.
//
// The writes are the app's own: each track's generated WAV goes to the object
// storage as an upload of picked bytes does (uploadSelectedFileWithProgress,
// under users/<uid>/uploads/), and then one batch commits every set, playlist,
// track and marker with the fields the app's dialogs, the upload's track
// creation (uploadedTrackData) and the marker button write: owner_ref,
// created_by and updated_by the user, read_allowed and write_allowed [uid],
// the store's time for created_at and updated_at. Tracks get their real
// length and the order 0, 10, 20, ... of their playlist. No audit entry is
// written (as for an uploaded file's track).
//
// `done` is called once, on the context's thread, never after the context is
// destroyed: the result, or the first failure with a message naming the step
// (the lookup, the upload of one file, the commit). A failed commit writes no
// document; files uploaded before it stay in the storage. A second load for
// the same user while one runs fails with aborted. `progress` (optional) gets
// the fraction done, 0..1, as the uploads advance.
void loadDemoLibrary(DocumentStore& store,
                     std::weak_ptr<ObjectStorage> storage,
                     const DocumentReference& user,
                     QObject* context,
                     std::function<void(Result<DemoLibraryLoaded>)> done,
                     std::function<void(double)> progress = {});

} // namespace tc
