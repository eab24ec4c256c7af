/*
 * Turns a Loudness into a gain in dB and a LUFS figure into text, handling infinite and NaN input
 * apart.
 */
#include "loudness.h"

#include <algorithm>
#include <cmath>

namespace tc {

double matchedGainDb(const Loudness& loudness, double targetLufs, double ceilingDbtp) {
    if (!std::isfinite(loudness.integratedLufs))
        return 0;
    double gain = targetLufs - loudness.integratedLufs;
    // For -20 LUFS peaking at -3 dBTP, the -16 target asks for 4 dB but the -1 ceiling allows 2.
    if (std::isfinite(loudness.truePeakDbtp))
        gain = std::min(gain, ceilingDbtp - loudness.truePeakDbtp);
    if (std::isnan(gain))
        return 0;
    return std::min(gain, kMaxMatchGainDb);
}

QString loudnessText(double lufs) {
    const QString unit = QStringLiteral(" LUFS");
    if (std::isnan(lufs))
        return QString();
    if (std::isinf(lufs))
        return (lufs < 0 ? QStringLiteral("\u2212\u221E") : QStringLiteral("\u221E")) + unit;
    // Rounded before the sign test, so -0.04 reads "0.0 LUFS" without a minus.
    const double tenths = std::round(lufs * 10) / 10;
    const QString digits = QString::number(std::abs(tenths), 'f', 1);
    return (tenths < 0 ? QStringLiteral("\u2212") + digits : digits) + unit;
}

} // namespace tc
