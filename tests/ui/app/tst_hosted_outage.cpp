// The real app in hosted mode when the document database goes out of reach:
// the sidebar and the track list say they are not up to date, keeping what
// they showed; a write that cannot be saved says what was lost; and once the
// database is back the lists are live again. The app reaches the emulator
// through a proxy that the test cuts.

#include "app_driver.h"
#include "hosted_outage.h"
#include "library_seed.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"

#include <QQuickStyle>
#include <QTest>

using namespace library_seed;
using tc::ui::SnackBarController;

class HostedOutageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!AppDriver::hosted())
            QSKIP(
                "Needs the app on the emulators (TUNECRATE_CONFIG, as ui_hosted_outage runs it).");
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
    }
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theListsSayTheyAreNotLiveAndAWriteThatCannotBeSavedSaysSo() {
        hosted_outage::Outage outage;
        QVERIFY(outage.ready());
        // (The outage ends with the test, whatever happens.)
        const auto restore = qScopeGuard([&outage] { outage.end(); });
        AppDriver app;
        hosted_outage::useQuickRetries(app);
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(
            QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QStringLiteral("ann-secret"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(hosted_outage::seedAndSelectPlaylist());
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("setName")) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("playerTitle")) != nullptr, 10000);
        QVERIFY(!app.find(QStringLiteral("sidebarNotLive")));
        QVERIFY(!app.find(QStringLiteral("trackListNotLive")));

        outage.begin();
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) != nullptr, 15000);
        QVERIFY(app.find(QStringLiteral("trackListNotLive")) != nullptr);
        // What the lists showed stays.
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("setName")),
                 QStringLiteral("Studio Sessions"));

        // A rename that cannot reach the database: the snack bar names it.
        std::optional<tc::Status> saved;
        QObject context;
        auth().store().update(hosted_outage::set(),
                              {{QStringLiteral("set_name"), tc::Value(QStringLiteral("Renamed"))}},
                              &context,
                              [&saved](const tc::Status& s) { saved = s; });
        QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 15000);
        QVERIFY(!saved->ok());
        QTRY_VERIFY2_WITH_TIMEOUT(
            hosted_outage::visibleText(app, QStringLiteral("snackBarText"))
                .startsWith(QStringLiteral("Not saved: set \"Studio Sessions\" (")),
            qPrintable(SnackBarController::instance().text()),
            5000);

        outage.end();
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) == nullptr, 20000);
        QVERIFY(!app.find(QStringLiteral("trackListNotLive")));
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("setName")),
                 QStringLiteral("Studio Sessions"));
    }
};

QTEST_MAIN(HostedOutageTest)
#include "tst_hosted_outage.moc"
