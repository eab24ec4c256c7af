/*
 * Turns a failed HTTP reply, or a bare service code, into an AuthError with a code and a sentence.
 * The HttpReply overload deals with replies that got no answer or carry no code, splits the rest
 * into code and detail, and passes both to the string overload, which looks the code up in a
 * constant table. Every path returns an error, even for a successful reply, so callers must know
 * that the request failed before they ask.
 */
#include "identity_errors.h"

#include <QJsonObject>

namespace tc::hosted {

namespace {

struct Mapping {
    // Both char pointers refer to string literals, so a row owns nothing and needs no cleanup.
    const char* service;
    QLatin1String code;
    const char* message;
};

// The service's codes, the clients' codes and their usual sentences.
const Mapping mappings[] = {
    {"EMAIL_EXISTS",
     AuthErrorCode::EmailAlreadyInUse,
     "The email address is already in use by another account."},
    {"INVALID_LOGIN_CREDENTIALS",
     HostedAuthCode::InvalidCredential,
     "The supplied auth credential is incorrect, malformed or has expired."},
    {"INVALID_IDP_RESPONSE",
     HostedAuthCode::InvalidCredential,
     "The supplied auth credential is incorrect, malformed or has expired."},
    {"INVALID_PASSWORD",
     HostedAuthCode::WrongPassword,
     "The password is invalid or the user does not have a password."},
    {"EMAIL_NOT_FOUND",
     HostedAuthCode::UserNotFound,
     "There is no user record corresponding to this identifier. The user may have been deleted."},
    {"WEAK_PASSWORD",
     AuthErrorCode::WeakPassword,
     "The password must be 6 characters long or more."},
    {"INVALID_EMAIL", AuthErrorCode::InvalidEmail, "The email address is badly formatted."},
    {"MISSING_EMAIL", AuthErrorCode::InvalidEmail, "An email address must be provided."},
    {"MISSING_PASSWORD", HostedAuthCode::WrongPassword, "A password must be provided."},
    {"TOO_MANY_ATTEMPTS_TRY_LATER",
     AuthErrorCode::TooManyRequests,
     "We have blocked all requests from this device due to unusual activity. Try again later."},
    {"USER_DISABLED",
     HostedAuthCode::UserDisabled,
     "The user account has been disabled by an administrator."},
    {"TOKEN_EXPIRED",
     HostedAuthCode::UserTokenExpired,
     "The user's credential is no longer valid. The user must sign in again."},
    {"USER_NOT_FOUND",
     HostedAuthCode::UserTokenExpired,
     "The user's credential is no longer valid. The user must sign in again."},
    {"INVALID_REFRESH_TOKEN",
     HostedAuthCode::UserTokenExpired,
     "The user's credential is no longer valid. The user must sign in again."},
    {"INVALID_ID_TOKEN",
     HostedAuthCode::InvalidUserToken,
     "The user's credential is not valid for this project. The user must sign in again."},
    {"OPERATION_NOT_ALLOWED",
     AuthErrorCode::OperationNotAllowed,
     "This sign-in method is not enabled for this project."},
    {"PASSWORD_LOGIN_DISABLED",
     AuthErrorCode::OperationNotAllowed,
     "This sign-in method is not enabled for this project."},
};

} // namespace

AuthError identityFailure(const QString& serviceCode, const QString& detail) {
    for (const Mapping& m : mappings) {
        // The match is exact and case-sensitive. Each code has one row, so the order of the rows
        // does not matter.
        if (serviceCode == QLatin1String(m.service))
            return AuthError{m.code, detail.isEmpty() ? QString::fromUtf8(m.message) : detail};
    }
    // This answer is a sentence, not a code, so only its start is compared. A detail is ignored
    // here.
    if (serviceCode.startsWith(QLatin1String("API key not valid")))
        return AuthError{HostedAuthCode::InvalidApiKey,
                         QStringLiteral("The app's API key is not valid for this project.")};
    // An answer this client does not know: keep the service's words.
    const QString text = detail.isEmpty() ? serviceCode : detail;
    // An unknown code "X" with detail "d" reads "d", without a detail "X"; only when both are
    // empty does the generic sentence appear.
    return AuthError{AuthErrorCode::InternalError,
                     text.isEmpty() ? QStringLiteral("The identity service failed.") : text};
}

AuthError identityFailure(const HttpReply& reply) {
    if (!reply.answered())
        return AuthError{
            HostedAuthCode::NetworkRequestFailed,
            QStringLiteral("A network error (such as timeout, interrupted connection or "
                           "unreachable host) has occurred.")};
    // Qt gives empty objects and strings for absent or wrongly typed values, so a body whose error
    // is a plain string leaves the code empty and ends in the HTTP status branch below.
    const QJsonObject error = reply.json().object().value(QLatin1String("error")).toObject();
    // The token endpoint answers {error: "invalid_grant", error_description}
    // for some failures; the others {error: {code, message: "CODE : detail"}}.
    const QString message = error.value(QLatin1String("message")).toString();
    // "WEAK_PASSWORD : Too short" has its separator at 13: the code is the first 13 characters and
    // the detail starts at 16. Only the first separator splits, so a later one stays in the
    // detail.
    const qsizetype separator = message.indexOf(QLatin1String(" : "));
    const QString code = separator < 0 ? message : message.left(separator);
    const QString detail = separator < 0 ? QString() : message.mid(separator + 3);
    if (code.isEmpty())
        return AuthError{
            // With no code to look up, the status is the only clue left: a 502 with an HTML page
            // reads "(HTTP 502)".
            AuthErrorCode::InternalError,
            QStringLiteral("The identity service failed (HTTP %1).").arg(reply.status)};
    return identityFailure(code.trimmed(), detail.trimmed());
}

} // namespace tc::hosted
