#pragma once

#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"

#include <QString>

#include <functional>
#include <optional>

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

// Who started an upload, for which playlist, and where it stood among the
// files picked with it, captured when its selection was made: a playlist
// chosen, a user signed in, or a view closed while the upload runs changes
// none of it.
struct UploadOrigin {
    UploadOrigin() = default;
    UploadOrigin(UploadOwner uploadOwner, QString playlist)
        : owner(std::move(uploadOwner)),
          playlistDocId(std::move(playlist)) {}

    UploadOwner owner;
    // The document id of the playlist selected when the batch started; ""
    // when none was selected.
    QString playlistDocId;
    // When the selection was made, and the file's position in it (from 0, in
    // the picker's order). The upload batch fills both for each file; none
    // when the upload did not come from a selection.
    std::optional<Timestamp> selectedAt;
    int position = 0;
    // The track the file becomes a new version of ("Upload new version");
    // none for a file that becomes a track of its own.
    std::optional<DocumentReference> versionOf;
    // The hash of the file's audio content (audioContentHash), once the
    // upload batch's duplicate check has found it; the track or version made
    // for the file keeps it. Empty when it is not known.
    QString contentHash;

    friend bool operator==(const UploadOrigin&, const UploadOrigin&) = default;
};

// What is done with each finished upload (on the main screen: create its
// track document). Called on the UI thread with the completion record and the
// upload's origin; it must call `done` exactly once when it has finished,
// with its failure if any. Handlers of one batch run one at a time, in the
// order in which the files were picked (a file waits for those picked before
// it to finish or fail).
using UploadCompletionHandler = std::function<void(const UploadedFileStruct& record,
                                                   const UploadOrigin& origin,
                                                   std::function<void(Status)> done)>;

} // namespace tc
