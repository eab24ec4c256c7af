#pragma once

#include "hosted/net/backoff.h"

#include <functional>

namespace tc::hosted {

// How the live stream reconnects and watches its connection. The defaults
// are the app's; tests shorten them.
struct ListenOptions {
    // Reconnection delays: jittered, doubling from the first to the last
    // (backoff.h). A call only starts them again once it was healthy: every
    // target consistent, and open for healthyAfterMs. RESOURCE_EXHAUSTED
    // goes straight to the last.
    int backoffInitialMs = 250;
    int backoffMaxMs = 30'000;
    int healthyAfterMs = 10'000;
    // After this many failed calls (or token requests) in a row the
    // listeners are told the stream is not live; it keeps trying, at the
    // backoff's pace, and is live again at its next consistent snapshot.
    int failuresBeforeNotLive = 4;
    // HTTP/2 pings on an open call: one after keepaliveTimeMs without
    // traffic, and the call is given up when no answer comes within
    // keepaliveTimeoutMs, so a connection cut silently (a suspend, a NAT
    // that forgot it) is noticed within a minute.
    int keepaliveTimeMs = 30'000;
    int keepaliveTimeoutMs = 10'000;
    // The pings' pace on an emulator host: its server closes a quiet
    // connection that is pinged more often than every five minutes.
    int emulatorKeepaliveTimeMs = 330'000;
    // The clock that judges a call's health; none: the steady clock. Must
    // outlive the stream.
    const SteadyClock* clock = nullptr;
    // Told each reconnection delay as it is chosen, on the stream's worker
    // thread (for tests and diagnostics).
    std::function<void(int delayMs)> reconnectScheduled;
};

} // namespace tc::hosted
