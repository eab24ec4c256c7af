#pragma once

#include "core/store/value_printers.h" // tests/core/store: values as text

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString and QStringList in GoogleTest failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
