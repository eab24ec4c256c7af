/*
 * Fetches the playlist's record once and hands on only its name, or the read's error unchanged;
 * load() in the base class decides what either does to the form.
 */
#include "edit_playlist_model.h"

#include "core/records/playlists_record.h"

namespace tc::ui {

void EditPlaylistModel::readName(DocumentStore& store,
                                 const DocumentReference& reference,
                                 std::function<void(Result<QString>)> done) {
    PlaylistsRecord::getDocumentOnce(
        store, reference, this, [done = std::move(done)](const Result<PlaylistsRecord>& record) {
            if (record)
                done(record->playlistName());
            else
                done(record.error());
        });
}

} // namespace tc::ui
