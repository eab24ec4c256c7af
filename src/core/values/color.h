#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace tc {

// A colour as 0xAARRGGBB. Kept in the core instead of QColor so that the core
// links Qt Core only; the UI converts with QColor::fromRgba(argb()).
class Color {
public:
    constexpr explicit Color(std::uint32_t argb = 0xFF000000) : m_argb(argb) {}

    constexpr std::uint32_t argb() const { return m_argb; }
    constexpr int alpha() const { return static_cast<int>((m_argb >> 24) & 0xFF); }
    constexpr int red() const { return static_cast<int>((m_argb >> 16) & 0xFF); }
    constexpr int green() const { return static_cast<int>((m_argb >> 8) & 0xFF); }
    constexpr int blue() const { return static_cast<int>(m_argb & 0xFF); }

    // The stored CSS form: "#rrggbb", then "aa" only when alpha is not 255;
    // shortened to one digit per pair when every pair has two equal digits.
    // 0xFF6D5FED gives #6d5fed, 0xFF112233 gives #123, 0x80FF0000 gives #ff000080.
    QString toCssString() const;

    // Parses "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (case-insensitive), and
    // "rgb(r, g, b)" / "rgba(r, g, b, a)" with a in 0..1. Surrounding blanks are
    // ignored. Anything else gives no colour.
    static std::optional<Color> fromCssString(const QString& text);

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    std::uint32_t m_argb;
};

inline size_t qHash(const Color& c, size_t seed = 0) {
    return ::qHash(c.argb(), seed);
}

} // namespace tc
