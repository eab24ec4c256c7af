#pragma once

#include <QString>

namespace tc::test {

// Test audio made at run time with sox and ffmpeg: a sine tone of
// `hertz` for `seconds` at 44.1 kHz stereo, written to `path`; the format
// follows the extension (.wav by sox; .mp3, .aac (ADTS) and .m4a through
// ffmpeg). Returns an empty string on success, else what went wrong.
QString makeTone(const QString& path, int hertz, double seconds);

// A valid WAV file with no samples at all.
QString makeEmptyWav(const QString& path);

// Whether a program is on the PATH.
bool haveProgram(const QString& name);

} // namespace tc::test
