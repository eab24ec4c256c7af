#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tc {

// Failed sign-ins of one e-mail address: when they happened and whether the
// address is locked. Times are milliseconds since the Unix epoch.
struct SignInThrottleState {
    std::vector<qint64> failureTimes; // within the window, oldest first
    int lockouts = 0;                 // locks in a row, for the growing wait
    qint64 lockedUntil = 0;           // no sign-in before this time

    friend bool operator==(const SignInThrottleState&, const SignInThrottleState&) = default;
};

// The rule that slows down password guessing for one address: 5 failed
// attempts within 15 minutes lock the address for 30 seconds. While 5 failures
// remain within the window, each further failure locks it again with double
// the previous wait (30 s, 1 min, 2 min, ... up to 15 min). A lock that ended
// more than 15 minutes ago no longer counts, and a successful sign-in clears
// everything. During a lock no password is checked, not even the right one.
// Unknown addresses are throttled alike, so that a lock reveals nothing.
namespace SignInThrottle {

inline constexpr int maxFailures = 5;
inline constexpr qint64 windowMs = 15 * 60 * 1000;
inline constexpr qint64 firstLockMs = 30 * 1000;
inline constexpr qint64 maxLockMs = 15 * 60 * 1000;

// How long the lockouts-th lock in a row lasts (lockouts >= 1).
qint64 lockDuration(int lockouts);

// The time left until a locked address may try again, or none.
std::optional<qint64> remainingLock(const SignInThrottleState& state, qint64 now);

// Records a failed attempt at now and locks the address when it is due.
void recordFailure(SignInThrottleState& state, qint64 now);

// Whether the state no longer affects anything at now and may be forgotten.
bool isExpired(const SignInThrottleState& state, qint64 now);

// "Too many failed sign-in attempts for this address. Try again in 30 seconds."
QString lockedMessage(qint64 remainingMs);

} // namespace SignInThrottle

} // namespace tc
