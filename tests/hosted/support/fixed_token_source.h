#pragma once

#include "hosted/net/token_source.h"

#include <QMetaObject>
#include <QPointer>

#include <deque>
#include <optional>

namespace tc::testing {

// A token source for client tests: answers `current`, and on a forced
// refresh switches to `refreshed` (when set) and counts the refresh. The
// first requests are answered from `failures`, one each, in order: a failure
// with that code, or the token for nullopt.
class FixedTokenSource : public hosted::TokenSource {
public:
    explicit FixedTokenSource(QString initial = QStringLiteral("token-1"))
        : current(std::move(initial)) {}

    void token(bool forceRefresh, QObject* context, Callback done) override {
        ++requests;
        std::optional<ErrorCode> failure;
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        if (forceRefresh) {
            ++refreshes;
            if (!refreshed.isEmpty() && !failure)
                current = refreshed;
        }
        Result<QString> answer =
            signedIn ? Result<QString>(current)
                     : Result<QString>(Error{ErrorCode::Unauthenticated,
                                             QStringLiteral("Nobody is signed in.")});
        if (failure)
            answer = Error{*failure, QStringLiteral("scripted token failure")};
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context,
            [guard, done = std::move(done), answer]() {
                if (guard)
                    done(answer);
            },
            Qt::QueuedConnection);
    }

    QString current;
    QString refreshed;
    bool signedIn = true;
    std::deque<std::optional<ErrorCode>> failures;
    int refreshes = 0;
    int requests = 0;
};

} // namespace tc::testing
