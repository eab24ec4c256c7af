#pragma once

#include "core/demo/demo_audio.h"

#include <QString>

#include <functional>
#include <vector>

namespace tc {

// What the demo library holds, in the order it is written: sets, their
// playlists, their tracks (in playlist order) and the tracks' markers.
struct DemoMarker {
    double seconds = 0.0; // from the start of the track
    QString noteAsMarkdown;
};

struct DemoTrack {
    QString name;
    // The file name the track is uploaded under; it becomes the track's
    // source file path, as a picked file's name does.
    QString fileName;
    // Generates the track's audio when the library is loaded.
    std::function<PcmClip()> audio;
    std::vector<DemoMarker> markers;
};

struct DemoPlaylist {
    QString name;
    std::vector<DemoTrack> tracks;
};

struct DemoSet {
    QString name;
    std::vector<DemoPlaylist> playlists;
};

// The demo library: "Demo: Rehearsals" (playlists "Warm-ups" and "Takes") and
// "Demo: Sound check" ("Line check" and "Room"), two tracks in each playlist.
// The first playlist of the first set is the one shown after loading. The
// generated audio is about 7 MB of WAV in all.
const std::vector<DemoSet>& demoLibraryContent();

// The name of the first demo set: a user who has a set of this name (not
// deleted) already has the demo library.
QString demoLibraryMarkerSetName();

} // namespace tc
