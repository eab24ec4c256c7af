#pragma once

#include <QString>

#include <stdexcept>
#include <utility>
#include <variant>

namespace tc {

// Failure codes shared by every service of the app (document store, identity,
// storage, search). They mirror the hosted services' status names so that an
// embedded and a hosted backend report the same failure the same way.
enum class ErrorCode {
    Cancelled,
    Unknown,
    InvalidArgument,
    NotFound,
    AlreadyExists,
    PermissionDenied,
    FailedPrecondition,
    Aborted,
    OutOfRange,
    Unimplemented,
    Internal,
    Unavailable,
    Unauthenticated,
    ResourceExhausted,
    DataLoss,
};

// The kebab-case name of a code ("permission-denied"), as users and logs see it.
QString errorCodeName(ErrorCode code);

// A failure a user can act on: a code for programs, a message for people.
struct Error {
    ErrorCode code = ErrorCode::Unknown;
    QString message;

    // "permission-denied: Missing or insufficient permissions."
    QString toString() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// Thrown by the conversion helpers when a value has another type than the one
// asked for (a number under "set_name", a string in a timestamp list, ...).
// Callers that must not fail wrap the work in safeGet.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& message);
};

// Thrown for a malformed document or collection path.
class InvalidPathError : public std::invalid_argument {
public:
    explicit InvalidPathError(const QString& message);
};

// Either a value or an Error. Used for results that arrive asynchronously.
template <typename T> class Result {
public:
    Result(T value) : m_data(std::move(value)) {}     // NOLINT(google-explicit-constructor)
    Result(Error error) : m_data(std::move(error)) {} // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(m_data); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_data); }
    T& value() & { return std::get<T>(m_data); }
    T&& value() && { return std::get<T>(std::move(m_data)); }
    const Error& error() const { return std::get<Error>(m_data); }

    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> m_data;
};

// The result of an operation that yields nothing but may fail.
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};
using Status = Result<Done>;

} // namespace tc
