/*
 * Converts colours between the packed 0xAARRGGBB value and CSS text. CSS puts alpha last while the
 * packed value keeps it in the top byte, so both directions have to move it. Parsing first tells
 * the "#" form from the rgb()/rgba() form, and each failure on the way yields no colour.
 */
#include "core/values/color.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace tc {

QString Color::toCssString() const {
    const bool opaque = alpha() == 0xFF;
    std::array<int, 4> parts{red(), green(), blue(), alpha()};
    const int count = opaque ? 3 : 4;
    bool shortForm = true;
    for (int i = 0; i < count; ++i) {
        const auto part = parts.at(static_cast<size_t>(i));
        // A byte can be shortened when its two hex digits match: 0x33 can, 0x6D cannot. One byte
        // that cannot rules out the short form for the whole colour.
        if ((part >> 4) != (part & 0xF)) {
            shortForm = false;
        }
    }
    QString out = QStringLiteral("#");
    for (int i = 0; i < count; ++i) {
        const auto part = parts.at(static_cast<size_t>(i));
        if (shortForm) {
            out += QString::number(part & 0xF, 16);
        } else {
            out += QStringLiteral("%1").arg(part, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

namespace {

std::optional<Color> fromHex(const QString& hex) {
    bool ok = false;
    const auto value = hex.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    // Repeats one hex digit to fill a byte: 0xA becomes 0xAA.
    auto expand = [](std::uint32_t nibble) { return (nibble << 4) | nibble; };
    switch (hex.size()) {
    case 3:
        return Color(0xFF000000u | (expand((value >> 8) & 0xF) << 16) |
                     (expand((value >> 4) & 0xF) << 8) | expand(value & 0xF));
    case 4:
        // The last digit is alpha: "f008" gives alpha 0x88 and red 0xFF, so 0x88FF0000.
        return Color((expand(value & 0xF) << 24) | (expand((value >> 12) & 0xF) << 16) |
                     (expand((value >> 8) & 0xF) << 8) | expand((value >> 4) & 0xF));
    case 6:
        return Color(0xFF000000u | value);
    case 8:
        // Moves alpha from the low byte to the top: ff000080 becomes 0x80FF0000.
        return Color(((value & 0xFF) << 24) | (value >> 8));
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<Color> Color::fromCssString(const QString& text) {
    const QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('#'))) {
        const QString hex = s.mid(1);
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9a-fA-F]+$"));
        // Checked apart from the conversion because toUInt in base 16 would also take a sign or a
        // "0x" prefix.
        if (!hexDigits.match(hex).hasMatch()) {
            return std::nullopt;
        }
        return fromHex(hex);
    }
    static const QRegularExpression functional(
        QStringLiteral(
            R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9]*\.?[0-9]+)\s*)?\)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = functional.match(s);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::uint32_t rgb = 0;
    for (int i = 1; i <= 3; ++i) {
        const auto component = match.captured(i).toUInt();
        // The pattern lets three digits through, so 256 to 999 must be refused here before they
        // spill into the next component.
        if (component > 255) {
            return std::nullopt;
        }
        rgb = (rgb << 8) | component;
    }
    std::uint32_t alpha = 0xFF;
    if (match.hasCaptured(4)) {
        const double a = match.captured(4).toDouble();
        if (a < 0.0 || a > 1.0) {
            return std::nullopt;
        }
        // Rounds to the nearest step: 0.5 gives 127.5 and so 128 (0x80).
        alpha = static_cast<std::uint32_t>(std::lround(a * 255.0));
    }
    return Color((alpha << 24) | rgb);
}

} // namespace tc
