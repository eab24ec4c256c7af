#pragma once

#include "core/auth/auth_error.h"
#include "hosted/net/http_call.h"

namespace tc::hosted {

// Codes the hosted identity clients use besides the core's AuthErrorCode.
namespace HostedAuthCode {
inline constexpr QLatin1String WrongPassword{"wrong-password"};
inline constexpr QLatin1String UserNotFound{"user-not-found"};
inline constexpr QLatin1String InvalidCredential = AuthErrorCode::InvalidCredential;
inline constexpr QLatin1String UserDisabled{"user-disabled"};
inline constexpr QLatin1String UserTokenExpired{"user-token-expired"};
inline constexpr QLatin1String InvalidUserToken{"invalid-user-token"};
inline constexpr QLatin1String NetworkRequestFailed{"network-request-failed"};
inline constexpr QLatin1String InvalidApiKey{"invalid-api-key"};
inline constexpr QLatin1String NeedConfirmation{"account-exists-with-different-credential"};
inline constexpr QLatin1String Cancelled{"cancelled"};
} // namespace HostedAuthCode

// The failure of an identity-service answer, as the official clients map
// the service's codes ("EMAIL_EXISTS" -> "email-already-in-use", ...), with a
// sentence for people: the service's own detail after " : " when it gives
// one, else the clients' usual sentence. The answer of a project with e-mail
// enumeration protection (INVALID_LOGIN_CREDENTIALS for an unknown address
// and a wrong password alike) is "invalid-credential", as the official
// clients have it (the sign-in screen shows its fixed text for it); the older answers
// (EMAIL_NOT_FOUND, INVALID_PASSWORD) get their own codes. A transport failure is
// "network-request-failed".
AuthError identityFailure(const HttpReply& reply);

// The same for a service code and optional detail ("WEAK_PASSWORD",
// "Password should be at least 6 characters").
AuthError identityFailure(const QString& serviceCode, const QString& detail = {});

} // namespace tc::hosted
