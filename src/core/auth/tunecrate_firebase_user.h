#pragma once

#include "core/auth/auth_user.h"
#include "core/auth/base_auth_user.h"

#include <optional>
#include <utility>

namespace tc {

// One event of the signed-in-user stream: the identity service's user, or
// none after a sign-out (then loggedIn() is false and every field is none).
class TunecrateFirebaseUser final : public BaseAuthUser {
public:
    explicit TunecrateFirebaseUser(std::optional<AuthUser> user = std::nullopt)
        : m_user(std::move(user)) {}

    // The identity service's user, or none.
    const std::optional<AuthUser>& user() const { return m_user; }

    bool loggedIn() const override { return m_user.has_value(); }
    AuthUserInfo authUserInfo() const override;

    friend bool operator==(const TunecrateFirebaseUser& a, const TunecrateFirebaseUser& b) {
        return a.m_user == b.m_user;
    }

private:
    std::optional<AuthUser> m_user;
};

} // namespace tc
