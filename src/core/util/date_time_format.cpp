/*
 * Formats a date-time as local text through QLocale, the Timestamp overload converting its value
 * and handing it to the QDateTime one.
 */
#include "core/util/date_time_format.h"

namespace tc {
namespace {

bool isSeparator(QChar c) {
    return c.isSpace() || c == u',' || c == u'\u060C' /* Arabic comma */;
}

// The locale's pattern for "yMMMd": its long date format without the weekday,
// with the full month name shortened to the abbreviated one.
QString abbreviatedDatePattern(const QLocale& locale) {
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // An English "dddd, MMMM d, yyyy" becomes ", MMMM d, yyyy" here; the loops below trim the
    // leading comma and space, and the final pattern is "MMM d, yyyy".
    pattern.remove(QStringLiteral("dddd"));
    qsizetype start = 0;
    while (start < pattern.size() && isSeparator(pattern.at(start))) {
        ++start;
    }
    qsizetype end = pattern.size();
    // The test end > start stops the loop when the pattern holds nothing but separators.
    while (end > start && isSeparator(pattern.at(end - 1))) {
        --end;
    }
    pattern = pattern.mid(start, end - start);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern;
}

} // namespace

QString dateTimeFormat(const QString& format,
                       const std::optional<QDateTime>& dateTime,
                       const QLocale& locale) {
    // An invalid QDateTime is treated like a missing one.
    if (!dateTime || !dateTime->isValid()) {
        return {};
    }
    const QDateTime local = dateTime->toLocalTime();
    if (format == QStringLiteral("yMMMd")) {
        return locale.toString(local.date(), abbreviatedDatePattern(locale));
    }
    if (format == QStringLiteral("jm")) {
        return locale.toString(local.time(), QLocale::ShortFormat);
    }
    return locale.toString(local, QLocale::ShortFormat);
}

QString dateTimeFormat(const QString& format,
                       const std::optional<Timestamp>& dateTime,
                       const QLocale& locale) {
    if (!dateTime) {
        return {};
    }
    // The explicit optional of QDateTime selects the other overload, so this one does not call
    // itself.
    return dateTimeFormat(format, std::optional<QDateTime>(dateTime->toLocalDateTime()), locale);
}

} // namespace tc
