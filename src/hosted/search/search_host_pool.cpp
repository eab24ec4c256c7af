/*
 * Keeps a fixed list of hosts and, in m_downUntil, the clock time until which a failed one is
 * passed over; markDown and markUp write those times and hostsToTry filters the list by them.
 */
#include "hosted/search/search_host_pool.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tc::hosted {

SearchHostPool::SearchHostPool(QList<QUrl> readFirst,
                               const SteadyClock& clock,
                               quint32 shuffleSeed,
                               qint64 downMs)
    : m_hosts(std::move(readFirst)),
      m_clock(clock),
      m_downMs(downMs) {
    // With two hosts there is a single fallback, so nothing to shuffle.
    if (m_hosts.size() > 2) {
        QRandomGenerator random(shuffleSeed);
        std::shuffle(m_hosts.begin() + 1, m_hosts.end(), random);
    }
}

QList<QUrl> SearchHostPool::hostsToTry() const {
    const qint64 now = m_clock.nowMs();
    QList<QUrl> up;
    for (const QUrl& host : m_hosts) {
        // A host without an entry reads as 0. Marked down at 1,000 with downMs 120,000, it is back
        // from 121,000 on.
        if (m_downUntil.value(host, 0) <= now)
            up.append(host);
    }
    return up.isEmpty() ? m_hosts : up;
}

void SearchHostPool::markDown(const QUrl& host) {
    m_downUntil.insert(host, m_clock.nowMs() + m_downMs);
}

void SearchHostPool::markUp(const QUrl& host) {
    m_downUntil.remove(host);
}

} // namespace tc::hosted
