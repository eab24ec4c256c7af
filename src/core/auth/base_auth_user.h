#pragma once

#include <QString>

#include <optional>

namespace tc {

// Who a signed-in user is: uid, e-mail address and display name, each none
// when unknown (and all none when nobody is signed in).
struct AuthUserInfo {
    std::optional<QString> uid;
    std::optional<QString> email;
    std::optional<QString> displayName;

    friend bool operator==(const AuthUserInfo&, const AuthUserInfo&) = default;
};

// The signed-in user as the rest of the app sees it, whatever the backend.
class BaseAuthUser {
public:
    virtual ~BaseAuthUser() = default;

    // Whether a user is signed in.
    virtual bool loggedIn() const = 0;
    virtual AuthUserInfo authUserInfo() const = 0;

    std::optional<QString> uid() const { return authUserInfo().uid; }
    std::optional<QString> email() const { return authUserInfo().email; }
    std::optional<QString> displayName() const { return authUserInfo().displayName; }

protected:
    BaseAuthUser() = default;
    BaseAuthUser(const BaseAuthUser&) = default;
    BaseAuthUser(BaseAuthUser&&) = default;
    BaseAuthUser& operator=(const BaseAuthUser&) = default;
    BaseAuthUser& operator=(BaseAuthUser&&) = default;
};

} // namespace tc
