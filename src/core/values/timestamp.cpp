/*
 * Converts between microseconds since the epoch and Qt's millisecond date-times. toIsoString takes
 * the six fractional digits from the raw count, since QDateTime cannot hold them.
 */
#include "core/values/timestamp.h"

#include <chrono>

namespace tc {

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    return fromMicroseconds(dateTime.toMSecsSinceEpoch() * 1000);
}

Timestamp Timestamp::now() {
    return fromMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

QDateTime Timestamp::toLocalDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(milliseconds()).toLocalTime();
}

QString Timestamp::toIsoString() const {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(milliseconds(), Qt::UTC);
    // The remainder keeps the sign, so it is lifted to match the floored second: -1 becomes
    // 999999, giving 1969-12-31T23:59:59.999999Z.
    std::int64_t fraction = m_micros % 1'000'000;
    if (fraction < 0) {
        fraction += 1'000'000;
    }
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1Z").arg(fraction, 6, 10, QLatin1Char('0'));
}

} // namespace tc
