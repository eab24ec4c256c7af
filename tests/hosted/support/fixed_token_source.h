#pragma once

#include "hosted/net/token_source.h"

#include <QMetaObject>
#include <QPointer>

namespace tc::testing {

// A token source for client tests: answers `current`, and on a forced
// refresh switches to `refreshed` (when set) and counts the refresh.
class FixedTokenSource : public hosted::TokenSource {
public:
    explicit FixedTokenSource(QString initial = QStringLiteral("token-1"))
        : current(std::move(initial)) {}

    void token(bool forceRefresh, QObject* context, Callback done) override {
        if (forceRefresh) {
            ++refreshes;
            if (!refreshed.isEmpty())
                current = refreshed;
        }
        Result<QString> answer =
            signedIn ? Result<QString>(current)
                     : Result<QString>(Error{ErrorCode::Unauthenticated,
                                             QStringLiteral("Nobody is signed in.")});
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
    int refreshes = 0;
};

} // namespace tc::testing
