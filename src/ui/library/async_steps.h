#pragma once

#include "core/values/error.h"

#include <functional>
#include <memory>
#include <vector>

namespace tc::ui {

// One asynchronous step of a sequence: starts its work and calls `done` once
// with its outcome.
using AsyncStep = std::function<void(std::function<void(Status)> done)>;

// Runs the steps one after another, each started only after the previous one
// succeeded; `done` gets the first failure (and no later step runs) or
// success after the last step. A step that never calls back (its context
// went away) ends the sequence silently.
inline void runInOrder(std::vector<AsyncStep> steps, std::function<void(Status)> done) {
    struct Run {
        std::vector<AsyncStep> steps;
        std::function<void(Status)> done;
        size_t next = 0;
    };
    auto run = std::make_shared<Run>(Run{std::move(steps), std::move(done)});
    auto advance = std::make_shared<std::function<void(Status)>>();
    *advance = [run, weak = std::weak_ptr(advance)](Status status) {
        if (!status || run->next == run->steps.size()) {
            run->done(std::move(status));
            return;
        }
        const AsyncStep& step = run->steps[run->next++];
        // The step's callback keeps the sequence alive until it is called.
        step([run, advance = weak.lock()](Status outcome) { (*advance)(std::move(outcome)); });
    };
    (*advance)(Done{});
}

} // namespace tc::ui
