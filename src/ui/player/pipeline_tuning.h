#pragma once

typedef struct _GstElement GstElement;

namespace tc::ui {

// Adjusts two elements of the pipelines Qt Multimedia builds for its players,
// as they are added, for the whole process:
//
// - Its stream selectors synchronise to the clock, which makes the pipeline
//   count as live: the audio sink then holds back the first sample by the
//   whole output latency (about 130 ms on PulseAudio) before anything is
//   heard. They synchronise by segment instead, which for a file or a
//   download with one audio stream is the same, minus the wait.
// - The player runs by the system clock, and the audio sink's default skew
//   correction misjudges the first samples after a flushing seek while
//   playing (a stale calibration taken for hours of drift): about one seek in
//   three was heard as silence or chopped audio to the end of the track. The
//   sink plays by its own device clock instead ("slave-method" none), which
//   is all an audio-only player needs.
//
// The hook also notes, per thread, the pipeline and the audio output bin of
// the player made last (takeMadePlayerElements), for PracticePipeline.
//
// Installs one hook for the life of the process; later calls do nothing.
// Returns false when gstreamer cannot be initialised (the media backend then
// fails on its own).
bool tunePlayerPipelines();

// Runs tunePlayerPipelines() on a worker thread of the global pool, so that
// gstreamer's start (reading or, on a first run, building its plugin
// registry: a few hundred milliseconds) is done before the first press of
// play rather than inside it. Called once the window is up.
void preparePlayerPipelinesInBackground();

// The pipeline of the QMediaPlayer and the bin of the QAudioOutput made last
// on this thread (Qt names them "playerPipeline" and "audioOutput"), each
// with a reference the caller now owns; nullptr for one not made since the
// last call or forgetMadePlayerElements(). Call forgetMadePlayerElements()
// right before making the two and this right after, on the same thread.
struct MadePlayerElements {
    GstElement* pipeline = nullptr;
    GstElement* audioOutput = nullptr;
};
MadePlayerElements takeMadePlayerElements();
void forgetMadePlayerElements();

} // namespace tc::ui
