#pragma once

#include <QRgb>

namespace tc::ui {

// One colour set of the theme: every named colour as 0xAARRGGBB. The light
// and dark sets agree on primary, tertiary, error and info and differ in all
// the others.
struct ThemeColors {
    QRgb primary;
    QRgb tertiary;
    QRgb alternate;
    QRgb primaryText;
    QRgb secondaryText;
    QRgb primaryBackground;
    QRgb secondaryBackground;
    QRgb accent4;
    QRgb error;
    QRgb info;
    // The dimming layer behind dialogs that ask for the theme's barrier.
    QRgb barrierColorDefault;
};

inline constexpr ThemeColors kLightModeTheme{
    .primary = 0xFF9489F5,
    .tertiary = 0xFF6D5FED,
    .alternate = 0xFFE0E3E7,
    .primaryText = 0xFF101213,
    .secondaryText = 0xFF57636C,
    .primaryBackground = 0xFFF1F4F8,
    .secondaryBackground = 0xFFFFFFFF,
    .accent4 = 0xCCFFFFFF,
    .error = 0xFFE74852,
    .info = 0xFFFFFFFF,
    .barrierColorDefault = 0x7F000000,
};

inline constexpr ThemeColors kDarkModeTheme{
    .primary = 0xFF9489F5,
    .tertiary = 0xFF6D5FED,
    .alternate = 0xFF22282F,
    .primaryText = 0xFFFFFFFF,
    .secondaryText = 0xFF95A1AC,
    .primaryBackground = 0xFF1A1F24,
    .secondaryBackground = 0xFF101213,
    .accent4 = 0xB31D2428,
    .error = 0xFFE74852,
    .info = 0xFFFFFFFF,
    .barrierColorDefault = 0x80000000,
};

} // namespace tc::ui
