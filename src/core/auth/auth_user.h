#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tc {

// One sign-in provider linked to an account ("password", "google.com"), with
// what that provider knows about the user. For "password" the provider's uid
// is the e-mail address.
struct AuthProviderInfo {
    QString providerId;
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<QString> phoneNumber;

    friend bool operator==(const AuthProviderInfo&, const AuthProviderInfo&) = default;
};

// A user of the identity service, as a snapshot: the uid never changes, the
// other fields are none when the account has no such value.
struct AuthUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<QString> phoneNumber;
    std::vector<AuthProviderInfo> providerData;

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// Proof of identity from another provider, exchanged for a signed-in user by
// IdentityService::signInWithCredential.
struct AuthCredential {
    QString providerId;
    QString accessToken;
    QString idToken;

    // A credential made from a Google account's access and identity tokens.
    static AuthCredential google(const QString& accessToken, const QString& idToken) {
        return {QStringLiteral("google.com"), accessToken, idToken};
    }
};

} // namespace tc
