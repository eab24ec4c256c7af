#pragma once

#include "core/values/error.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tc::hosted {

// The signed-in user's identity token, for the hosted clients that send it
// (document database, object storage). The hosted identity service is one;
// tests use a fixed token.
//
// token() answers once, on context's thread, never from inside the call and
// never after the context is gone: the current token, refreshed first when it
// is near its expiry or when forceRefresh asks (a client that was answered
// "unauthenticated" asks once with forceRefresh, then gives up). Nobody
// signed in fails with unauthenticated. A token is never logged.
class TokenSource {
public:
    using Callback = std::function<void(Result<QString>)>;

    TokenSource() = default;
    TokenSource(const TokenSource&) = delete;
    TokenSource& operator=(const TokenSource&) = delete;
    virtual ~TokenSource() = default;

    virtual void token(bool forceRefresh, QObject* context, Callback done) = 0;
};

} // namespace tc::hosted
