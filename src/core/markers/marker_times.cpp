/*
 * Writes and reads the times that marker files and messages use. The clock and CUE formatters
 * round to a whole number of their smallest unit first and split that with integer arithmetic, so
 * a carry reaches the seconds and minutes. The parsers check the characters themselves before
 * converting, and return none on the first thing that does not fit.
 */
#include "marker_times.h"

#include <QStringList>

#include <cmath>

namespace tc::markers {

namespace {

qint64 roundedUnits(double seconds, double unitsPerSecond) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return std::llround(seconds * unitsPerSecond);
}

// ASCII digits only; digits of other scripts are refused, and so is an empty text.
bool allDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

QString formatSixDecimals(double seconds) {
    const QString text = QString::number(seconds, 'f', 6);
    // A tiny negative such as -0.0000001 rounds to zero but keeps its sign in the text.
    return text == QLatin1String("-0.000000") ? QStringLiteral("0.000000") : text;
}

QString formatMinutesSeconds(double seconds) {
    // 59.9996 becomes 60000 milliseconds and so "1:00.000", never "0:60.000".
    const qint64 millis = roundedUnits(seconds, 1000.0);
    return QStringLiteral("%1:%2.%3")
        .arg(millis / 60000)
        .arg((millis / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(millis % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<double> parseDecimalSeconds(QStringView text) {
    QStringView body = text.trimmed();
    bool negative = false;
    if (body.startsWith(u'-')) {
        negative = true;
        body = body.sliced(1);
    }
    const qsizetype dot = body.indexOf(u'.');
    const QStringView whole = dot < 0 ? body : body.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : body.sliced(dot + 1);
    if ((!whole.isEmpty() && !allDigits(whole)) || (!fraction.isEmpty() && !allDigits(fraction)) ||
        (whole.isEmpty() && fraction.isEmpty()))
        return std::nullopt;
    bool ok = false;
    const double value = body.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parseClockTime(QStringView text) {
    QStringView body = text.trimmed();
    // The sign is set aside and applied to the total, so "-1:30" is -90.
    bool negative = false;
    if (body.startsWith(u'-')) {
        negative = true;
        body = body.sliced(1);
    }
    const auto parts = body.split(u':');
    if (parts.size() == 1) {
        const auto seconds = parseDecimalSeconds(parts[0]);
        if (!seconds || *seconds < 0)
            return std::nullopt;
        return negative ? -*seconds : *seconds;
    }
    if (parts.size() > 3)
        return std::nullopt;
    // The last part: seconds with an optional fraction, below 60.
    const QStringView secondsText = parts.last();
    const qsizetype dot = secondsText.indexOf(u'.');
    const QStringView wholeSeconds = dot < 0 ? secondsText : secondsText.first(dot);
    const auto seconds = parseDecimalSeconds(secondsText);
    // Whole seconds after a colon need exactly two digits: "1:05" is 65, "1:5" is refused.
    if (!seconds || *seconds < 0 || *seconds >= 60 || wholeSeconds.size() != 2)
        return std::nullopt;
    double total = *seconds;
    double unit = 60;
    // Runs from the minutes leftwards: "1:02:03.5" is 3.5 + 2 * 60 + 1 * 3600 = 3723.5. The
    // leading part has no upper limit, so "90:00" is 5400.
    for (qsizetype i = parts.size() - 2; i >= 0; --i) {
        if (!allDigits(parts[i]))
            return std::nullopt;
        const double value = parts[i].toDouble();
        // Minutes inside hours stay below 60.
        if (i > 0 && value >= 60)
            return std::nullopt;
        total += value * unit;
        unit *= 60;
    }
    if (!std::isfinite(total))
        return std::nullopt;
    return negative ? -total : total;
}

QString formatCueTime(double seconds) {
    // 61.5 seconds is 4612.5 frames, rounded up to 4613, which gives "01:01:38".
    const qint64 frames = roundedUnits(seconds, 75.0);
    return QStringLiteral("%1:%2:%3")
        .arg(frames / (75 * 60), 2, 10, QLatin1Char('0'))
        .arg((frames / 75) % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 75, 2, 10, QLatin1Char('0'));
}

} // namespace tc::markers
