/*
 * Decides when failed sign-ins lock an address and for how long. Nothing is kept here: the caller
 * passes the state and the current time, recordFailure() updates that state, and remainingLock()
 * and isExpired() only read it.
 */
#include "core/auth/sign_in_throttle.h"

#include <algorithm>

namespace tc::SignInThrottle {

namespace {

void dropOldFailures(SignInThrottleState& state, qint64 now) {
    // Relies on the times being oldest first. A failure exactly windowMs old is dropped too.
    const auto firstRecent = std::find_if(state.failureTimes.begin(),
                                          state.failureTimes.end(),
                                          [now](qint64 at) { return now - at < windowMs; });
    state.failureTimes.erase(state.failureTimes.begin(), firstRecent);
}

qint64 ceilDiv(qint64 a, qint64 b) {
    return (a + b - 1) / b;
}

} // namespace

qint64 lockDuration(int lockouts) {
    qint64 duration = firstLockMs;
    // Lock 1 lasts 30 s and lock 3 lasts 120 s; lock 6 would reach 960 s and is cut to 900 s.
    // Stopping at the limit also keeps the doubling from overflowing.
    for (int i = 1; i < lockouts && duration < maxLockMs; ++i)
        duration *= 2;
    return std::min(duration, maxLockMs);
}

std::optional<qint64> remainingLock(const SignInThrottleState& state, qint64 now) {
    if (now < state.lockedUntil)
        return state.lockedUntil - now;
    return std::nullopt;
}

void recordFailure(SignInThrottleState& state, qint64 now) {
    dropOldFailures(state, now);
    // Must come before the increment below, so that a new series starts at 30 s again.
    if (now - state.lockedUntil >= windowMs)
        state.lockouts = 0;
    state.failureTimes.push_back(now);
    if (std::ssize(state.failureTimes) >= maxFailures) {
        ++state.lockouts;
        state.lockedUntil = now + lockDuration(state.lockouts);
    }
}

bool isExpired(const SignInThrottleState& state, qint64 now) {
    const bool failuresOld =
        state.failureTimes.empty() || now - state.failureTimes.back() >= windowMs;
    return failuresOld && now - state.lockedUntil >= windowMs;
}

QString lockedMessage(qint64 remainingMs) {
    // Rounds up, so the wait shown is not too short: 30,001 ms reads as 31 seconds, 61 seconds as
    // 2 minutes.
    const qint64 seconds = ceilDiv(std::max<qint64>(remainingMs, 1), 1000);
    QString wait;
    if (seconds < 60) {
        wait =
            seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    } else {
        const qint64 minutes = ceilDiv(seconds, 60);
        wait =
            minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    return QStringLiteral("Too many failed sign-in attempts for this address. Try again in %1.")
        .arg(wait);
}

} // namespace tc::SignInThrottle
