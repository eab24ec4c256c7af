#pragma once

#include <deque>
#include <functional>
#include <memory>

namespace tc::storage_detail {

// Runs asynchronous steps one at a time, in the order they were added. A step
// gets a `done` action and must call it once when it has finished (a second
// call is ignored); the next step starts then. Steps may call done
// synchronously. Shared ownership: whoever may still add a step, and every
// running step (through its done action), keeps the sequencer alive.
class CompletionSequencer : public std::enable_shared_from_this<CompletionSequencer> {
public:
    using Step = std::function<void(std::function<void()> done)>;

    void enqueue(Step step);
    bool isIdle() const { return !m_running && m_queue.empty(); }

private:
    void drain();

    std::deque<Step> m_queue;
    bool m_running = false;
    bool m_draining = false;
};

} // namespace tc::storage_detail
