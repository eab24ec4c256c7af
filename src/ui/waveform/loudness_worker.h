#pragma once

#include "core/waveform/loudness_meter.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tc::ui {

// A LoudnessMeter on a thread of its own, so that measuring the loudness
// runs beside the decode and the outline rather than after them: add()
// copies the samples and queues them; finish() waits until everything queued
// is measured. At most a few buffers wait (add() blocks past that), so a
// meter slower than the decoder holds the decode back instead of piling up
// the track in memory.
class LoudnessWorker {
public:
    LoudnessWorker();
    ~LoudnessWorker();
    LoudnessWorker(const LoudnessWorker&) = delete;
    LoudnessWorker& operator=(const LoudnessWorker&) = delete;

    // Interleaved float samples in [-1, 1].
    void addFloat(const float* interleaved, qint64 frames, int channels, int sampleRate);
    // Interleaved signed 16-bit samples.
    void addInt16(const qint16* interleaved, qint64 frames, int channels, int sampleRate);
    // The loudness of everything added (see LoudnessMeter::finish); waits for
    // the queue to empty. Nothing may be added after it.
    std::optional<Loudness> finish();

private:
    struct Chunk {
        std::vector<float> samples;
        qint64 frames = 0;
        int channels = 0;
        int rate = 0;
    };
    void push(Chunk chunk);
    void run();

    static constexpr size_t kMostQueued = 16;

    LoudnessMeter m_meter; // the thread's own until it is joined
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue;
    bool m_closing = false;
    std::thread m_thread;
};

} // namespace tc::ui
