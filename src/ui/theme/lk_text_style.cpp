/*
 * Converts a theme text style to the QFont that Qt draws with.
 */
#include "lk_text_style.h"

#include <QtMath>

namespace tc::ui {

QFont LKTextStyle::font() const {
    QFont f(fontFamily);
    // Rounds to whole pixels: 13.5 becomes 14, and 0.3 would become 0 but is raised to 1.
    f.setPixelSize(fontSize > 0 ? qMax(1, qRound(fontSize)) : 1);
    f.setWeight(static_cast<QFont::Weight>(fontWeight > 0 ? fontWeight : 400));
    f.setItalic(italic);
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setUnderline(underline);
    return f;
}

LKTextStyle LKTextStyle::withoutColor() const {
    LKTextStyle copy = *this;
    copy.color = QColor();
    return copy;
}

} // namespace tc::ui
