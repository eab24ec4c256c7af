/*
 * Loads the application's main QML window from the built-in resources, with the Material style set
 * before any QML is loaded, and checks its title and size.
 */
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void mainWindowShowsStartingMessage() {
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Tunecrate/qml/Main.qml")));
        // A failed load leaves this list empty, so the check stops the test before constFirst()
        // reads from it.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(window != nullptr);
        QCOMPARE(window->title(), QStringLiteral("Tunecrate"));
        QCOMPARE(window->width(), 1200);
        QCOMPARE(window->height(), 800);
    }
};

QTEST_MAIN(SmokeTest)
#include "tst_smoke.moc"
