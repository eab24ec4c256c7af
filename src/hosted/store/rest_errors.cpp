/*
 * Turns a failed answer of the document database into an Error. errorOfReply picks the JSON object
 * that describes the failure and hands it to errorOfElement, which takes the code from the status
 * name when the table knows it and from the numeric code otherwise. An answer whose body holds no
 * error member is judged by its HTTP status alone.
 */
#include "hosted/store/rest_errors.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>

namespace tc::hosted::rest {

std::optional<ErrorCode> errorCodeOfStatus(const QString& status) {
    // DEADLINE_EXCEEDED shares Unavailable with UNAVAILABLE, so a caller that goes by the code
    // treats a timeout like an outage.
    static const std::pair<const char*, ErrorCode> names[] = {
        {"CANCELLED", ErrorCode::Cancelled},
        {"UNKNOWN", ErrorCode::Unknown},
        {"INVALID_ARGUMENT", ErrorCode::InvalidArgument},
        {"DEADLINE_EXCEEDED", ErrorCode::Unavailable},
        {"NOT_FOUND", ErrorCode::NotFound},
        {"ALREADY_EXISTS", ErrorCode::AlreadyExists},
        {"PERMISSION_DENIED", ErrorCode::PermissionDenied},
        {"RESOURCE_EXHAUSTED", ErrorCode::ResourceExhausted},
        {"FAILED_PRECONDITION", ErrorCode::FailedPrecondition},
        {"ABORTED", ErrorCode::Aborted},
        {"OUT_OF_RANGE", ErrorCode::OutOfRange},
        {"UNIMPLEMENTED", ErrorCode::Unimplemented},
        {"INTERNAL", ErrorCode::Internal},
        {"UNAVAILABLE", ErrorCode::Unavailable},
        {"DATA_LOSS", ErrorCode::DataLoss},
        {"UNAUTHENTICATED", ErrorCode::Unauthenticated},
    };
    for (const auto& [name, code] : names) {
        if (status == QLatin1String(name))
            return code;
    }
    return std::nullopt;
}

namespace {

ErrorCode codeOfHttpStatus(int status) {
    switch (status) {
    case 400:
        return ErrorCode::InvalidArgument;
    case 401:
        return ErrorCode::Unauthenticated;
    case 403:
        return ErrorCode::PermissionDenied;
    case 404:
        return ErrorCode::NotFound;
    case 409:
        return ErrorCode::Aborted;
    case 429:
        return ErrorCode::ResourceExhausted;
    case 501:
        return ErrorCode::Unimplemented;
    case 502:
    case 503:
    case 504:
        return ErrorCode::Unavailable;
    default:
        // A number without a case is Internal from 500 up (500, 505) and Unknown below: 418, for
        // instance, or the 0 that errorOfElement passes when the body has no numeric code.
        return status >= 500 ? ErrorCode::Internal : ErrorCode::Unknown;
    }
}

} // namespace

std::optional<Error> errorOfElement(const QJsonObject& element) {
    if (!element.contains(QStringLiteral("error")))
        return std::nullopt;
    const QJsonObject error = element.value(QStringLiteral("error")).toObject();
    const QString message = error.value(QStringLiteral("message")).toString();
    const auto code = errorCodeOfStatus(error.value(QStringLiteral("status")).toString());
    // The status name wins over the number: ALREADY_EXISTS with code 409 gives AlreadyExists,
    // while 409 without a known name gives Aborted.
    return Error{code.value_or(codeOfHttpStatus(error.value(QStringLiteral("code")).toInt())),
                 message.isEmpty() ? QStringLiteral("The document database refused the request.")
                                   : message};
}

Error errorOfReply(const HttpReply& reply) {
    if (!reply.answered())
        return transportError(reply);
    const QJsonDocument json = reply.json();
    // object() of an array document is an empty object, so an empty array ends at the HTTP status
    // below.
    QJsonObject element = json.object();
    if (json.isArray() && !json.array().isEmpty())
        element = json.array().first().toObject();
    if (auto error = errorOfElement(element))
        return *error;
    return Error{codeOfHttpStatus(reply.status),
                 QStringLiteral("The document database answered HTTP %1.").arg(reply.status)};
}

} // namespace tc::hosted::rest
