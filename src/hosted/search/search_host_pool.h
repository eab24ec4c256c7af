#pragma once

#include "hosted/net/backoff.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace tc::hosted {

// The search hosts and which of them are down. The first host (the read
// host) is tried first; the fallbacks follow in an order shuffled once, so
// that clients spread over them. A host that failed (timeout, network error,
// a status that is neither 2xx nor 4xx) is skipped for downMs after its
// failure; when every host is down, all of them are tried again rather than
// failing without trying.
class SearchHostPool {
public:
    static constexpr qint64 defaultDownMs = 2 * 60 * 1000;

    SearchHostPool(QList<QUrl> readFirst,
                   const SteadyClock& clock,
                   quint32 shuffleSeed,
                   qint64 downMs = defaultDownMs);

    // The hosts to try for a new query, in order.
    QList<QUrl> hostsToTry() const;
    void markDown(const QUrl& host);
    void markUp(const QUrl& host);
    // Every host in the order they are tried when none is down.
    const QList<QUrl>& hosts() const { return m_hosts; }

private:
    QList<QUrl> m_hosts;
    const SteadyClock& m_clock;
    qint64 m_downMs;
    QHash<QUrl, qint64> m_downUntil; // ms on m_clock
};

} // namespace tc::hosted
