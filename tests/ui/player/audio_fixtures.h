#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tc::test {

// Test audio made at run time with sox and ffmpeg: a sine tone of
// `hertz` for `seconds` at 44.1 kHz stereo, written to `path`; the format
// follows the extension (.wav by sox; .mp3, .aac (ADTS) and .m4a through
// ffmpeg). Returns an empty string on success, else what went wrong.
QString makeTone(const QString& path, int hertz, double seconds);

// A WAV of tones one after the other: (hertz, seconds) in order, at the
// level and format of makeTone. Empty on success, else what went wrong.
QString makeToneSteps(const QString& path, const std::vector<std::pair<int, double>>& steps);

// A 16-bit stereo 44.1 kHz WAV that sox makes from nothing: `seconds` of
// `synth` (such as {"sine", "1000"}, at full scale) through `effects` (such
// as {"gain", "-20"}). Empty on success, else what went wrong.
QString makeSynth(const QString& path,
                  double seconds,
                  const QStringList& synth,
                  const QStringList& effects = {});

// The WAVs `parts` one after the other in `path`. Empty on success.
QString joinAudio(const QStringList& parts, const QString& path);

// A valid WAV file with no samples at all.
QString makeEmptyWav(const QString& path);

// Whether a program is on the PATH.
bool haveProgram(const QString& name);

} // namespace tc::test
