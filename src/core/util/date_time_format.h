#pragma once

#include "core/values/timestamp.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace tc {

// Formats a date-time in local time with a date skeleton in the common
// locale-data notation, for the given locale. "" when there is no date-time.
//
// Supported skeletons:
// - "yMMMd": abbreviated month, day and four-digit year in the locale's order
//   ("Mar 5, 2024" in English, "5. März 2024" in German). Derived from the
//   locale's long date format with the weekday removed and the month name
//   abbreviated.
// - "jm": hour and minutes in the locale's 12- or 24-hour convention
//   ("4:07 PM" in English, "16:07" in German): the locale's short time format.
// Any other skeleton is not supported; it falls back to the locale's short
// date-and-time format, so the caller still gets a readable date.
QString dateTimeFormat(const QString& format,
                       const std::optional<QDateTime>& dateTime,
                       const QLocale& locale);
QString dateTimeFormat(const QString& format,
                       const std::optional<Timestamp>& dateTime,
                       const QLocale& locale);

} // namespace tc
