/*
 * Gives failures their text. errorCodeName maps a code to a fixed name, Error::toString puts that
 * name before the message, and the two exception types hand their message to the standard base
 * classes.
 */
#include "core/values/error.h"

namespace tc {

QString errorCodeName(ErrorCode code) {
    // There is no default label, so compilers that warn about unhandled enumerators point here
    // when a code is added.
    switch (code) {
    case ErrorCode::Cancelled:
        return QStringLiteral("cancelled");
    case ErrorCode::Unknown:
        return QStringLiteral("unknown");
    case ErrorCode::InvalidArgument:
        return QStringLiteral("invalid-argument");
    case ErrorCode::NotFound:
        return QStringLiteral("not-found");
    case ErrorCode::AlreadyExists:
        return QStringLiteral("already-exists");
    case ErrorCode::PermissionDenied:
        return QStringLiteral("permission-denied");
    case ErrorCode::FailedPrecondition:
        return QStringLiteral("failed-precondition");
    case ErrorCode::Aborted:
        return QStringLiteral("aborted");
    case ErrorCode::OutOfRange:
        return QStringLiteral("out-of-range");
    case ErrorCode::Unimplemented:
        return QStringLiteral("unimplemented");
    case ErrorCode::Internal:
        return QStringLiteral("internal");
    case ErrorCode::Unavailable:
        return QStringLiteral("unavailable");
    case ErrorCode::Unauthenticated:
        return QStringLiteral("unauthenticated");
    case ErrorCode::ResourceExhausted:
        return QStringLiteral("resource-exhausted");
    case ErrorCode::DataLoss:
        return QStringLiteral("data-loss");
    }
    // Reached only by a number outside the enumerators, for example after a cast; it reads the
    // same as Unknown.
    return QStringLiteral("unknown");
}

QString Error::toString() const {
    return errorCodeName(code) + QStringLiteral(": ") + message;
}

// toStdString encodes as UTF-8, so what() must be decoded as UTF-8 to get the text back.
ConversionError::ConversionError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

InvalidPathError::InvalidPathError(const QString& message)
    : std::invalid_argument(message.toStdString()) {}

} // namespace tc
