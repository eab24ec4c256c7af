#pragma once

#include "core/values/error.h"

#include <QString>

#include <ostream>

// Readable failure messages for Qt and core types in this folder's tests.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tc {
inline void PrintTo(ErrorCode code, std::ostream* os) {
    *os << errorCodeName(code).toStdString();
}
inline void PrintTo(const Error& error, std::ostream* os) {
    *os << error.toString().toStdString();
}
} // namespace tc
