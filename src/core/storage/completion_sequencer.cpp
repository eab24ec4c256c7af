/*
 * Holds back steps that are ready too early and starts them by place number. Place::run,
 * Place::skip and the destructor all end in settle, which stores the step and calls drain to start
 * whatever is next in line. Nothing here locks, so all calls belong on one thread.
 */
#include "core/storage/completion_sequencer.h"

namespace tc::storage_detail {

CompletionSequencer::Place::Place(std::shared_ptr<CompletionSequencer> sequencer,
                                  unsigned long long number)
    : m_sequencer(std::move(sequencer)),
      m_number(number) {}

CompletionSequencer::Place::~Place() {
    skip();
}

void CompletionSequencer::Place::run(Step step) {
    // An empty step would read as a place given up; it runs as a step that
    // does nothing.
    settle(step ? std::move(step) : Step([](std::function<void()> done) { done(); }));
}

void CompletionSequencer::Place::skip() {
    settle(Step());
}

void CompletionSequencer::Place::settle(Step step) {
    if (m_settled) {
        return;
    }
    m_settled = true;
    m_sequencer->settle(m_number, std::move(step));
}

std::shared_ptr<CompletionSequencer::Place> CompletionSequencer::reserve() {
    // make_shared could not reach Place's private constructor.
    return std::shared_ptr<Place>(new Place(shared_from_this(), m_next++));
}

void CompletionSequencer::settle(unsigned long long number, Step step) {
    m_settled.emplace(number, std::move(step));
    drain();
}

void CompletionSequencer::drain() {
    // A step that calls done synchronously gets here while the loop below is still running.
    // Returning leaves the next step to that loop, so a long row of such steps doesn't deepen the
    // stack.
    if (m_draining) {
        return;
    }
    const auto self = shared_from_this();
    m_draining = true;
    while (!m_running) {
        const auto head = m_settled.find(m_head);
        if (head == m_settled.end()) {
            break;
        }
        Step step = std::move(head->second);
        m_settled.erase(head);
        ++m_head;
        if (!step) {
            continue; // given up
        }
        m_running = true;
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
