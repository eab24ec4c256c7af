#pragma once

#include "core/storage/file_picker.h"
#include "core/storage/object_storage.h"
#include "core/storage/upload_batch.h"
#include "core/storage/upload_origin.h"

#include <memory>

namespace tc::ui {

// What the upload views need from the running app, registered in the
// ServiceLocator by the app's backends while they are open:
// - storage: the object storage the files go to (held weakly: the backends
//   own it, and uploads that outlive it end as cancelled);
// - completionHandler: what is done with every finished upload (the app
//   creates its track document in the playlist the upload was started for);
// - picker: the file picker the select buttons open (the system dialog in the
//   app; tests put a scripted one here before a view is made);
// - playabilityCheck: how a finished upload is checked; when empty, the
//   views probe it as the player will (UploadPlayability);
// - duplicateCheck: how a picked file is looked up among the user's tracks
//   before its upload (the app: duplicateCheckFor its store); when empty,
//   nothing is checked.
// A view reads these when its model is initialised and keeps what it read.
struct UploadServices {
    std::weak_ptr<ObjectStorage> storage;
    UploadCompletionHandler completionHandler;
    std::shared_ptr<FilePicker> picker;
    PlayabilityCheck playabilityCheck;
    DuplicateCheck duplicateCheck;
};

} // namespace tc::ui
