/*
 * Combines the theme mode and the system brightness into one dark flag, from which colours and
 * text styles are computed at each read. The setters of both inputs take the old flag, store the
 * new input and let updateDark compare, so darkChanged, which the colour and style properties
 * notify through, fires only when the result differs. Brightness comes from the application
 * palette and is followed by an event filter on the application object, so that object must exist
 * before the first call of instance(). Applying a mode and saving it are separate calls.
 */
#include "loomkit_theme.h"

#include "core/app/preference_keys.h"
#include "core/app/preferences_store.h"
#include "core/values/error.h"
#include "kit/shared_singleton.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QQmlEngine>

namespace tc::ui {

namespace {

const QString kThemeModeKey = QString(prefkeys::kThemeMode);

// One row of the typography table. The colour is a pointer to a ThemeColors member, not a value,
// so the same row serves the light and the dark set; textStyle applies it to the set it is given.
struct StyleDef {
    QString (*family)();
    QRgb ThemeColors::*color;
    qreal size;
    int weight; // 0: not given
};

StyleDef styleDefFor(LoomkitTheme::TextStyleName name) {
    using N = LoomkitTheme::TextStyleName;
    switch (name) {
    case N::HeadlineMedium:
        return {&LoomkitTheme::urbanistFamily, &ThemeColors::primaryText, 28, 500};
    case N::HeadlineSmall:
        return {&LoomkitTheme::urbanistFamily, &ThemeColors::primaryText, 20, 500};
    case N::TitleLarge:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::primaryText, 22, 500};
    case N::TitleSmall:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::info, 16, 500};
    case N::LabelLarge:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::secondaryText, 14, 500};
    case N::LabelMedium:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::secondaryText, 12, 500};
    case N::LabelSmall:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::secondaryText, 11, 500};
    case N::BodyLarge:
        // Weight 0 draws like the 400 of BodyMedium, but it stays "not given" through
        // overrideStyle and compares unequal to 400.
        return {&LoomkitTheme::manropeFamily, &ThemeColors::primaryText, 16, 0};
    case N::BodyMedium:
        return {&LoomkitTheme::manropeFamily, &ThemeColors::primaryText, 14, 400};
    }
    // Reached only by a value outside the enum, which gets the BodyMedium row. With no default
    // label in the switch, compilers can still warn about an enumerator that has no case.
    return {&LoomkitTheme::manropeFamily, &ThemeColors::primaryText, 14, 400};
}

} // namespace

LoomkitTheme::LoomkitTheme() : m_systemDark(paletteIsDark()) {
    // Without an application object no filter is installed and paletteIsDark has answered false,
    // so the theme starts light and changes only through the setters.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

LoomkitTheme& LoomkitTheme::instance() {
    // Deliberately leaked: QML engines may still hold it during shutdown.
    static auto* theme = new LoomkitTheme();
    return *theme;
}

LoomkitTheme* LoomkitTheme::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

void LoomkitTheme::initialize(const std::shared_ptr<PreferencesStore>& store) {
    m_store = store;
    // The handle has to be stored first, because storedThemeMode reads through it. A stored mode
    // equal to the one in force emits nothing.
    setThemeMode(storedThemeMode());
}

void LoomkitTheme::resetForTesting() {
    m_store.reset();
    setThemeMode(ThemeMode::System);
    // Width 0 classifies as Mobile, the value m_deviceSize starts with, and going through
    // getDeviceSize notifies bindings if that is a change.
    getDeviceSize(0);
}

LoomkitTheme::ThemeMode LoomkitTheme::storedThemeMode() const {
    const std::shared_ptr<PreferencesStore> store = m_store.lock();
    if (!store) {
        return ThemeMode::System;
    }
    try {
        const std::optional<bool> dark = store->getBool(kThemeModeKey);
        // Absent and false mean different modes, so presence is tested before the value is read.
        if (!dark) {
            return ThemeMode::System;
        }
        return *dark ? ThemeMode::Dark : ThemeMode::Light;
    } catch (const ConversionError& e) {
        qWarning().noquote() << "Theme mode in preferences is not a boolean; following the system"
                             << e.what();
        return ThemeMode::System;
    }
}

void LoomkitTheme::saveThemeMode(ThemeMode mode) {
    const std::shared_ptr<PreferencesStore> store = m_store.lock();
    if (!store) {
        return;
    }
    // The store logs a failed write itself; the mode in force is unaffected.
    switch (mode) {
    case ThemeMode::Dark:
        (void)store->setBool(kThemeModeKey, true);
        break;
    case ThemeMode::Light:
        (void)store->setBool(kThemeModeKey, false);
        break;
    // Must stay the inverse of storedThemeMode, which reads a missing key as System.
    case ThemeMode::System:
        (void)store->remove(kThemeModeKey);
        break;
    }
}

void LoomkitTheme::setThemeMode(ThemeMode mode) {
    if (mode == m_themeMode) {
        return;
    }
    // Taken before the assignment, as isDark depends on m_themeMode. On a dark system, going from
    // System to Dark emits themeModeChanged alone; going from System to Light emits darkChanged as
    // well.
    const bool wasDark = isDark();
    m_themeMode = mode;
    emit themeModeChanged();
    updateDark(wasDark);
}

void LoomkitTheme::setSystemDark(bool dark) {
    if (dark == m_systemDark) {
        return;
    }
    // While the mode is Light or Dark the flag does not depend on the system, so only
    // systemDarkChanged is emitted; the new value takes effect once the mode returns to System.
    const bool wasDark = isDark();
    m_systemDark = dark;
    emit systemDarkChanged();
    updateDark(wasDark);
}

bool LoomkitTheme::isDark() const {
    switch (m_themeMode) {
    case ThemeMode::Dark:
        return true;
    case ThemeMode::Light:
        return false;
    case ThemeMode::System:
        break;
    }
    return m_systemDark;
}

void LoomkitTheme::updateDark(bool wasDark) {
    if (isDark() != wasDark) {
        emit darkChanged();
    }
}

bool LoomkitTheme::paletteIsDark() {
    // The palette belongs to QGuiApplication. The cast also gives null when there is no
    // application at all, so both cases count as light.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    const QPalette palette = QGuiApplication::palette();
    // Equal lightness counts as light. A window at 30 with text at 230 is dark.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool LoomkitTheme::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, so the receiver is
    // checked as well as the type.
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        setSystemDark(paletteIsDark());
    }
    // The base class returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

LoomkitTheme::DeviceSize LoomkitTheme::deviceSizeForWidth(qreal width) {
    // Widths may be fractional: 478.5 is Mobile, while 479 and 990.5 are Tablet.
    if (width < 479) {
        return DeviceSize::Mobile;
    }
    if (width >= 991) {
        return DeviceSize::Desktop;
    }
    return DeviceSize::Tablet;
}

LoomkitTheme::DeviceSize LoomkitTheme::getDeviceSize(qreal width) {
    const DeviceSize size = deviceSizeForWidth(width);
    // Signals a change of class, not of width: resizing from 500 to 900 stays Tablet and emits
    // nothing. The member is set before the signal so that handlers read the new class.
    if (size != m_deviceSize) {
        m_deviceSize = size;
        emit deviceSizeChanged();
    }
    return size;
}

LKTextStyle LoomkitTheme::textStyle(TextStyleName name, const ThemeColors& colors) {
    const StyleDef def = styleDefFor(name);
    LKTextStyle style;
    style.fontFamily = def.family();
    // fromRgba keeps the alpha of the colour; constructing a QColor directly from a QRgb would
    // make it opaque.
    style.color = QColor::fromRgba(colors.*def.color);
    style.fontSize = def.size;
    style.fontWeight = def.weight;
    return style;
}

LKTextStyle LoomkitTheme::overrideStyle(const LKTextStyle& style, const OverrideArgs& args) {
    LKTextStyle result;
    if (args.useHostedFont) {
        // A fresh style: only what is listed here comes from `style`.
        result.fontFamily = args.fontFamily.value_or(style.fontFamily);
        result.color = args.color.value_or(style.color);
        result.fontSize = args.fontSize.value_or(style.fontSize);
        result.fontWeight = args.fontWeight.value_or(style.fontWeight);
        result.italic = args.italic.value_or(style.italic);
    } else {
        result = style;
        if (args.fontFamily) {
            result.fontFamily = *args.fontFamily;
        }
        if (args.color) {
            result.color = *args.color;
        }
        if (args.fontSize) {
            result.fontSize = *args.fontSize;
        }
        if (args.fontWeight) {
            result.fontWeight = *args.fontWeight;
        }
        if (args.italic) {
            result.italic = *args.italic;
        }
    }
    // These two resets apply to both branches. An absent line height gives 0, not the value of the
    // style: overriding only the size of a style with line height 1.5 loses the 1.5, so callers
    // must pass it again.
    result.letterSpacing = 0;
    result.lineHeight = args.lineHeight.value_or(0);
    return result;
}

LKTextStyle LoomkitTheme::override(const LKTextStyle& style, const QVariantMap& args) const {
    OverrideArgs parsed;
    const auto given = [&args](const char* key) -> std::optional<QVariant> {
        const auto it = args.constFind(QString::fromLatin1(key));
        // A missing key, undefined and null all count as not given, so a QML caller can pass an
        // unset property and keep the value of the style.
        if (it == args.constEnd() || !it->isValid() || it->isNull()) {
            return std::nullopt;
        }
        return *it;
    };
    if (const auto v = given("fontFamily")) {
        parsed.fontFamily = v->toString();
    }
    if (const auto v = given("useHostedFont")) {
        parsed.useHostedFont = v->toBool();
    }
    if (const auto v = given("color")) {
        const QColor c = v->value<QColor>();
        // A value that is not a colour is dropped, which leaves the colour of the style in place.
        if (c.isValid()) {
            parsed.color = c;
        }
    }
    if (const auto v = given("fontSize")) {
        parsed.fontSize = v->toReal();
    }
    if (const auto v = given("fontWeight")) {
        parsed.fontWeight = v->toInt();
    }
    if (const auto v = given("italic")) {
        // italic wins over fontStyle when both are given. Any fontStyle other than "italic" sets
        // italic to false explicitly, so it also turns off the italic of the style.
        parsed.italic = v->toBool();
    } else if (const auto s = given("fontStyle")) {
        parsed.italic = s->toString() == QLatin1String("italic");
    }
    if (const auto v = given("lineHeight")) {
        parsed.lineHeight = v->toReal();
    }
    return overrideStyle(style, parsed);
}

// Qt looks fonts up by family name, so these strings must match the names inside the bundled font
// files; on a mismatch Qt substitutes another font.
QString LoomkitTheme::manropeFamily() {
    return QStringLiteral("Manrope");
}
QString LoomkitTheme::urbanistFamily() {
    return QStringLiteral("Urbanist");
}
QString LoomkitTheme::plusJakartaSansFamily() {
    return QStringLiteral("Plus Jakarta Sans");
}
QString LoomkitTheme::iconFamily() {
    return QStringLiteral("Material Icons");
}

} // namespace tc::ui
