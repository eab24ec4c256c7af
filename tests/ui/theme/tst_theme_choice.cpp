// The theme a user chooses in the settings drawer, in the real app: in force
// at once, stored under "__theme_mode__", and still in force after a restart
// and after signing out (the sign-in screen shows in dark) and in again.

#include "app_driver.h"
#include "item_tree.h"
#include "qml_warnings.h"
#include "theme/loomkit_theme.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::ui::LoomkitTheme;
using Mode = LoomkitTheme::ThemeMode;

namespace {

const QString email = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse");

// What the preferences file holds under "__theme_mode__" (invalid: nothing).
QVariant storedThemeMode(const AppDriver& app) {
    QFile file(QDir(app.dataDir()).filePath(QStringLiteral("config/preferences.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .toVariantMap()
        .value(QStringLiteral("__theme_mode__"));
}

// The drawer's theme option with this label.
QQuickItem* themeOption(AppDriver& app, const QString& label) {
    QQuickItem* options = app.find(QStringLiteral("themeModeOptions"));
    for (int i = 0; options && i < 3; ++i) {
        QQuickItem* option = findItem(options, QStringLiteral("option_%1").arg(i));
        QQuickItem* text = findItem(option, QStringLiteral("label"));
        if (text && text->property("text").toString() == label)
            return option;
    }
    return nullptr;
}

bool showsSelected(AppDriver& app, const QString& label) {
    QQuickItem* option = themeOption(app, label);
    return option && option->property("selected").toBool();
}

} // namespace

class ThemeChoiceTest : public QObject {
    Q_OBJECT

    LoomkitTheme& theme = LoomkitTheme::instance();

    // The window shows the colours of the dark (or light) theme.
    bool windowIsDark(AppDriver& app, bool dark) {
        const QColor expected = QColor::fromRgba(LoomkitTheme::colorsFor(dark).primaryBackground);
        return QTest::qWaitFor(
            [&] { return theme.isDark() == dark && app.window()->color() == expected; }, 3000);
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() { qmlWarnings.clear(); }
    void cleanup() {
        theme.setSystemDark(false);
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theChoiceIsInForceAtOnceStoredAndKept_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QVariant>("stored");
        QTest::addRow("Light on a dark desktop")
            << QStringLiteral("Light") << true << false << QVariant(false);
        QTest::addRow("Dark on a light desktop")
            << QStringLiteral("Dark") << false << true << QVariant(true);
        QTest::addRow("System on a dark desktop")
            << QStringLiteral("System") << true << true << QVariant();
        QTest::addRow("System on a light desktop")
            << QStringLiteral("System") << false << false << QVariant();
    }
    void theChoiceIsInForceAtOnceStoredAndKept() {
        QFETCH(QString, label);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QFETCH(QVariant, stored);
        theme.setSystemDark(systemDark);
        AppDriver app;
        // A choice stored before, the opposite of the one made here.
        QVERIFY(app.writePreferences(dark ? QByteArrayLiteral(R"({"__theme_mode__": false})")
                                          : QByteArrayLiteral(R"({"__theme_mode__": true})")));
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(QStringLiteral("Ann Example"), email, password);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(windowIsDark(app, !dark));

        app.openDrawer();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(themeOption(app, label));
        QVERIFY(!showsSelected(app, label));
        app.click(themeOption(app, label));
        QVERIFY(windowIsDark(app, dark));
        QVERIFY(showsSelected(app, label));
        QCOMPARE(storedThemeMode(app), stored);

        // After a restart, signed in: the main screen in the choice, and the
        // drawer showing it.
        app.stop();
        QVERIFY(app.startAndSettle());
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        QVERIFY(windowIsDark(app, dark));
        app.openDrawer();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(showsSelected(app, label));

        // Signed out, the sign-in screen is dark; signed in again, the choice.
        app.click(QStringLiteral("logOutAction"));
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        QVERIFY(windowIsDark(app, true));
        QCOMPARE(storedThemeMode(app), stored);
        app.type(QStringLiteral("signInEmailInput"), email);
        app.type(QStringLiteral("signInPasswordInput"), password);
        app.click(QStringLiteral("logInButton"));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        QVERIFY(windowIsDark(app, dark));
        QCOMPARE(storedThemeMode(app), stored);
    }

    // A user who never chose sees the desktop's brightness on the main
    // screen (the sign-in screen's dark stays there), and follows it.
    void withoutAChoiceTheMainScreenFollowsTheDesktop() {
        theme.setSystemDark(false);
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(QStringLiteral("Ann Example"), email, password);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(theme.themeMode(), Mode::System);
        QVERIFY(windowIsDark(app, false));
        theme.setSystemDark(true);
        QVERIFY(windowIsDark(app, true));
    }
};

QTEST_MAIN(ThemeChoiceTest)
#include "tst_theme_choice.moc"
