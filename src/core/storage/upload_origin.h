#pragma once

#include "core/values/document_reference.h"
#include "core/values/error.h"

#include <QString>

#include <functional>

namespace tc {

class UploadedFileStruct;

// The user an upload belongs to: the signed-in user when the upload started.
// The user's document is users/<uid>.
struct UploadOwner {
    DocumentReference userRef;

    // The user's id: the last segment of userRef.
    QString uid() const { return userRef.id(); }

    friend bool operator==(const UploadOwner&, const UploadOwner&) = default;
};

// Who started an upload and for which playlist, captured when its batch
// started: a playlist chosen, a user signed in, or a view closed while the
// upload runs changes neither.
struct UploadOrigin {
    UploadOwner owner;
    // The document id of the playlist selected when the batch started; ""
    // when none was selected.
    QString playlistDocId;

    friend bool operator==(const UploadOrigin&, const UploadOrigin&) = default;
};

// What is done with each finished upload (on the main screen: create its
// track document). Called on the UI thread with the completion record and the
// upload's origin; it must call `done` exactly once when it has finished,
// with its failure if any. Handlers of one batch run one at a time, in the
// order in which the uploads finished.
using UploadCompletionHandler = std::function<void(const UploadedFileStruct& record,
                                                   const UploadOrigin& origin,
                                                   std::function<void(Status)> done)>;

} // namespace tc
