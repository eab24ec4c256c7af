#pragma once

#include "core/values/error.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tc {

// The tokens of a Google account after an interactive sign-in; either may be
// missing.
struct GoogleSignInTokens {
    std::optional<QString> accessToken;
    std::optional<QString> idToken;
};

// The Google sign-in client: the account chooser that yields the tokens from
// which the identity service makes a credential. It asks for the scopes
// "profile" and "email" with the standard (not games) sign-in option.
//
// Both operations are asynchronous and call `done` once, on context's thread,
// never before they return and never after context is gone. Failures are the
// client's own (not identity-service failures).
class GoogleSignInClient {
public:
    GoogleSignInClient() = default;
    GoogleSignInClient(const GoogleSignInClient&) = delete;
    GoogleSignInClient& operator=(const GoogleSignInClient&) = delete;
    virtual ~GoogleSignInClient() = default;

    // Forgets the account chosen last, so that the next sign-in shows the chooser.
    virtual void signOut(QObject* context, std::function<void(Status)> done) = 0;

    // Shows the account chooser; none when the user cancels it or the chosen
    // account yields no tokens. A chooser outside the app's window (the
    // system browser) answers a cancel as a failure with code cancelled and
    // a sentence instead, for the screen to show: the app cannot tell the
    // user otherwise.
    virtual void signIn(QObject* context,
                        std::function<void(Result<std::optional<GoogleSignInTokens>>)> done) = 0;
};

} // namespace tc
