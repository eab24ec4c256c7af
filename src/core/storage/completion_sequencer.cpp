/*
 * A single loop starts queued steps, and a step's done action re-enters it when the step finishes
 * later.
 */
#include "core/storage/completion_sequencer.h"

namespace tc::storage_detail {

void CompletionSequencer::enqueue(Step step) {
    m_queue.push_back(std::move(step));
    drain();
}

void CompletionSequencer::drain() {
    // A done called inside its own step lands here and returns; the outer loop then starts the
    // next step, keeping the stack flat.
    if (m_draining) {
        return;
    }
    const auto self = shared_from_this();
    m_draining = true;
    while (!m_running && !m_queue.empty()) {
        m_running = true;
        Step step = std::move(m_queue.front());
        m_queue.pop_front();
        auto called = std::make_shared<bool>(false);
        step([self, called] {
            if (*called) {
                return;
            }
            *called = true;
            self->m_running = false;
            self->drain();
        });
    }
    m_draining = false;
}

} // namespace tc::storage_detail
