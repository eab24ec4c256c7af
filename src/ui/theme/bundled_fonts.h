#pragma once

#include <QStringList>

namespace tc::ui {

// Adds the fonts bundled in the app's resources (":/assets/fonts/...") to the
// application's font database: Manrope, Plus Jakarta Sans and Urbanist in the
// weights 400, 500, 600 and 700, and the Material Icons font. Call once after
// the QGuiApplication exists and before the first view loads; later calls do
// nothing. Returns the families now available from the bundle; a font file
// that cannot be loaded is logged and left out (text then falls back to the
// system's fonts rather than stopping start-up).
QStringList loadBundledFonts();

// The resource paths of every bundled font file.
QStringList bundledFontFiles();

} // namespace tc::ui
