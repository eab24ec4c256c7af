#pragma once

#include "core/markers/marker_timeline.h"
#include "core/records/tracks_record.h"
#include "core/store/document_store.h"
#include "marker_audio.h"

#include <QString>

// What MarkerTransfer's actions share (marker_transfer.cpp, and the
// playlist's export in marker_transfer_playlist.cpp).
namespace tc::ui::transfer {

// A name another account typed, made fit for a file name: one line, no
// path separators or characters file systems refuse; `fallback` when
// nothing is left.
QString fileNameFrom(const QString& name, const QString& fallback);
// The chosen path, with the format's extension when it has none.
QString withExtension(const QString& path, const QString& extension);
// "1 marker", "12 markers".
QString markersText(int count);
TrackAudio audioOf(const TracksRecord& track);
// The kind of the track's audio, by its URL, else its local path.
markers::AudioKind kindOf(const TracksRecord& track);
// The name of the track's audio file, as a CUE sheet's FILE line names it.
QString audioFileName(const TracksRecord& track);
// The signed-in user's store now (an action's later steps ask again: the
// app's services may have gone meanwhile); null when there is none.
DocumentStore* currentStore();

// Said after an action that had to leave an MP3's times as they are.
inline constexpr const char* kMp3Unread =
    " The MP3's header could not be read, so the times are as the app plays them.";
inline const QString kServicesGone =
    QStringLiteral("The app's services have gone: nothing was done.");

} // namespace tc::ui::transfer
