#pragma once

#include "mp3_gapless.h"

#include <QString>

#include <optional>

namespace tc::markers {

// The audio formats a track can hold, by its file's extension.
enum class AudioKind { Unknown, Wav, Mp3, Aac };

// The kind of a track's audio from its local path or download URL: the
// extension of the last path segment (percent-decoded, so a storage URL's
// "...%2F1700000000_0.wav?alt=media" is a WAV), in any letter case.
AudioKind audioKindOf(const QString& pathOrUrl);

// How the times in marker files relate to the times the app plays a track
// at (the player's position, and so the stored marker times).
//
// The app's player (gstreamer's MP3 decoders, as Debian 12 ships them) plays
// an MP3 from its very first decoded sample: the encoder's delay and the
// decoder's own kMp3DecoderDelay samples come before the first sample of
// the recording. Editors and DAWs that honour the LAME header skip both, so
// that a time is where it was in the recording. Marker files carry those
// times: for an MP3 with a LAME header, a file's time is the app's time less
// the lead-in (delay + 529 samples at the file's rate); a marker inside the
// lead-in is written at 0. Every other file (WAV, AAC, an MP3 without the
// header) has no lead-in: its file times are the app's times.
struct MarkerTimeline {
    double leadInSeconds = 0;

    static MarkerTimeline forMp3(const std::optional<Mp3Gapless>& gapless);

    // The file's time for a time in the app; never below 0.
    double toFile(double appSeconds) const;
    double toApp(double fileSeconds) const { return fileSeconds + leadInSeconds; }

    friend bool operator==(const MarkerTimeline&, const MarkerTimeline&) = default;
};

} // namespace tc::markers
