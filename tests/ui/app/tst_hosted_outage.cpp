// The real app in hosted mode when the document database goes out of reach:
// the sidebar and the track list say they are not up to date, keeping what
// they showed; a write made meanwhile shows at once and is kept on this
// machine, with nothing said about it; and once the database is back it is
// saved there and the lists are live again. The app reaches the emulator
// through a proxy that the test cuts.

#include "app_driver.h"
#include "hosted_outage.h"
#include "library_seed.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"

#include <QDir>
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

    void theListsSayTheyAreNotLiveAndAWriteMadeMeanwhileIsSavedWhenTheDatabaseIsBack() {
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

        // A rename that cannot reach the database: shown at once, kept on
        // this machine (its caller goes on), and nothing said as lost.
        std::optional<tc::Status> saved;
        QObject context;
        auth().store().update(hosted_outage::set(),
                              {{QStringLiteral("set_name"), tc::Value(QStringLiteral("Renamed"))}},
                              &context,
                              [&saved](const tc::Status& s) { saved = s; });
        QTRY_COMPARE_WITH_TIMEOUT(hosted_outage::visibleText(app, QStringLiteral("setName")),
                                  QStringLiteral("Renamed"),
                                  2000);
        QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 15000);
        QVERIFY(saved->ok());
        QVERIFY(auth().store().pendingWriteCount() >= 1);
        QVERIFY2(!SnackBarController::instance().text().startsWith(QStringLiteral("Not saved")),
                 qPrintable(SnackBarController::instance().text()));

        outage.end();
        QTRY_COMPARE_WITH_TIMEOUT(auth().store().pendingWriteCount(), 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) == nullptr, 20000);
        QVERIFY(!app.find(QStringLiteral("trackListNotLive")));
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("setName")),
                 QStringLiteral("Renamed"));
    }

    // A start of the app while the database cannot be reached shows the
    // sidebar and the selected playlist from this machine's copy, with a
    // change made before the quit, and says quietly that it is not live.
    void aStartDuringTheOutageShowsTheLibraryFromThisMachine() {
        hosted_outage::Outage outage;
        QVERIFY(outage.ready());
        const auto restore = qScopeGuard([&outage] { outage.end(); });
        AppDriver app;
        hosted_outage::useQuickRetries(app);
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(
            QStringLiteral("Cy"), QStringLiteral("cy@example.com"), QStringLiteral("cy-secret"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(hosted_outage::seedAndSelectPlaylist());
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("playerTitle")) != nullptr, 10000);

        outage.begin();
        QObject context;
        auth().store().update(hosted_outage::set(),
                              {{QStringLiteral("set_name"), tc::Value(QStringLiteral("Offline"))}},
                              &context,
                              [](const tc::Status&) {});
        QTRY_COMPARE_WITH_TIMEOUT(hosted_outage::visibleText(app, QStringLiteral("setName")),
                                  QStringLiteral("Offline"),
                                  2000);
        app.stop();

        QVERIFY(app.startAndSettle());
        QTRY_COMPARE_WITH_TIMEOUT(hosted_outage::visibleText(app, QStringLiteral("setName")),
                                  QStringLiteral("Offline"),
                                  5000);
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("playerTitle")) != nullptr, 5000);
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("playerTitle")),
                 QStringLiteral("Intro (take 3)"));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) != nullptr, 15000);

        outage.end();
        QTRY_COMPARE_WITH_TIMEOUT(auth().store().pendingWriteCount(), 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) == nullptr, 20000);
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("setName")),
                 QStringLiteral("Offline"));
    }

    // Log Out while a change waits for the database asks first ("1 change is
    // not saved yet") and logs out only once the change is saved; then this
    // machine's copy of the user's documents is gone.
    void logOutWaitsForUnsavedChangesThenClearsTheCopy() {
        hosted_outage::Outage outage;
        QVERIFY(outage.ready());
        const auto restore = qScopeGuard([&outage] { outage.end(); });
        AppDriver app;
        hosted_outage::useQuickRetries(app);
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(
            QStringLiteral("Bea"), QStringLiteral("bea@example.com"), QStringLiteral("bea-secret"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(hosted_outage::seedAndSelectPlaylist());
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("setName")) != nullptr, 10000);
        const QDir cacheDir(QDir(app.dataDir()).filePath(QStringLiteral("data/hosted-cache")));
        QTRY_VERIFY(!cacheDir.entryList({QStringLiteral("cache-*.db")}, QDir::Files).isEmpty());

        outage.begin();
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("sidebarNotLive")) != nullptr, 15000);
        QObject context;
        auth().store().update(hosted_outage::set(),
                              {{QStringLiteral("set_name"), tc::Value(QStringLiteral("Kept"))}},
                              &context,
                              [](const tc::Status&) {});
        QTRY_COMPARE_WITH_TIMEOUT(hosted_outage::visibleText(app, QStringLiteral("setName")),
                                  QStringLiteral("Kept"),
                                  2000);
        const int unsaved = auth().store().pendingWriteCount();
        QVERIFY(unsaved >= 1);

        app.logOut();
        QVERIFY(app.waitForVisible(QStringLiteral("unsavedChangesAlert")));
        QCOMPARE(hosted_outage::visibleText(app, QStringLiteral("unsavedChangesText")),
                 unsaved == 1 ? QStringLiteral("1 change is not saved yet")
                              : QStringLiteral("%1 changes are not saved yet").arg(unsaved));
        QTest::qWait(300);
        QVERIFY2(!app.find(QStringLiteral("signInWidget")), "still signed in while it waits");

        outage.end();
        QTRY_COMPARE_WITH_TIMEOUT(auth().store().pendingWriteCount(), 0, 30000);
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget"), 10000));
        QTRY_VERIFY(cacheDir.entryList({QStringLiteral("cache-*")}, QDir::Files).isEmpty());
    }
};

QTEST_MAIN(HostedOutageTest)
#include "tst_hosted_outage.moc"
