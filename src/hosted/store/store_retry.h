#pragma once

#include "core/values/error.h"
#include "hosted/net/http_call.h"

namespace tc::hosted {

// How often and how patiently the hosted store asks again after a failure
// that may pass. Delays are jittered and double from initialDelayMs up to
// maxDelayMs (backoff.h); a Retry-After the service sends lengthens one, up
// to maxRetryAfterMs.
struct StoreRetryPolicy {
    int initialDelayMs = 250;
    int maxDelayMs = 8000;
    int maxRetryAfterMs = 30000;
    // Sends of one read (get, query, batch get), the first included.
    int readAttempts = 4;
    // Sends of one commit, the first included: with the defaults a write
    // rides out about 10 to 25 seconds of outage.
    int writeAttempts = 8;
};

// What a failed exchange says about the request.
enum class StoreAttempt {
    Succeeded,
    // The service did not take the request (it refused it for load or
    // contention, or no connection was made): sending it again is safe.
    NotApplied,
    // The request may have been applied before the failure (a connection
    // lost after sending, no answer in time, a server error): a read is
    // asked again; a commit must first find out (store_commits.h).
    MayHaveApplied,
    // Asking again would get the same answer (refused by the rules, not
    // found, malformed, too large, ...).
    Final,
};

// The token source's failure (nothing was sent) or the exchange's outcome.
StoreAttempt classifyAttempt(const Result<HttpReply>& reply);

// The failure an unsuccessful attempt stands for (rest_errors.h), or the
// token source's.
Error failureOfAttempt(const Result<HttpReply>& reply);

// The service's Retry-After in milliseconds (seconds only), or 0.
int retryAfterMs(const HttpReply& reply);

} // namespace tc::hosted
