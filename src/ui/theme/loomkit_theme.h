#pragma once

#include "lk_text_style.h"
#include "theme_colors.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tc {
class PreferencesStore;
}

namespace tc::ui {

// The single source of the app's named colours and text styles, and the owner
// of the persisted theme mode. QML reads it as a singleton:
// `color: LoomkitTheme.primaryText`, `font: LoomkitTheme.bodyMedium.font`.
//
// Colours and styles follow `dark`: the theme mode in force resolved against
// the system's brightness. The mode in force (`themeMode`) starts as the
// persisted one once `initialize` has run; the root view changes it and
// persists it with `saveThemeMode`.
//
// One instance per process (`instance()`); every QML engine gets that same
// object, so C++ start-up code and the views share the preferences handle.
class LoomkitTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)
    enum class DeviceSize { Mobile, Tablet, Desktop };
    Q_ENUM(DeviceSize)

private:
    Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(DeviceSize deviceSize READ deviceSize NOTIFY deviceSizeChanged)

    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor alternate READ alternate NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryBackground READ primaryBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryBackground READ secondaryBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor accent4 READ accent4 NOTIFY darkChanged)
    Q_PROPERTY(QColor error READ error NOTIFY darkChanged)
    Q_PROPERTY(QColor info READ info NOTIFY darkChanged)
    Q_PROPERTY(QColor barrierColorDefault READ barrierColorDefault NOTIFY darkChanged)

    Q_PROPERTY(tc::ui::LKTextStyle headlineMedium READ headlineMedium NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle headlineSmall READ headlineSmall NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle titleLarge READ titleLarge NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle titleSmall READ titleSmall NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle labelLarge READ labelLarge NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle labelMedium READ labelMedium NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle labelSmall READ labelSmall NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle bodyLarge READ bodyLarge NOTIFY darkChanged)
    Q_PROPERTY(tc::ui::LKTextStyle bodyMedium READ bodyMedium NOTIFY darkChanged)

    Q_PROPERTY(QString titleLargeFamily READ manropeFamily CONSTANT)
    Q_PROPERTY(QString titleSmallFamily READ manropeFamily CONSTANT)
    Q_PROPERTY(QString labelLargeFamily READ manropeFamily CONSTANT)
    Q_PROPERTY(QString labelMediumFamily READ manropeFamily CONSTANT)
    Q_PROPERTY(QString bodyMediumFamily READ manropeFamily CONSTANT)
    Q_PROPERTY(QString headlineSmallFamily READ urbanistFamily CONSTANT)
    // The icon font, used by ligature name (`text: "chevron_right"`).
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

public:
    // The named text styles of the typography.
    enum class TextStyleName {
        HeadlineMedium,
        HeadlineSmall,
        TitleLarge,
        TitleSmall,
        LabelLarge,
        LabelMedium,
        LabelSmall,
        BodyLarge,
        BodyMedium,
    };

    // The optional arguments of `override`; absent ones are taken from the
    // style (hosted branch) or kept (copy branch), as `override` describes.
    struct OverrideArgs {
        std::optional<QString> fontFamily;
        bool useHostedFont = true;
        std::optional<QColor> color;
        std::optional<qreal> fontSize;
        std::optional<int> fontWeight;
        std::optional<bool> italic;
        std::optional<qreal> lineHeight;
    };

    static LoomkitTheme& instance();
    // The QML singleton factory: the process instance, owned by C++.
    static LoomkitTheme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Keeps the preferences handle for `storedThemeMode` and `saveThemeMode`
    // and takes the stored mode as the mode in force. Called once at start-up,
    // before the root view loads. The handle is held weakly: once its owner
    // (the shell) lets the store go, modes are applied but no longer saved.
    // A second call replaces the handle.
    void initialize(const std::shared_ptr<PreferencesStore>& store);
    // Drops the handle (tests; the app never calls it): the theme then
    // behaves as before `initialize`.
    void resetForTesting();
    bool isInitialized() const { return !m_store.expired(); }

    // The persisted mode under "__theme_mode__": absent = System, true = Dark,
    // false = Light. System before `initialize`, and also when the stored
    // value is not a boolean (the app never writes one; it is logged).
    Q_INVOKABLE tc::ui::LoomkitTheme::ThemeMode storedThemeMode() const;
    // Persists `mode`: Dark stores true, Light stores false, System removes
    // the key. Does nothing before `initialize`. A failed write is logged by
    // the store and otherwise ignored: callers do not wait for it.
    Q_INVOKABLE void saveThemeMode(tc::ui::LoomkitTheme::ThemeMode mode);

    ThemeMode themeMode() const { return m_themeMode; }
    void setThemeMode(ThemeMode mode);
    bool systemDark() const { return m_systemDark; }
    // The system's brightness. Qt 6.4 has no colour-scheme hint, so the theme
    // reads the application palette (dark when the window colour is darker
    // than the window text) and follows palette changes; tests set it here.
    void setSystemDark(bool dark);
    bool isDark() const;

    // Width below 479 is Mobile, 991 or more Desktop, anything else Tablet.
    static DeviceSize deviceSizeForWidth(qreal width);
    // Classifies `width` (the window's width in logical pixels), makes it the
    // process-wide current device size and returns it.
    Q_INVOKABLE tc::ui::LoomkitTheme::DeviceSize getDeviceSize(qreal width);
    DeviceSize deviceSize() const { return m_deviceSize; }

    static const ThemeColors& colorsFor(bool dark) {
        return dark ? kDarkModeTheme : kLightModeTheme;
    }
    const ThemeColors& colors() const { return colorsFor(isDark()); }

    // A named style in the given colour set. Every device size has the same
    // typography, so the device size does not enter.
    static LKTextStyle textStyle(TextStyleName name, const ThemeColors& colors);

    // Derives a style from `style` (views never use literal fonts):
    // - useHostedFont false: a copy of `style` with the family replaced by
    //   fontFamily (when given), colour, size, weight and italic replaced where
    //   given, line height set to lineHeight (absent clears it) and letter
    //   spacing 0; other attributes (underline) are kept.
    // - useHostedFont true (what every caller passes, as all three families
    //   are bundled): a new style in fontFamily (else the style's family) with
    //   colour, size, weight and italic given or else the style's, letter
    //   spacing 0 and line height lineHeight; nothing else is carried over.
    static LKTextStyle overrideStyle(const LKTextStyle& style, const OverrideArgs& args);
    // QML form: `LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily:
    // "Manrope", color: LoomkitTheme.primaryText, fontSize: 12, fontWeight:
    // 600})`. Keys: fontFamily, useHostedFont (default true), color, fontSize,
    // fontWeight, italic (or fontStyle: "italic" / "normal"), lineHeight.
    // Unknown keys are ignored.
    Q_INVOKABLE tc::ui::LKTextStyle override(const tc::ui::LKTextStyle& style,
                                             const QVariantMap& args = {}) const;

    QColor primary() const { return QColor::fromRgba(colors().primary); }
    QColor tertiary() const { return QColor::fromRgba(colors().tertiary); }
    QColor alternate() const { return QColor::fromRgba(colors().alternate); }
    QColor primaryText() const { return QColor::fromRgba(colors().primaryText); }
    QColor secondaryText() const { return QColor::fromRgba(colors().secondaryText); }
    QColor primaryBackground() const { return QColor::fromRgba(colors().primaryBackground); }
    QColor secondaryBackground() const { return QColor::fromRgba(colors().secondaryBackground); }
    QColor accent4() const { return QColor::fromRgba(colors().accent4); }
    QColor error() const { return QColor::fromRgba(colors().error); }
    QColor info() const { return QColor::fromRgba(colors().info); }
    QColor barrierColorDefault() const { return QColor::fromRgba(colors().barrierColorDefault); }

    LKTextStyle headlineMedium() const { return style(TextStyleName::HeadlineMedium); }
    LKTextStyle headlineSmall() const { return style(TextStyleName::HeadlineSmall); }
    LKTextStyle titleLarge() const { return style(TextStyleName::TitleLarge); }
    LKTextStyle titleSmall() const { return style(TextStyleName::TitleSmall); }
    LKTextStyle labelLarge() const { return style(TextStyleName::LabelLarge); }
    LKTextStyle labelMedium() const { return style(TextStyleName::LabelMedium); }
    LKTextStyle labelSmall() const { return style(TextStyleName::LabelSmall); }
    LKTextStyle bodyLarge() const { return style(TextStyleName::BodyLarge); }
    LKTextStyle bodyMedium() const { return style(TextStyleName::BodyMedium); }

    static QString manropeFamily();
    static QString urbanistFamily();
    static QString plusJakartaSansFamily();
    static QString iconFamily();

signals:
    void themeModeChanged();
    void systemDarkChanged();
    void darkChanged();
    void deviceSizeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LoomkitTheme();
    LKTextStyle style(TextStyleName name) const { return textStyle(name, colors()); }
    void updateDark(bool wasDark);
    static bool paletteIsDark();

    std::weak_ptr<PreferencesStore> m_store;
    ThemeMode m_themeMode = ThemeMode::System;
    bool m_systemDark = false;
    DeviceSize m_deviceSize = DeviceSize::Mobile;
};

} // namespace tc::ui
