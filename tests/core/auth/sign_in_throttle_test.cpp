/*
 * Drives the sign-in throttle with invented millisecond times, so locks of up to 15 minutes are
 * tested without waiting. Each lock test owns one SignInThrottleState, which recordFailure()
 * updates and remainingLock() reads for a given moment. The wait lengths and the message shown to
 * the user are checked separately, straight from their inputs.
 */
#include "core/auth/sign_in_throttle.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;

// Fails maxFailures times, one second apart, starting at start; returns the
// time of the last failure.
qint64 failUntilLocked(SignInThrottleState& state, qint64 start) {
    qint64 t = start;
    for (int i = 0; i < SignInThrottle::maxFailures; ++i, t += second)
        SignInThrottle::recordFailure(state, t);
    // The loop steps t once more after the last failure: five failures from 0 fall at 0 to 4000 ms
    // and leave t at 5000, so one second is taken off.
    return t - second;
}

TEST(SignInThrottleTest, LocksAfterFiveFailuresWithinTheWindow) {
    SignInThrottleState state;
    qint64 t = 0;
    for (int i = 0; i < SignInThrottle::maxFailures - 1; ++i, t += second) {
        SignInThrottle::recordFailure(state, t);
        EXPECT_FALSE(SignInThrottle::remainingLock(state, t));
    }
    SignInThrottle::recordFailure(state, t);
    EXPECT_EQ(SignInThrottle::remainingLock(state, t), 30 * second);
    EXPECT_EQ(SignInThrottle::remainingLock(state, t + 10 * second), 20 * second);
    // The lock's end is exclusive: at exactly 30 s a sign-in is allowed again.
    EXPECT_FALSE(SignInThrottle::remainingLock(state, t + 30 * second));
}

TEST(SignInThrottleTest, FailuresFurtherApartThanTheWindowNeverLock) {
    SignInThrottleState state;
    // This makes 30 failures, at minutes 0 to 116. Five in a row span 16 minutes, so a count that
    // never dropped old failures would lock here.
    for (qint64 t = 0; t < 2 * 60 * minute; t += 4 * minute) {
        SignInThrottle::recordFailure(state, t);
        EXPECT_FALSE(SignInThrottle::remainingLock(state, t)) << "at minute " << t / minute;
    }
}

TEST(SignInThrottleTest, EachFailureAfterALockLocksAgainForTwiceAsLong) {
    SignInThrottleState state;
    qint64 t = failUntilLocked(state, 0);
    for (const qint64 wait : {30 * second, 1 * minute, 2 * minute, 4 * minute}) {
        ASSERT_EQ(SignInThrottle::remainingLock(state, t), wait) << "lock " << state.lockouts;
        // lockedUntil is the first moment without a lock. One failure there is enough to lock
        // again; a fresh run of five isn't needed.
        t = state.lockedUntil; // waits out the lock, then fails once more
        SignInThrottle::recordFailure(state, t);
    }
}

TEST(SignInThrottleTest, WaitsDoubleUpToFifteenMinutes) {
    const qint64 expected[] = {
        30 * second, 1 * minute, 2 * minute, 4 * minute, 8 * minute, 15 * minute, 15 * minute};
    // Lockouts count from 1, hence the index shift. The sixth wait would double 8 minutes to 16
    // and is capped at 15.
    for (int lockouts = 1; lockouts <= std::ssize(expected); ++lockouts)
        EXPECT_EQ(SignInThrottle::lockDuration(lockouts), expected[lockouts - 1]) << lockouts;
    // Doubling 30 s 999 times would overflow qint64, so the cap has to hold without relying on
    // that product.
    EXPECT_EQ(SignInThrottle::lockDuration(1000), 15 * minute);
}

TEST(SignInThrottleTest, QuietAddressStartsAgainFromTheShortestWait) {
    SignInThrottleState state;
    qint64 t = failUntilLocked(state, 0);
    t = state.lockedUntil;
    // A second lock raises the wait to one minute, so that the 30 s at the end can come only from
    // a restart.
    SignInThrottle::recordFailure(state, t);
    ASSERT_EQ(SignInThrottle::remainingLock(state, t), 1 * minute);

    t = state.lockedUntil + SignInThrottle::windowMs;
    EXPECT_TRUE(SignInThrottle::isExpired(state, t));
    // The old state is passed on without being cleared here, so recordFailure() itself has to
    // start over once the state has expired.
    t = failUntilLocked(state, t);
    EXPECT_EQ(SignInThrottle::remainingLock(state, t), 30 * second);
}

struct MessageCase {
    qint64 remainingMs;
    const char* wait;
};

class SignInThrottleMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SignInThrottleMessageTest, RoundsTheWaitUp) {
    EXPECT_EQ(SignInThrottle::lockedMessage(GetParam().remainingMs),
              QStringLiteral("Too many failed sign-in attempts for this address. Try again in ") +
                  QString::fromUtf8(GetParam().wait) + QLatin1Char('.'));
}

// The values sit on both sides of each rounding step. 59999 ms rounds up to 60 s and reads as "1
// minute", while 60001 ms is already "2 minutes".
INSTANTIATE_TEST_SUITE_P(Waits,
                         SignInThrottleMessageTest,
                         ::testing::Values(MessageCase{1, "1 second"},
                                           MessageCase{1000, "1 second"},
                                           MessageCase{1001, "2 seconds"},
                                           MessageCase{30000, "30 seconds"},
                                           MessageCase{59999, "1 minute"},
                                           MessageCase{60000, "1 minute"},
                                           MessageCase{60001, "2 minutes"},
                                           MessageCase{15 * 60000, "15 minutes"}));

} // namespace
} // namespace tc
