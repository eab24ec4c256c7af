#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tc::storage_detail {

// Runs asynchronous steps one at a time, in the order their places were
// reserved, whatever the order in which they become ready.
//
// reserve() takes the next place and answers its Place. Its step is given
// later with Place::run (or the place is given up with Place::skip, also when
// the Place is destroyed unused); a step runs once every place reserved
// before it has run or been given up, and the step before it has finished.
// A step gets a `done` action and must call it once when it has finished (a
// second call is ignored); the next place's step starts then. Steps may call
// done synchronously.
//
// Shared ownership: every Place, and every running step (through its done
// action), keeps the sequencer alive.
class CompletionSequencer : public std::enable_shared_from_this<CompletionSequencer> {
public:
    using Step = std::function<void(std::function<void()> done)>;

    class Place {
    public:
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place();

        // Gives this place its step; only the first run() or skip() counts.
        void run(Step step);
        // Gives this place up: the places after it need not wait for it.
        void skip();

    private:
        friend class CompletionSequencer;
        Place(std::shared_ptr<CompletionSequencer> sequencer, unsigned long long number);
        void settle(Step step);

        std::shared_ptr<CompletionSequencer> m_sequencer;
        unsigned long long m_number;
        bool m_settled = false;
    };

    std::shared_ptr<Place> reserve();
    // No place is waiting and no step runs.
    bool isIdle() const { return !m_running && m_settled.empty() && m_next == m_head; }

private:
    void settle(unsigned long long number, Step step);
    void drain();

    // Settled places not yet run, by number; an empty step is a place given
    // up.
    std::map<unsigned long long, Step> m_settled;
    unsigned long long m_next = 0; // the number the next reserve() gives
    unsigned long long m_head = 0; // the first number not yet run
    bool m_running = false;
    bool m_draining = false;
};

} // namespace tc::storage_detail
