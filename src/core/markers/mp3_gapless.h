#pragma once

#include <QByteArray>
#include <QIODevice>

#include <optional>

namespace tc::markers {

// What an MP3 file's LAME (Xing/Info) header says about its start and end:
// the encoder put `encoderDelay` samples of its own before the audio and
// `padding` samples after it, at `sampleRate`.
struct Mp3Gapless {
    int sampleRate = 0;
    int encoderDelay = 0;
    int padding = 0;

    friend bool operator==(const Mp3Gapless&, const Mp3Gapless&) = default;
};

// Every MP3 decoder outputs this many samples of its own before the first
// encoded one (the filter bank's delay). Decoders that honour the LAME header
// skip them with the encoder's delay.
inline constexpr int kMp3DecoderDelay = 529;

// The LAME header of the MP3 file whose first bytes are `head` (an ID3v2 tag
// is skipped, so `head` must reach past it): the first frame's Xing or Info
// header followed by a LAME, Lavc or Lavf encoder tag. None for a file
// without one (other encoders; the times then need no correction) and for
// bytes that are not MP3.
std::optional<Mp3Gapless> readMp3Gapless(const QByteArray& head);

// readMp3Gapless of an open file (seekable): reads the ID3v2 tag's size,
// then the first 64 KiB after it.
std::optional<Mp3Gapless> readMp3Gapless(QIODevice& file);

} // namespace tc::markers
