#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// A named text style of the theme: family, colour, size, weight and the few
// other attributes views set. A value type: QML reads it as
// `LoomkitTheme.bodyMedium.font` / `.color` and derives new ones with
// `LoomkitTheme.override(...)`.
//
// Units: fontSize is in logical pixels (QFont::setPixelSize); fontWeight is
// the CSS/OpenType scale 100..900 that QFont uses, 0 meaning "not given"
// (drawn as normal, 400). lineHeight is a multiple of the font size, 0 meaning
// "not given" (the font's own line spacing). An invalid colour means "not
// given": the control drawing the text picks its own.
class LKTextStyle {
    Q_GADGET
    QML_VALUE_TYPE(lkTextStyle)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(bool hasColor READ hasColor)
    Q_PROPERTY(qreal fontSize MEMBER fontSize)
    Q_PROPERTY(int fontWeight MEMBER fontWeight)
    Q_PROPERTY(bool italic MEMBER italic)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight)
    Q_PROPERTY(bool underline MEMBER underline)
    Q_PROPERTY(QFont font READ font)

public:
    QString fontFamily;
    QColor color;
    qreal fontSize = 14;
    int fontWeight = 0;
    bool italic = false;
    qreal letterSpacing = 0;
    qreal lineHeight = 0;
    bool underline = false;

    bool hasColor() const { return color.isValid(); }
    // The QFont for Text.font: family, pixel size, weight, italic, letter
    // spacing and underline. A size of 0 or less gives pixel size 1 (QFont
    // refuses 0); callers that treat size 0 as "no text" check fontSize.
    QFont font() const;
    // The same style with every attribute except the colour.
    Q_INVOKABLE tc::ui::LKTextStyle withoutColor() const;

    friend bool operator==(const LKTextStyle&, const LKTextStyle&) = default;
};

} // namespace tc::ui
