// The app as a user meets it: the real window, screens, router and embedded
// backends, driven offscreen.

#include "app/account_model_base.h"
#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/records/sets_record.h"
#include "core/records/users_record.h"
#include "core/search/lk_algolia_manager.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtQml/QQmlExtensionPlugin>

#include <atomic>
#include <memory>

// A QML plugin linked in statically registers itself only when something refers to it. This macro
// makes that reference, so that the QML engine can find the app's module.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::ui::AppStateNotifier;
using tc::ui::LKRouter;
using tc::ui::SnackBarController;

namespace {

// One account for all the tests that need a user: signing up and signing in again later must use
// the same values, and the drawer and the stored user document are compared with them.
const QString annName = QStringLiteral("Ann Example");
const QString annEmail = QStringLiteral("ann@example.com");
const QString annPassword = QStringLiteral("correct horse");

// A missing button gives an empty string, so a comparison with "Loading..." or "Log In" fails with
// a readable message instead of reading through a null item.
QString buttonLabel(AppDriver& app, const QString& button) {
    QQuickItem* item = app.find(button);
    return item ? item->property("text").toString() : QString();
}

// Polls the process-wide snack bar until it is showing and its whole text equals `text`. A
// different message shown first does not end the wait, and a message that merely starts the same
// way does not count. Returns false when the time runs out.
bool waitForSnackBar(const QString& text, int timeoutMs = 5000) {
    return QTest::qWaitFor(
        [&] {
            auto& bar = SnackBarController::instance();
            return bar.isShowing() && bar.text() == text;
        },
        timeoutMs);
}

// The system browser, as the app's Google sign-in meets it: the addresses
// the app opens (QDesktopServices) come here, and the authorisation page
// returns to the app's redirect address with `error`, as Google's does when
// the user declines (access_denied) or the client is refused.
class ScriptedBrowser : public QObject {
    Q_OBJECT

public:
    // Set this before the app opens an address: open() reads it when it builds the answer.
    QString error;
    // The last address the app asked to open, kept so that a test can check where the user was
    // sent.
    QUrl opened;

public slots:
    // Found by its name through the URL handler, so it has to stay a slot that takes one QUrl. It
    // answers at once, with no user in between: the address to call back and the state both come
    // from the query of the address just opened.
    void open(const QUrl& url) {
        opened = url;
        const QUrlQuery query(url);
        // The return address is itself percent-encoded inside the query, so it is decoded in full
        // (%3A%2F%2F becomes ://) before it is parsed as an address.
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery answer;
        // `state` goes back unchanged: an OAuth client uses it to match an answer to the request
        // it made.
        answer.addQueryItem(QStringLiteral("state"),
                            query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        answer.addQueryItem(QStringLiteral("error"), error);
        back.setQuery(answer);
        // The request only starts here and runs on the event loop. This slot returns before the
        // app has answered, so the app, which lives on the same loop, is free to serve it.
        QNetworkReply* reply = m_network.get(QNetworkRequest(back));
        // Nobody reads the page the app answers with; the reply is only released once it has
        // finished, whether it succeeded or not.
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    // A member rather than a local of open(), because the request is still running when open()
    // returns.
    QNetworkAccessManager m_network;
};

// The hosted configuration of this run with a Google client added, written
// into `folder`; TUNECRATE_CONFIG names it until the guard goes.
auto useConfigurationWithGoogleClient(const QString& folder) {
    // Taken before the variable is changed: it names the file to start from and is also the value
    // the guard puts back.
    const QByteArray previous = qgetenv("TUNECRATE_CONFIG");
    QFile in(QString::fromLocal8Bit(previous));
    QJsonObject root;
    if (in.open(QIODevice::ReadOnly))
        root = QJsonDocument::fromJson(in.readAll()).object();
    // toObject() gives a copy, so the changed section has to be inserted into `root` again below.
    // When the earlier file cannot be read, `root` stays empty and the new file holds nothing but
    // this section with its client id.
    QJsonObject hosted = root.value(QLatin1String("hosted")).toObject();
    hosted.insert(QStringLiteral("oauth_client_id"), QStringLiteral("ui-test.apps.example"));
    root.insert(QStringLiteral("hosted"), hosted);
    const QString file = QDir(folder).filePath(QStringLiteral("google-config.json"));
    // `out` is closed, and so flushed, when the function returns. The caller must therefore start
    // the app only after this call, when the file is complete.
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(QJsonDocument(root).toJson());
    qputenv("TUNECRATE_CONFIG", QFile::encodeName(file));
    // The lambda holds its own copy of the old value, since the local is gone by the time it runs.
    // The caller has to keep the returned guard in a named variable; a discarded one would restore
    // the variable immediately.
    return qScopeGuard([previous] { qputenv("TUNECRATE_CONFIG", previous); });
}

} // namespace

// Runs each flow against an app started for that test, mostly through an AppDriver of its own. The
// router, the state notifier, the snack bar and the theme are process-wide, however, and outlive a
// single test, so a test must set up or clear the shared state it depends on.
class AppFlowsTest : public QObject {
    Q_OBJECT

    // Ann signs up through the screens, then logs out: the sign-in screen shows.
    static bool annSignedUpAndLoggedOut(AppDriver& app) {
        // Each step returns false on failure, so callers wrap the whole helper in QVERIFY and stop
        // there.
        if (!app.startAndSettle())
            return false;
        app.signUpThroughScreens(annName, annEmail, annPassword);
        // The sign-up helper reports a failure to Qt Test instead of returning it, and a failed
        // check inside a helper leaves only that helper. Without this question the test would go
        // on with nobody signed in.
        if (QTest::currentTestFailed())
            return false;
        app.logOut();
        return app.waitForVisible(QStringLiteral("signInWidget"));
    }

private slots:
    // The style has to be chosen before any QML that uses the controls is loaded, so it comes
    // first. A skip in this function skips every test of the class.
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The hosted run (ui_app_flows_hosted) points TUNECRATE_CONFIG at the
        // emulators' configuration, which exists only when they started.
        const QString config = qEnvironmentVariable("TUNECRATE_CONFIG");
        // An unset variable is the embedded run and goes ahead; only a variable that names a file
        // which does not exist leads to the skip.
        if (!config.isEmpty() && !QFileInfo::exists(config))
            QSKIP("The emulators are not running (no hosted configuration); see "
                  "scripts/hosted-emulators.sh.");
        // Once per process only: a second call would store the recorder as its own previous
        // handler, and the next message would recurse without end.
        installQmlWarningRecorder();
    }
    // Runs before each test. A message left on the snack bar by the test before could otherwise
    // satisfy waitForSnackBar() here.
    void init() {
        SnackBarController::instance().clear();
        // The function returns a reference to a shared setting, so this assignment changes it for
        // every account model. The wrong-password test counts on these 5000 ms.
        tc::ui::AccountModelBase::hideLoadingAfterMs() = 5000;
    }

    // Without a system frame there are no system buttons either, so the app has to bring its own
    // three. They are only looked up here, not clicked.
    void windowIsFramelessTitledAndSized() {
        AppDriver app;
        QVERIFY(app.start());
        QQuickWindow* window = app.window();
        QCOMPARE(window->title(), QStringLiteral("Tunecrate"));
        QCOMPARE(window->width(), 1200);
        QCOMPARE(window->height(), 800);
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(app.find(QStringLiteral("closeButton")));
        QVERIFY(app.find(QStringLiteral("maximizeButton")));
        QVERIFY(app.find(QStringLiteral("minimizeButton")));
    }

    void splashStaysOneSecondThenSignedOutUsersLandOnSignIn() {
        AppDriver app;
        QElapsedTimer clock;
        // Started before the app, so that the measured time includes the whole splash and cannot
        // come out shorter than it was.
        clock.start();
        QVERIFY(app.start(1000));
        QVERIFY(app.splashShown());
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget"), 5000));
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!app.splashShown());
        // The sign-in screen shows here at the start location itself. The address becomes /signin
        // only when a protected route sends the user there, as the test of that route checks.
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/"));
    }

    // What the first frame does not need (gstreamer's start, the dummy
    // password hash) starts once the window has shown it, not before.
    void backgroundWorkWaitsForTheFirstFrame() {
        // This test starts the shell itself, without AppDriver, so that it can attach its frame
        // counter before it lets the event loop run.
        QTemporaryDir dir;
        tc::AppPaths paths;
        paths.dataDir = QDir(dir.path()).filePath(QStringLiteral("data"));
        paths.configDir = QDir(dir.path()).filePath(QStringLiteral("config"));
        paths.origin = tc::AppPaths::Origin::CommandLine;
        QVERIFY(paths.ensureExists());
        AppShellOptions options;
        options.backends.hashParams = tc::PasswordHashParams::fastForTests();
        auto shell = AppShell::start(paths, options);
        QVERIFY(shell);
        QQuickWindow* window = shell.value()->window();
        QVERIFY(window);
        // frameSwapped can be emitted on the render thread, and the direct connection runs the
        // lambda there, hence the atomic. The shared pointer keeps the counter alive for a frame
        // that comes while the test is tearing down: `frames` is destroyed before `shell`.
        auto frames = std::make_shared<std::atomic<int>>(0);
        connect(
            window,
            &QQuickWindow::frameSwapped,
            window,
            [frames] { ++*frames; },
            Qt::DirectConnection);
        QVERIFY(!shell.value()->backgroundWorkStarted());
        int framesWhenStarted = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Notes the frame count once, at the first poll that sees the work started; -1
                // means not seen yet. Later frames must not change the value, or a start before
                // the first frame would go unnoticed.
                if (shell.value()->backgroundWorkStarted() && framesWhenStarted < 0)
                    framesWhenStarted = frames->load();
                return framesWhenStarted >= 0;
            },
            3000));
        QVERIFY2(framesWhenStarted >= 1, "the work started before any frame was shown");
    }

    void protectedRouteWhileSignedOutLandsOnSignInAndIsRemembered() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        LKRouter::instance().go(QStringLiteral("/tunecrate"));
        // Compared without waiting: go() has already redirected by the time it returns.
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/signin"));
        // With nothing remembered, value_or() gives an empty string, so the comparison fails
        // instead of the access.
        QCOMPARE(AppStateNotifier::instance().redirectLocation().value_or(QString()),
                 QStringLiteral("/tunecrate"));
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
    }

    void signUpReachesTunecrateAndWritesTheUserDocument() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(annName, annEmail, annPassword);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(app.topPageName(), QStringLiteral("Tunecrate"));
        QCOMPARE(app.signedInEmailInDrawer(), annEmail);

        const QString uid = AppStateNotifier::instance().user()->user()->uid;
        // Two layers: the optional says whether an answer has come, the Result inside it whether
        // the read succeeded. They are checked in that order below.
        std::optional<tc::Result<tc::DocumentSnapshot>> read;
        QObject context;
        app.shell().backends().store().getDocument(
            tc::UsersRecord::collection().document(uid),
            &context,
            [&read](tc::Result<tc::DocumentSnapshot> r) { read = std::move(r); });
        QTRY_VERIFY(read.has_value());
        QVERIFY(*read);
        const tc::ValueMap& data = read->value().data;
        QCOMPARE(data.value(QStringLiteral("display_name")).toString(), annName);
        QCOMPARE(data.value(QStringLiteral("email")).toString(), annEmail);
    }

    void aSetWrittenByTheSignedInUserIsFoundBySearch() {
        if (AppDriver::hosted())
            QSKIP("The hosted search index is filled outside the app, from the document database.");
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(annName, annEmail, annPassword);
        if (QTest::currentTestFailed())
            return;
        const QString uid = AppStateNotifier::instance().user()->user()->uid;
        const tc::DocumentReference user = tc::UsersRecord::collection().document(uid);

        tc::SetsRecordData fields;
        fields.ownerRef = user;
        // Written with a capital and an accent but searched as "cafe", so a hit also shows that
        // the search ignores both.
        fields.setName = QStringLiteral("Café Demos");
        fields.isDeleted = false;
        fields.createdBy = user;
        fields.updatedBy = user;
        tc::ValueMap data = tc::createSetsRecordData(fields);
        // The access lists hold the bare uid as a string, whereas the owner and editor fields
        // above hold references to the user's document.
        data.insert(QStringLiteral("read_allowed"), tc::ValueList{uid});
        data.insert(QStringLiteral("write_allowed"), tc::ValueList{uid});
        std::optional<tc::Status> written;
        QObject context;
        app.shell().backends().store().set(tc::DocumentReference(QStringLiteral("sets/s1")),
                                           data,
                                           &context,
                                           [&written](tc::Status st) { written = st; });
        QTRY_VERIFY(written.has_value());
        // The error is read only when the write failed; a successful status gives an empty
        // message.
        QVERIFY2(*written, *written ? "" : qPrintable(written->error().message));

        // Asked once, after the write was answered, and not repeated: the set has to be in the
        // index as soon as its write is reported done.
        std::optional<std::vector<tc::SearchHit>> hits;
        tc::LKAlgoliaManager::instance().algoliaQuery(
            QStringLiteral("sets"),
            QStringLiteral("cafe"),
            &context,
            [&hits](std::vector<tc::SearchHit> h) { hits = std::move(h); });
        QTRY_VERIFY(hits.has_value());
        QCOMPARE(hits->size(), size_t{1});
        QCOMPARE(hits->front().objectID, QStringLiteral("s1"));
    }

    void differentPasswordsStopBeforeAnythingIsSent() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.click(QStringLiteral("signUpLink"));
        QVERIFY(app.waitForVisible(QStringLiteral("signUpWidget")));
        app.type(QStringLiteral("signUpEmailInput"), annEmail);
        app.type(QStringLiteral("signUpPasswordInput"), annPassword);
        app.type(QStringLiteral("signUpConfirmInput"), QStringLiteral("another one"));
        app.pressEnterIn(QStringLiteral("signUpConfirmInput"));
        QVERIFY(waitForSnackBar(QStringLiteral("Passwords don't match!")));
        // The label follows the press and not the outcome, so it reads "Loading..." even though
        // the attempt has already been stopped.
        QCOMPARE(buttonLabel(app, QStringLiteral("signUpButton")), QStringLiteral("Loading..."));
        // Leaves time for a sign-up that was sent after all to take effect, since the next checks
        // are about something not happening.
        QTest::qWait(200);
        QVERIFY(!AppStateNotifier::instance().loggedIn());
        QCOMPARE(app.topPageName(), QStringLiteral("SignUp"));
    }

    void wrongPasswordShowsTheErrorAndTheLabelReturnsFiveSecondsAfterThePress() {
        AppDriver app;
        QVERIFY(annSignedUpAndLoggedOut(app));

        app.type(QStringLiteral("signInEmailInput"), annEmail);
        app.type(QStringLiteral("signInPasswordInput"), QStringLiteral("wrong horse"));
        // Started just before the click, so the elapsed time is never less than the time since the
        // press.
        QElapsedTimer sincePress;
        sincePress.start();
        app.click(QStringLiteral("logInButton"));
        QCOMPARE(buttonLabel(app, QStringLiteral("logInButton")), QStringLiteral("Loading..."));
        // The emulator gives the older answer (a wrong password, not the
        // enumeration-protected "invalid credentials").
        QVERIFY(waitForSnackBar(
            AppDriver::hosted()
                ? QStringLiteral(
                      "Error: The password is invalid or the user does not have a password.")
                : QStringLiteral("Error: The supplied auth credential is incorrect, malformed or "
                                 "has expired")));
        // Brackets the moment the label returns: still "Loading..." once 4500 ms have passed, back
        // to "Log In" within the 2000 ms after that, and not before 5000 ms. The error arriving
        // much earlier must not shorten this.
        QVERIFY(QTest::qWaitFor([&] { return sincePress.elapsed() >= 4500; }, 6000));
        QCOMPARE(buttonLabel(app, QStringLiteral("logInButton")), QStringLiteral("Loading..."));
        QTRY_COMPARE_WITH_TIMEOUT(
            buttonLabel(app, QStringLiteral("logInButton")), QStringLiteral("Log In"), 2000);
        QVERIFY2(sincePress.elapsed() >= 5000, qPrintable(QString::number(sincePress.elapsed())));
        QCOMPARE(app.topPageName(), QStringLiteral("SignIn"));
    }

    void forgotPasswordWithoutAnAddressAsksForOne() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.click(QStringLiteral("forgotPassword"));
        // The address field is left untouched, so the request stops at the screen with this
        // message.
        QVERIFY(waitForSnackBar(QStringLiteral("Email required!")));
    }

    // Hosted: the service sends the reset e-mail. Embedded: there is no mail
    // server, and the screen says so rather than pretending.
    void forgotPasswordSendsTheResetEmailWhereThereIsAService() {
        AppDriver app;
        // The account has to exist first, so that the hosted run asks for a reset of a known
        // address.
        QVERIFY(annSignedUpAndLoggedOut(app));
        app.type(QStringLiteral("signInEmailInput"), annEmail);
        app.click(QStringLiteral("forgotPassword"));
        if (AppDriver::hosted()) {
            QVERIFY(waitForSnackBar(QStringLiteral("Password reset email sent")));
        } else {
            QVERIFY(waitForSnackBar(QStringLiteral("Error: Password reset emails cannot be sent: "
                                                   "accounts are kept on this computer and no "
                                                   "mail server is configured.")));
        }
        QVERIFY(!AppStateNotifier::instance().loggedIn());
    }

    void enterSignsInFromThePasswordFieldOnly() {
        AppDriver app;
        QVERIFY(annSignedUpAndLoggedOut(app));

        // The password is typed first so that both fields are filled when Enter is pressed in the
        // address field. Staying signed out is then due to the field, not to a missing password.
        app.type(QStringLiteral("signInPasswordInput"), annPassword);
        app.type(QStringLiteral("signInEmailInput"), annEmail);
        app.pressEnterIn(QStringLiteral("signInEmailInput"));
        QTest::qWait(300);
        QVERIFY(!AppStateNotifier::instance().loggedIn());
        // The label did not change to "Loading...", so no attempt was even begun.
        QCOMPARE(buttonLabel(app, QStringLiteral("logInButton")), QStringLiteral("Log In"));

        app.pressEnterIn(QStringLiteral("signInPasswordInput"));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        QCOMPARE(app.topPageName(), QStringLiteral("Tunecrate"));
    }

    void signInReturnsToTheRememberedLocation() {
        AppDriver app;
        QVERIFY(annSignedUpAndLoggedOut(app));
        // Asking for a protected page while signed out is what stores the location that the
        // sign-in below returns to.
        LKRouter::instance().go(QStringLiteral("/tunecrate"));
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/signin"));

        app.type(QStringLiteral("signInEmailInput"), annEmail);
        app.type(QStringLiteral("signInPasswordInput"), annPassword);
        app.click(QStringLiteral("logInButton"));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/tunecrate"));
        // The remembered location is used up by the sign-in; left in place, it could steer a later
        // one.
        QVERIFY(!AppStateNotifier::instance().redirectLocation());
    }

    void logOutReturnsToSignInWithAFade() {
        AppDriver app;
        QVERIFY(annSignedUpAndLoggedOut(app));
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/signin"));
        const auto& pages = LKRouter::instance().pages()->pages();
        // Logging out replaces the stack instead of adding to it, so no signed-in page is left
        // underneath to go back to. This check also guards the back() calls below, as a failed
        // QCOMPARE leaves the test.
        QCOMPARE(pages.size(), size_t{1});
        QVERIFY(pages.back().transition.hasTransition);
        QCOMPARE(pages.back().transition.durationMs, 300);
        // Polled, because the sign-in screen may be up before the notifier reports that the user
        // is gone.
        QTRY_VERIFY(!AppStateNotifier::instance().loggedIn());
    }

    // The sign-in screen shows in dark also for a user who chose light, but
    // leaves that choice stored (the main screen shows in it again).
    void signInScreenSwitchesToDarkAndClearsTheSelectedPlaylist() {
        AppDriver app;
        // Written before the start, since the app takes its stored theme from this file as it
        // starts.
        QVERIFY(app.writePreferences(QByteArrayLiteral(R"({"__theme_mode__": false})")));
        QVERIFY(app.start());
        // The stored choice is in force until the sign-in screen appears, which makes the switch
        // to dark below a visible change.
        QCOMPARE(tc::ui::LoomkitTheme::instance().themeMode(),
                 tc::ui::LoomkitTheme::ThemeMode::Light);
        // Selected before the screen shows, so that there is something for it to clear.
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        QTRY_COMPARE(tc::ui::LoomkitTheme::instance().themeMode(),
                     tc::ui::LoomkitTheme::ThemeMode::Dark);
        // The mode in use and the stored mode are separate values: the screen changes the first
        // and must leave the second alone.
        QCOMPARE(tc::ui::LoomkitTheme::instance().storedThemeMode(),
                 tc::ui::LoomkitTheme::ThemeMode::Light);
        QCOMPARE(tc::LKAppState::instance().CurrentSelectedPlaylistDocID(), QString());
    }

    // The Google button with the browser answering from outside the app: the
    // app's own window says how it ended, and nobody is signed in.
    void aGoogleSignInEndedInTheBrowserSaysSoInTheApp_data() {
        // Each row pairs the error the browser returns with the message expected in the app. A
        // declined sign-in has its own wording; the other row's code is quoted inside a general
        // failure message.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("snackBar");
        QTest::addRow("declined") << QStringLiteral("access_denied")
                                  << QStringLiteral("Google sign-in was cancelled in the browser. "
                                                    "Nothing was signed in.");
        QTest::addRow("refused by Google")
            << QStringLiteral("unauthorized_client")
            << QStringLiteral("Error: Google sign-in failed: Google answered "
                              "\"unauthorized_client\". Nothing was signed in.");
    }
    void aGoogleSignInEndedInTheBrowserSaysSoInTheApp() {
        if (!AppDriver::hosted())
            QSKIP("Google sign-in needs the hosted identity service (ui_app_flows_hosted).");
        QFETCH(QString, error);
        QFETCH(QString, snackBar);
        AppDriver app;
        // Needs the driver's folder, so it follows `app`, but has to come before the start, so
        // that the app comes up with the Google client configured.
        const auto config = useConfigurationWithGoogleClient(app.dataDir());
        ScriptedBrowser browser;
        browser.error = error;
        // Only https addresses are diverted. The scripted answer goes out through the browser's
        // own network manager, so it does not come back through this handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        // Declared after `browser`, so it runs first at the end of the test, and the handler is
        // gone before the object it points to.
        const auto unsetBrowser =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        // init() does not empty this list, so it is cleared here to count only the warnings of
        // this test.
        qmlWarnings.clear();
        QVERIFY(app.startAndSettle());
        QVERIFY(app.waitForVisible(QStringLiteral("googleSignIn")));

        app.click(QStringLiteral("googleSignIn"));
        // Allows twice the usual time, as the answer travels over the network. On a failure the
        // message shows what the snack bar said instead.
        QVERIFY2(waitForSnackBar(snackBar, 10000),
                 qPrintable(SnackBarController::instance().text()));
        QCOMPARE(browser.opened.host(), QStringLiteral("accounts.google.com"));
        QVERIFY(app.find(QStringLiteral("signInWidget")));
        QVERIFY(!AppStateNotifier::instance().loggedIn());
        // Signed out has to hold at each level: the notifier the screens follow, the identity
        // backend, and the data folder, where neither of the two hosted files may exist.
        QVERIFY(!app.shell().backends().identity().currentUser());
        const QDir data(QDir(app.dataDir()).filePath(QStringLiteral("data")));
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("hosted-user.json"))));
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("hosted-session"))));
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void restartWhileSignedInOpensTunecrate() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(annName, annEmail, annPassword);
        if (QTest::currentTestFailed())
            return;
        // The same driver is started again, so the second run finds what the first one stored.
        // Nothing is typed this time; the account must come from there.
        app.stop();
        QVERIFY(app.start(1000));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget"), 5000));
        QCOMPARE(app.signedInEmailInDrawer(), annEmail);
    }

    void aClickOutsideTheFieldsTakesTheFocusAway() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.type(QStringLiteral("signInEmailInput"), annEmail);
        QQuickItem* field = app.find(QStringLiteral("signInEmailInput"));
        QVERIFY(field->hasActiveFocus());
        // In the 1200 by 800 window this point is near the left edge at half height, away from the
        // input fields.
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(100, 400));
        QTRY_VERIFY(!field->hasActiveFocus());
        // A click into a field still focuses it.
        app.click(QStringLiteral("signInPasswordInput"));
        QTRY_VERIFY(app.find(QStringLiteral("signInPasswordInput"))->hasActiveFocus());
    }

    void darkModeStoredBeforeStartIsThereOnTheFirstFrame() {
        AppDriver app;
        QVERIFY(app.writePreferences(QByteArrayLiteral(R"({"__theme_mode__": true})")));
        // Both are set to light on purpose: the theme object outlives the tests, so a dark result
        // can now only come from the preference file.
        tc::ui::LoomkitTheme::instance().setSystemDark(false);
        tc::ui::LoomkitTheme::instance().setThemeMode(tc::ui::LoomkitTheme::ThemeMode::Light);
        // A splash that outlasts the test: no screen can switch the theme.
        QVERIFY(app.start(60000));
        QVERIFY(app.splashShown());
        QVERIFY(tc::ui::LoomkitTheme::instance().isDark());
        // The window's own colour is checked as well, because it is what shows wherever no item
        // has been drawn yet.
        QCOMPARE(app.window()->color(), tc::ui::LoomkitTheme::instance().primaryBackground());
    }

    void signUpAndBackToTheScreenUnderneath() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.type(QStringLiteral("signInEmailInput"), annEmail);
        app.click(QStringLiteral("signUpLink"));
        QVERIFY(app.waitForVisible(QStringLiteral("signUpWidget")));
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/signup"));
        // The sign-in screen pushed from here does not leave by "back".
        app.click(QStringLiteral("logInLink"));
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        // Sign-in, sign-up and sign-in again: logInLink pushes a new page instead of returning to
        // the first one.
        QCOMPARE(LKRouter::instance().pages()->count(), 3);
        QTest::keyClick(app.window(), Qt::Key_Left, Qt::AltModifier);
        // Gives a "back" that was wrongly accepted time to act before the location and the count
        // are compared.
        QTest::qWait(100);
        QCOMPARE(LKRouter::instance().location(), QStringLiteral("/signin"));
        QCOMPARE(LKRouter::instance().pages()->count(), 3);
        // Only the "back" key is refused on that page; the router can still remove it. The stack
        // goes from 3 pages to 2 here, and to 1 with the key press below.
        LKRouter::instance().pop();
        // "Back" on the sign-up screen returns to the screen underneath.
        QVERIFY(app.waitForVisible(QStringLiteral("signUpWidget")));
        QTest::keyClick(app.window(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        QCOMPARE(LKRouter::instance().pages()->count(), 1);
        // The screen underneath kept what was typed.
        QCOMPARE(app.find(QStringLiteral("signInEmailInput"))->property("text").toString(),
                 annEmail);
    }
};

// Creates the application object and runs the slots above. Both classes with Q_OBJECT are declared
// in this source file, so their generated code has to be included at its end.
QTEST_MAIN(AppFlowsTest)
#include "tst_app_flows.moc"
