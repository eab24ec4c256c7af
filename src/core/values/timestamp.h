#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <compare>
#include <cstdint>

namespace tc {

// An instant with microsecond precision (the store's timestamp resolution).
// Stored as microseconds since the Unix epoch, UTC; shown in local time.
class Timestamp {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicroseconds(std::int64_t micros) { return Timestamp(micros); }
    static Timestamp fromDateTime(const QDateTime& dateTime);
    static Timestamp now();

    constexpr std::int64_t microseconds() const { return m_micros; }
    constexpr std::int64_t milliseconds() const {
        // Floor division, so that instants before the epoch round down too.
        return m_micros >= 0 ? m_micros / 1000 : -((-m_micros + 999) / 1000);
    }
    // The instant as a local date-time (millisecond precision, as QDateTime).
    QDateTime toLocalDateTime() const;
    // RFC 3339 in UTC with six fractional digits: 2024-07-25T10:00:00.000001Z.
    QString toIsoString() const;

    friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;

private:
    constexpr explicit Timestamp(std::int64_t micros) : m_micros(micros) {}
    std::int64_t m_micros = 0;
};

inline size_t qHash(const Timestamp& t, size_t seed = 0) {
    return ::qHash(t.microseconds(), seed);
}

} // namespace tc
