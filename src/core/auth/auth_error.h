#pragma once

#include "core/values/error.h"

#include <QLatin1String>
#include <QString>

#include <utility>
#include <variant>

namespace tc {

// Codes of identity-service failures, as the hosted service's clients name
// them, so that the screens treat an embedded and a hosted backend alike.
namespace AuthErrorCode {
inline constexpr QLatin1String EmailAlreadyInUse{"email-already-in-use"};
inline constexpr QLatin1String InvalidEmail{"invalid-email"};
inline constexpr QLatin1String WeakPassword{"weak-password"};
inline constexpr QLatin1String TooManyRequests{"too-many-requests"};
// Every wrong e-mail and password pair, whether the address has an account
// or not (the embedded service's answer).
inline constexpr QLatin1String InvalidLoginCredentials{"INVALID_LOGIN_CREDENTIALS"};
// The same for the hosted service, as its official clients name its
// enumeration-protected answer (and a refused provider token). The sign-in
// screen shows both with one text.
inline constexpr QLatin1String InvalidCredential{"invalid-credential"};
// The operation needs something this backend does not have.
inline constexpr QLatin1String OperationNotAllowed{"operation-not-allowed"};
// An operation that needs a signed-in user was called without one.
inline constexpr QLatin1String NoCurrentUser{"no-current-user"};
// The backend itself failed (its database could not be read or written).
inline constexpr QLatin1String InternalError{"internal-error"};
} // namespace AuthErrorCode

// An identity-service failure: a code for programs and a full sentence for
// people. The screens show it as "Error: " followed by the message, so the
// message never repeats the code and never holds a password or a token.
struct AuthError {
    QString code;
    QString message;

    friend bool operator==(const AuthError&, const AuthError&) = default;
};

// Either a value or an AuthError; what the identity service delivers.
template <typename T> class AuthResult {
public:
    AuthResult(T value) : m_data(std::move(value)) {}         // NOLINT(google-explicit-constructor)
    AuthResult(AuthError error) : m_data(std::move(error)) {} // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(m_data); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_data); }
    T&& value() && { return std::get<T>(std::move(m_data)); }
    const AuthError& error() const { return std::get<AuthError>(m_data); }

    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, AuthError> m_data;
};

using AuthStatus = AuthResult<Done>;

} // namespace tc
