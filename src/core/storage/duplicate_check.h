#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/storage/upload_origin.h"
#include "core/store/document_store.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

// A track of the user's that already holds the audio of a file about to be
// uploaded.
struct DuplicateMatch {
    // The track's document ("tracks/ID").
    QString trackPath;
    QString trackName;
    // The names of the track's playlist and set; "" where they cannot be
    // read.
    QString playlistName;
    QString setName;
    // The version of the track that holds the audio, when it is not the one
    // that plays (a new version of a track matching one of its older
    // versions); 0 for the one that plays.
    qint64 versionNumber = 0;

    // "Already in <set> › <playlist> as <track>", with " (v2)" for an older
    // version; a part that cannot be read is left out ("Already in
    // <playlist> as <track>", "Already in your library as <track>"). The
    // names are as their users typed them: views show the text as plain
    // text.
    QString text() const;

    friend bool operator==(const DuplicateMatch&, const DuplicateMatch&) = default;
};

// What the duplicate check found for one file: the hash of its audio
// content ("" when the file could not be read: its upload then fails on
// its own) and the track that already holds that audio, if any.
struct DuplicateCheckResult {
    QString contentHash;
    std::optional<DuplicateMatch> match;
};

// Checks a file before its upload (see UploadBatch). Called on the UI
// thread; answers once, later, on that thread (also when the upload batch
// that asked is gone).
using DuplicateCheck = std::function<void(const SelectedFileStruct& file,
                                          const UploadOrigin& origin,
                                          std::function<void(DuplicateCheckResult)> answer)>;

// Finds a track the user `uid` may read, not deleted, whose version that
// plays has the audio content `contentHash` (its "content_hash"), and the
// names of its playlist and set. Also a version of `versionOf` (not
// deleted) with that content when one is given. Delivers none when there is
// none, the failure of the query (a failed look-up of a name only leaves
// the name out).
void findTrackWithContent(DocumentStore& store,
                          const QString& uid,
                          const QString& contentHash,
                          const std::optional<DocumentReference>& versionOf,
                          QObject* context,
                          std::function<void(Result<std::optional<DuplicateMatch>>)> callback);

// The app's duplicate check on `store`: the file's audio content is hashed
// off the UI thread (hashAudioContentInBackground), then looked up among
// the signed-in user's tracks (findTrackWithContent for the origin's owner).
// A file that cannot be read, or a look-up that fails (the store offline, a
// store gone), finds no match: the check never holds an upload back.
DuplicateCheck duplicateCheckFor(std::weak_ptr<DocumentStore> store);

} // namespace tc
