/*
 * Passes sample chunks from the calling thread to one measuring thread through a bounded queue.
 * Both sides wait on the same condition variable, so each change is announced with notify_all(),
 * and m_closing ends both waits.
 */
#include "loudness_worker.h"

#include <utility>

namespace tc::ui {

// The thread starts at once and uses the other members, so m_thread has to stay the last one
// declared.
LoudnessWorker::LoudnessWorker() : m_thread([this] { run(); }) {}

LoudnessWorker::~LoudnessWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        // Unlike finish(), destruction drops the chunks still waiting; only the one being measured
        // is completed before the join.
        m_queue.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LoudnessWorker::addFloat(const float* interleaved,
                              qint64 frames,
                              int channels,
                              int sampleRate) {
    if (frames <= 0 || interleaved == nullptr || channels <= 0)
        return;
    Chunk chunk{std::vector<float>(interleaved, interleaved + frames * channels),
                frames,
                channels,
                sampleRate};
    push(std::move(chunk));
}

void LoudnessWorker::addInt16(const qint16* interleaved,
                              qint64 frames,
                              int channels,
                              int sampleRate) {
    if (frames <= 0 || interleaved == nullptr || channels <= 0)
        return;
    Chunk chunk{
        std::vector<float>(static_cast<size_t>(frames * channels)), frames, channels, sampleRate};
    // Scales to [-1, 1): -32768 becomes -1 and 16384 becomes 0.5.
    for (size_t i = 0; i < chunk.samples.size(); ++i)
        chunk.samples[i] = static_cast<float>(interleaved[i]) / 32768.0f;
    push(std::move(chunk));
}

void LoudnessWorker::push(Chunk chunk) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMostQueued || m_closing; });
    if (m_closing)
        return;
    m_queue.push_back(std::move(chunk));
    lock.unlock();
    m_changed.notify_all();
}

std::optional<Loudness> LoudnessWorker::finish() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true; // the thread empties the queue first
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join may this thread touch the meter, which run() uses without the lock.
    return m_meter.finish();
}

void LoudnessWorker::run() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                return; // closing, and all is measured
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Wakes a push() blocked on a full queue. Measuring happens outside the lock, so chunks
        // can be added meanwhile.
        m_changed.notify_all();
        m_meter.addFloat(chunk.samples.data(), chunk.frames, chunk.channels, chunk.rate);
    }
}

} // namespace tc::ui
