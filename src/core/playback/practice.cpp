/*
 * Keeps speeds on a bounded grid of steps and writes them as text, normalising before stepping or
 * formatting.
 */
#include "core/playback/practice.h"

#include <algorithm>
#include <cmath>

namespace tc {

double normalisedSpeed(double speed) {
    // Infinity gives 1 too, not the nearest limit.
    if (!std::isfinite(speed))
        return 1;
    const double clamped = std::clamp(speed, kSlowestSpeed, kFastestSpeed);
    return std::round(clamped / kSpeedStep) * kSpeedStep;
}

double steppedSpeed(double speed, int steps) {
    return normalisedSpeed(normalisedSpeed(speed) + steps * kSpeedStep);
}

QString speedText(double speed) {
    QString digits = QString::number(normalisedSpeed(speed), 'f', 2);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // 1.00 has become "1." by now, while 0.50 stopped at 0.5.
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    return digits + QStringLiteral("\u00D7");
}

} // namespace tc
