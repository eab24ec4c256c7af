#include "backoff.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tc::hosted {

int Backoff::nextDelayMs() {
    qint64 cap = m_initialMs;
    for (int i = 0; i < m_attempt && cap < m_maxMs; ++i)
        cap *= 2;
    cap = std::min<qint64>(cap, m_maxMs);
    ++m_attempt;
    const auto low = static_cast<int>(cap / 2);
    return low + static_cast<int>(m_random.bounded(static_cast<quint32>(cap - low + 1)));
}

qint64 SteadyClock::nowMs() const {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace tc::hosted
