/*
 * Builds the fixed table of sets, playlists, tracks and markers that make up the demo library and
 * hands it out by reference. build() runs on the first call to demoLibraryContent(), and the
 * marker set name is read from the same table. Names and markers are plain data, while a track's
 * audio is a function that generates the clip when called, so keeping the table holds no samples
 * in memory. Marker times are written by hand against the lengths those functions give, so the two
 * must be changed together.
 */
#include "core/demo/demo_library_content.h"

namespace tc {

namespace {

// Equal-tempered pitches, in Hz.
constexpr double kE2 = 82.41, kA3 = 220.00, kC4 = 261.63, kD4 = 293.66, kE4 = 329.63, kF3 = 174.61,
                 kG3 = 196.00, kA4 = 440.00, kB3 = 246.94;

// Am - F - C - G, each chord `beat` seconds long, mono.
PcmClip progression(double beat) {
    // The voicings keep the notes between F3 (174.61 Hz) and E4 (329.63 Hz), which is why the C
    // chord has its G below the root. Four chords give 4 * `beat` seconds: 8 s at a beat of 2, 6 s
    // at 1.5.
    return concatenated({chord({kA3, kC4, kE4}, beat, 0.6, 1),
                         chord({kF3, kA3, kC4}, beat, 0.6, 1),
                         chord({kC4, kE4, kG3}, beat, 0.6, 1),
                         chord({kG3, kB3, kD4}, beat, 0.6, 1)},
                        1);
}

// A short song: the progression twice with two seconds of silence between
// (the gap runs from 8 s to 10 s at a beat of 2 s).
PcmClip chordSong(double beat) {
    // The whole lasts 8 * `beat` + 2 seconds: 18 s for take 1, 14 s for take 2. The silence does
    // not scale, so at a beat of 1.5 the gap runs from 6 s to 8 s.
    return concatenated({progression(beat), silence(2.0, 1), progression(beat)}, 1);
}

std::vector<DemoSet> build() {
    return {
        DemoSet{
            QStringLiteral("Demo: Rehearsals"),
            {
                DemoPlaylist{
                    QStringLiteral("Warm-ups"),
                    {
                        DemoTrack{QStringLiteral("A4 sine, 440 Hz"),
                                  QStringLiteral("a4-sine-440hz.wav"),
                                  [] { return sineTone(kA4, 8.0, 0.5, 1); },
                                  {{2.0, QStringLiteral("**Tuning reference**: A = 440 Hz")},
                                   {6.0, QStringLiteral("- tune the low E\n- then the A string")}}},
                        DemoTrack{QStringLiteral("A minor chord"),
                                  QStringLiteral("a-minor-chord.wav"),
                                  [] {
                                      return chord({kA3, kC4, kE4}, 6.0, 0.6, 2);
                                  },
                                  {{1.5, QStringLiteral("Let it ring, *don't* choke it")}}},
                    },
                },
                DemoPlaylist{
                    QStringLiteral("Takes"),
                    {
                        DemoTrack{QStringLiteral("Chord song, take 1"),
                                  QStringLiteral("chord-song-take-1.wav"),
                                  [] { return chordSong(2.0); },
                                  {{8.0, QStringLiteral("Break: **two bars** of silence")},
                                   {10.0, QStringLiteral("Back in together")}}},
                        DemoTrack{QStringLiteral("Chord song, take 2"),
                                  QStringLiteral("chord-song-take-2.wav"),
                                  [] { return chordSong(1.5); },
                                  {{3.0, QStringLiteral("**Too fast** here")}}},
                    },
                },
            },
        },
        DemoSet{
            QStringLiteral("Demo: Sound check"),
            {
                DemoPlaylist{
                    QStringLiteral("Line check"),
                    {
                        DemoTrack{QStringLiteral("1 kHz test tone"),
                                  QStringLiteral("test-tone-1khz.wav"),
                                  [] { return sineTone(1000.0, 5.0, 0.25, 1); },
                                  {}},
                        DemoTrack{QStringLiteral("Left, then right"),
                                  QStringLiteral("left-then-right.wav"),
                                  [] {
                                      // One 3 s tone serves both sides, so the right channel
                                      // starts at 3.0 s, where the marker stands.
                                      const PcmClip tone = sineTone(kA4, 3.0, 0.5, 1);
                                      return concatenated(
                                          {onOneSide(tone, true), onOneSide(tone, false)}, 2);
                                  },
                                  {{3.0, QStringLiteral("Right channel from here")}}},
                    },
                },
                DemoPlaylist{
                    QStringLiteral("Room"),
                    {
                        DemoTrack{QStringLiteral("Pink noise"),
                                  QStringLiteral("pink-noise.wav"),
                                  [] { return pinkNoise(10.0, 0.5, 7, 1); },
                                  {{5.0, QStringLiteral("Listen for **hum** and rattles")}}},
                        DemoTrack{QStringLiteral("Low E, 82.41 Hz"),
                                  QStringLiteral("low-e-82hz.wav"),
                                  [] { return sineTone(kE2, 6.0, 0.5, 1); },
                                  {{0.5, QStringLiteral("- tune the low E")}}},
                    },
                },
            },
        },
    };
}

} // namespace

const std::vector<DemoSet>& demoLibraryContent() {
    // A local static is initialised once even if threads race to the first call, and the reference
    // stays valid until the program's static objects are destroyed.
    static const std::vector<DemoSet> content = build();
    return content;
}

// front() needs build() to return at least one set. Renaming the first set, or putting another
// before it, changes the name by which an existing demo library is recognised.
QString demoLibraryMarkerSetName() {
    return demoLibraryContent().front().name;
}

} // namespace tc
