// The theme's C++ side: colour sets, text styles, derived styles, device
// sizes, the persisted theme mode and the bundled fonts.
#include "bundled_fonts.h"
#include "core/app/preference_keys.h"
#include "core/app/preferences_store.h"
#include "loomkit_theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

using tc::PreferencesStore;
using tc::ui::LKTextStyle;
using tc::ui::LoomkitTheme;
using Mode = LoomkitTheme::ThemeMode;
using Size = LoomkitTheme::DeviceSize;
using StyleName = LoomkitTheme::TextStyleName;

// Qt Test runs the private slots in order on one object, and they share the single theme instance
// and one preferences path. A mode, store or file left by one test would therefore reach the next,
// which is why init() puts all three back to a known start. Slots ending in _data fill the rows
// for the slot with the same stem.
class LoomkitThemeTest : public QObject {
    Q_OBJECT

    LoomkitTheme& theme = LoomkitTheme::instance();
    // Lives as long as the test object, so the directory itself is shared by the tests; only the
    // preferences file inside it is removed between them.
    QTemporaryDir dir;

    // Gives a path only and creates nothing. Tests that open a second store on this path are
    // simulating a new program start, or checking what really reached the disk.
    QString prefsFile() const { return dir.filePath(QStringLiteral("prefs.json")); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // depend on each other either.
    void init() {
        theme.resetForTesting();
        // Fixes the system brightness to light whatever the machine running the tests uses. Tests
        // that expect Mode::System to resolve to light rely on this.
        theme.setSystemDark(false);
        // The result is ignored because having no file to remove is a normal case here.
        QFile::remove(prefsFile());
    }

    // Values are 0xAARRGGBB, so alpha is part of the comparison: accent4 goes from 0xCC (204 of
    // 255) in light mode to 0xB3 (179) in dark mode.
    void colorsMatchTheTableInBothModes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        QTest::addRow("primary") << QByteArray("primary") << 0xFF9489F5u << 0xFF9489F5u;
        QTest::addRow("tertiary") << QByteArray("tertiary") << 0xFF6D5FEDu << 0xFF6D5FEDu;
        QTest::addRow("alternate") << QByteArray("alternate") << 0xFFE0E3E7u << 0xFF22282Fu;
        QTest::addRow("primaryText") << QByteArray("primaryText") << 0xFF101213u << 0xFFFFFFFFu;
        QTest::addRow("secondaryText") << QByteArray("secondaryText") << 0xFF57636Cu << 0xFF95A1ACu;
        QTest::addRow("primaryBackground")
            << QByteArray("primaryBackground") << 0xFFF1F4F8u << 0xFF1A1F24u;
        QTest::addRow("secondaryBackground")
            << QByteArray("secondaryBackground") << 0xFFFFFFFFu << 0xFF101213u;
        QTest::addRow("accent4") << QByteArray("accent4") << 0xCCFFFFFFu << 0xB31D2428u;
        QTest::addRow("error") << QByteArray("error") << 0xFFE74852u << 0xFFE74852u;
        QTest::addRow("info") << QByteArray("info") << 0xFFFFFFFFu << 0xFFFFFFFFu;
        // The two alphas differ by one step, 127 against 128, so this row fails if both modes
        // share one value. The u suffix matters: 0x7F000000 fits in an int, and Qt Test requires
        // the streamed type to match the QRgb column.
        QTest::addRow("barrierColorDefault")
            << QByteArray("barrierColorDefault") << 0x7F000000u << 0x80000000u;
    }
    void colorsMatchTheTableInBothModes() {
        QFETCH(QByteArray, name);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        // Read through the meta-object: that is what QML bindings see.
        theme.setThemeMode(Mode::Light);
        // A name that is not a property gives an invalid QVariant and then an invalid colour,
        // which reads as opaque black. No row expects that value, so a renamed property fails
        // here.
        QCOMPARE(theme.property(name.constData()).value<QColor>().rgba(), light);
        theme.setThemeMode(Mode::Dark);
        QCOMPARE(theme.property(name.constData()).value<QColor>().rgba(), dark);
    }

    void textStylesMatchTheTypography_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QByteArray>("colorName");
        QTest::addColumn<qreal>("size");
        // A weight of 0 means that the style does not give one.
        QTest::addColumn<int>("weight");
        const QString manrope = QStringLiteral("Manrope");
        const QString urbanist = QStringLiteral("Urbanist");
        QTest::addRow("headlineMedium")
            << QByteArray("headlineMedium") << urbanist << QByteArray("primaryText") << 28.0 << 500;
        QTest::addRow("headlineSmall")
            << QByteArray("headlineSmall") << urbanist << QByteArray("primaryText") << 20.0 << 500;
        QTest::addRow("titleLarge")
            << QByteArray("titleLarge") << manrope << QByteArray("primaryText") << 22.0 << 500;
        QTest::addRow("titleSmall")
            << QByteArray("titleSmall") << manrope << QByteArray("info") << 16.0 << 500;
        QTest::addRow("labelLarge")
            << QByteArray("labelLarge") << manrope << QByteArray("secondaryText") << 14.0 << 500;
        QTest::addRow("labelMedium")
            << QByteArray("labelMedium") << manrope << QByteArray("secondaryText") << 12.0 << 500;
        QTest::addRow("labelSmall")
            << QByteArray("labelSmall") << manrope << QByteArray("secondaryText") << 11.0 << 500;
        QTest::addRow("bodyLarge (weight not given)")
            << QByteArray("bodyLarge") << manrope << QByteArray("primaryText") << 16.0 << 0;
        QTest::addRow("bodyMedium")
            << QByteArray("bodyMedium") << manrope << QByteArray("primaryText") << 14.0 << 400;
    }
    // Runs each row in both modes, because only the colour of a style may follow the mode; family,
    // size and weight must stay the same.
    void textStylesMatchTheTypography() {
        QFETCH(QByteArray, name);
        QFETCH(QString, family);
        QFETCH(QByteArray, colorName);
        QFETCH(qreal, size);
        QFETCH(int, weight);
        for (const Mode mode : {Mode::Light, Mode::Dark}) {
            theme.setThemeMode(mode);
            const auto style = theme.property(name.constData()).value<LKTextStyle>();
            QCOMPARE(style.fontFamily, family);
            // Compares with the theme's own colour property, not a fixed value. The colour table
            // test pins the actual values, so this one only checks which colour the style is tied
            // to.
            QCOMPARE(style.color, theme.property(colorName.constData()).value<QColor>());
            QCOMPARE(style.fontSize, size);
            QCOMPARE(style.fontWeight, weight);
            QCOMPARE(style.font().pixelSize(), qRound(size));
            // The field keeps 0 while the built font falls back to 400. bodyLarge thus has field 0
            // and font weight 400, whereas bodyMedium has 400 in both.
            QCOMPARE(style.font().weight(), weight == 0 ? 400 : weight);
        }
    }

    // The colour comes from info, which is white in both modes, and not from primaryText, which
    // turns dark in light mode.
    void titleSmallIsWhiteInBothModes() {
        theme.setThemeMode(Mode::Light);
        QCOMPARE(theme.titleSmall().color, QColor(Qt::white));
        theme.setThemeMode(Mode::Dark);
        QCOMPARE(theme.titleSmall().color, QColor(Qt::white));
    }

    void familiesByName() {
        for (const char* name : {"titleLargeFamily",
                                 "titleSmallFamily",
                                 "labelLargeFamily",
                                 "labelMediumFamily",
                                 "bodyMediumFamily"}) {
            QCOMPARE(theme.property(name).toString(), QStringLiteral("Manrope"));
        }
        QCOMPARE(theme.property("headlineSmallFamily").toString(), QStringLiteral("Urbanist"));
    }

    // Leaves useHostedFont at its default. On that path only the family, size, weight and colour
    // are taken from the arguments or the base, and the other attributes checked here start again
    // from their defaults.
    void hostedOverrideBuildsAFreshStyle() {
        LKTextStyle base = LoomkitTheme::textStyle(StyleName::BodyMedium, tc::ui::kLightModeTheme);
        // These three are set to non-default values so that the checks for false and 0 below can
        // pass only if the override really drops them.
        base.underline = true;
        base.letterSpacing = 2;
        base.lineHeight = 1.5;

        LoomkitTheme::OverrideArgs args;
        args.fontFamily = QStringLiteral("Plus Jakarta Sans");
        args.fontSize = 12;
        args.fontWeight = 600;
        const LKTextStyle derived = LoomkitTheme::overrideStyle(base, args);
        QCOMPARE(derived.fontFamily, QStringLiteral("Plus Jakarta Sans"));
        QCOMPARE(derived.fontSize, 12.0);
        QCOMPARE(derived.fontWeight, 600);
        QCOMPARE(derived.color, base.color); // not given: the style's
        QCOMPARE(derived.italic, false);
        QCOMPARE(derived.letterSpacing, 0.0);
        QCOMPARE(derived.lineHeight, 0.0);  // the given line height: none
        QCOMPARE(derived.underline, false); // decorations are not carried over
    }

    // With useHostedFont off the base is copied, so the underline survives. Letter spacing is
    // still reset, from 2 to 0, because it was not given; it is not inherited on either path.
    void copyingOverrideKeepsOtherAttributes() {
        LKTextStyle base = LoomkitTheme::textStyle(StyleName::LabelSmall, tc::ui::kDarkModeTheme);
        base.underline = true;
        base.letterSpacing = 2;

        LoomkitTheme::OverrideArgs args;
        args.useHostedFont = false;
        args.color = QColor(Qt::red);
        args.lineHeight = 1.2;
        const LKTextStyle derived = LoomkitTheme::overrideStyle(base, args);
        QCOMPARE(derived.fontFamily, base.fontFamily);
        QCOMPARE(derived.color, QColor(Qt::red));
        QCOMPARE(derived.fontSize, base.fontSize);
        QCOMPARE(derived.underline, true);
        QCOMPARE(derived.letterSpacing, 0.0);
        QCOMPARE(derived.lineHeight, 1.2);
    }

    // Arguments arrive as loosely typed values and are converted: "#6d5fed" becomes a colour, the
    // integer 12 a size of 12.0 and "italic" a flag. A key that is not known is ignored and does
    // not spoil the others.
    void overrideFromQmlArgumentMap() {
        const LKTextStyle base = theme.bodyMedium();
        const LKTextStyle derived =
            theme.override(base,
                           {{QStringLiteral("fontFamily"), QStringLiteral("Manrope")},
                            {QStringLiteral("color"), QStringLiteral("#6d5fed")},
                            {QStringLiteral("fontSize"), 12},
                            {QStringLiteral("fontWeight"), 600},
                            {QStringLiteral("fontStyle"), QStringLiteral("italic")},
                            {QStringLiteral("unknown"), 1}});
        QCOMPARE(derived.color, QColor(0x6D, 0x5F, 0xED));
        QCOMPARE(derived.fontSize, 12.0);
        QCOMPARE(derived.fontWeight, 600);
        QCOMPARE(derived.italic, true);
        // No arguments: the style with letter spacing 0 and no line height.
        LKTextStyle expected = base;
        expected.letterSpacing = 0;
        expected.lineHeight = 0;
        QCOMPARE(theme.override(base), expected);
    }

    // Putting the colour back must give a style equal to the original, which shows that no other
    // compared field changed.
    void withoutColorDropsOnlyTheColor() {
        const LKTextStyle style = theme.titleLarge();
        const LKTextStyle plain = style.withoutColor();
        QVERIFY(!plain.hasColor());
        LKTextStyle recoloured = plain;
        recoloured.color = style.color;
        QCOMPARE(recoloured, style);
    }

    // Each limit belongs to the larger size: widths below 479 are Mobile, from 479 up to but not
    // including 991 Tablet, and from 991 Desktop. The fractional rows catch a width that is
    // rounded before it is compared.
    void deviceSizeByWidth_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<Size>("expected");
        QTest::addRow("0") << 0.0 << Size::Mobile;
        QTest::addRow("478.9") << 478.9 << Size::Mobile;
        QTest::addRow("479") << 479.0 << Size::Tablet;
        QTest::addRow("990.9") << 990.9 << Size::Tablet;
        QTest::addRow("991") << 991.0 << Size::Desktop;
        QTest::addRow("1200") << 1200.0 << Size::Desktop;
    }
    void deviceSizeByWidth() {
        QFETCH(qreal, width);
        QFETCH(Size, expected);
        QCOMPARE(LoomkitTheme::deviceSizeForWidth(width), expected);
        QCOMPARE(theme.getDeviceSize(width), expected);
        QCOMPARE(theme.deviceSize(), expected); // the lookup updates the current size
    }

    void withNoStoredModeTheSystemBrightnessRules() {
        const auto store = std::make_shared<PreferencesStore>(prefsFile());
        theme.initialize(store);
        QCOMPARE(theme.storedThemeMode(), Mode::System);
        QCOMPARE(theme.themeMode(), Mode::System);
        // Created after initialize() so that it counts only the change caused by
        // setSystemDark(true), which must be exactly one signal.
        QSignalSpy darkChanged(&theme, &LoomkitTheme::darkChanged);
        QVERIFY(!theme.isDark());
        theme.setSystemDark(true);
        QVERIFY(theme.isDark());
        QCOMPARE(darkChanged.size(), 1);
        QCOMPARE(theme.primaryText(), QColor(Qt::white));
    }

    // The shell that owned the store has ended: a mode chosen afterwards is
    // applied and not saved, and nothing reads the store that is gone.
    void aModeChosenAfterTheStoreHasGoneIsAppliedOnly() {
        auto store = std::make_shared<PreferencesStore>(prefsFile());
        theme.initialize(store);
        QVERIFY(theme.isInitialized());
        // This was the last owner, so the store is destroyed here. The next check holds only
        // because the theme does not keep the store alive itself.
        store.reset();
        QVERIFY(!theme.isInitialized());
        theme.saveThemeMode(Mode::Dark);
        theme.setThemeMode(Mode::Dark);
        QVERIFY(theme.isDark());
        QCOMPARE(theme.storedThemeMode(), Mode::System);
        // Opens a new store on the same path to look at the file and not at anything the theme
        // remembers.
        QVERIFY(!PreferencesStore(prefsFile()).contains(QString(tc::prefkeys::kThemeMode)));
    }

    // The stored form is true for dark, false for light and no key at all for system. Undefined
    // stands for the missing key in the table.
    void savedModeIsStoredAndRestoredAtTheNextStart_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("darkWithLightSystem");
        QTest::addRow("dark") << Mode::Dark << QJsonValue(true) << true;
        QTest::addRow("light") << Mode::Light << QJsonValue(false) << false;
        QTest::addRow("system removes the key")
            << Mode::System << QJsonValue(QJsonValue::Undefined) << false;
    }
    void savedModeIsStoredAndRestoredAtTheNextStart() {
        QFETCH(Mode, mode);
        QFETCH(QJsonValue, stored);
        QFETCH(bool, darkWithLightSystem);
        {
            const auto store = std::make_shared<PreferencesStore>(prefsFile());
            // Seeds the opposite of what the row expects, so each save has to change something:
            // dark starts from false, light from true, and system starts from true and must remove
            // the key.
            QVERIFY(store->setBool(QString(tc::prefkeys::kThemeMode), mode != Mode::Dark));
            theme.initialize(store);
            theme.saveThemeMode(mode);
            // Clears the theme's own state, so the mode seen after the second initialize() can
            // come only from the file.
            theme.resetForTesting();
        }
        // The next start reads the file afresh.
        const auto reopened = std::make_shared<PreferencesStore>(prefsFile());
        // An absent key reads as a null value here, so Undefined is mapped to null for the
        // comparison. A stored null would look the same, which is why contains() is checked next.
        QCOMPARE(reopened->value(QString(tc::prefkeys::kThemeMode)).value_or(QJsonValue()),
                 stored.isUndefined() ? QJsonValue() : stored);
        QCOMPARE(reopened->contains(QString(tc::prefkeys::kThemeMode)), !stored.isUndefined());
        theme.initialize(reopened);
        QCOMPARE(theme.themeMode(), mode);
        QCOMPARE(theme.isDark(), darkWithLightSystem);
    }

    // Dark at the end comes from the system brightness, not from the save: without a store the
    // save creates no file and the stored mode still reads as System.
    void beforeInitializeTheSystemRulesAndSavingDoesNothing() {
        theme.setSystemDark(true);
        QCOMPARE(theme.storedThemeMode(), Mode::System);
        theme.saveThemeMode(Mode::Dark);
        QVERIFY(!QFile::exists(prefsFile()));
        QVERIFY(theme.isDark());
    }

    void aNonBooleanStoredModeFollowsTheSystem() {
        const auto store = std::make_shared<PreferencesStore>(prefsFile());
        QVERIFY(store->setString(QString(tc::prefkeys::kThemeMode), QStringLiteral("dark")));
        const QRegularExpression logged(QStringLiteral("not a boolean"));
        // One ignoreMessage() covers one warning, and the test fails if that warning never comes.
        // It is registered twice because initialize() and storedThemeMode() each read the bad
        // value and warn.
        QTest::ignoreMessage(QtWarningMsg, logged);
        theme.initialize(store);
        QTest::ignoreMessage(QtWarningMsg, logged);
        QCOMPARE(theme.storedThemeMode(), Mode::System);
        QCOMPARE(theme.themeMode(), Mode::System);
    }

    void bundledFontsProvideEveryFamilyAndWeight() {
        const QStringList families = tc::ui::loadBundledFonts();
        // Material Icons is checked for presence only; the weights below are checked for the three
        // text families.
        for (const char* family : {"Manrope", "Plus Jakarta Sans", "Urbanist", "Material Icons"}) {
            QVERIFY2(families.contains(QString::fromLatin1(family)), family);
        }
        for (const QString& family : {LoomkitTheme::manropeFamily(),
                                      LoomkitTheme::plusJakartaSansFamily(),
                                      LoomkitTheme::urbanistFamily()}) {
            for (const int weight : {400, 500, 600, 700}) {
                LKTextStyle style;
                style.fontFamily = family;
                style.fontWeight = weight;
                // QFontInfo describes the font actually matched, while QFont only repeats the
                // request. A missing weight or family would show up here as a substitute.
                const QFontInfo info(style.font());
                QCOMPARE(info.family(), family);
                QCOMPARE(info.weight(), weight);
            }
        }
    }
};

// Creates the application object before the test object, which the font checks need. The moc
// include below is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(LoomkitThemeTest)
#include "tst_loomkit_theme.moc"
