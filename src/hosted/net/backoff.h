#pragma once

#include <QRandomGenerator>

#include <algorithm>

namespace tc::hosted {

// Exponential backoff with jitter for retries and reconnections: the n-th
// delay is drawn uniformly from [cap/2, cap], cap = min(maxMs, initialMs * 2^n),
// so clients that failed together do not come back together.
class Backoff {
public:
    Backoff(int initialMs, int maxMs, quint32 seed = QRandomGenerator::global()->generate())
        : m_initialMs(initialMs),
          m_maxMs(maxMs),
          m_random(seed) {}

    // The delay before the next attempt; each call doubles the cap.
    int nextDelayMs();
    // After a success: the next failure starts from the initial delay again.
    void reset() { m_attempt = 0; }
    // When the service asks for a pause (it is overloaded): the next delays
    // are drawn at the cap.
    void toMax() { m_attempt = std::max(m_attempt, kAtCap); }
    int attempts() const { return m_attempt; }

private:
    // Doublings enough to reach any cap from any start.
    static constexpr int kAtCap = 31;

    int m_initialMs;
    int m_maxMs;
    int m_attempt = 0;
    QRandomGenerator m_random;
};

// The time source for decisions that tests must control (a host marked down
// for two minutes): milliseconds on a monotonic clock.
class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    virtual qint64 nowMs() const;
};

} // namespace tc::hosted
