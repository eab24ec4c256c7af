// Start-up that cannot go on: the built program with a configuration file it
// cannot use stops with a message that names the file and what is wrong, on
// stderr and, where someone sees the screen, in a window with a Quit button.

#include "startup_error_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBinary = QStringLiteral(TUNECRATE_APP_BINARY);
constexpr int kRunMs = 30000; // generous: two cores shared with builds

// Warnings from the window's QML, which fail the test that caused them.
QStringList windowWarnings;
// Holds the handler that initTestCase replaced. recordWindowWarning calls it without a null check,
// so it has to be set before messages go through the recorder.
QtMessageHandler previousHandler = nullptr;
// QML warnings carry the URL of their source file in the text, so matching the file name keeps
// this window's warnings and leaves out those of other QML. Debug and info messages are not
// recorded even when they name the file.
void recordWindowWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        text.contains(QLatin1String("StartupErrorWindow.qml")))
        windowWarnings << text;
    // Recorded or not, each message goes on to the earlier handler, so the test log still shows
    // it.
    previousHandler(type, context, text);
}

} // namespace

class StartupErrorsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // The program on a data folder of its own whose configuration file
    // (<dir>/config/config.json) holds `config`, or is a folder when
    // `config` is null.
    struct Run {
        // The path start() wrote to, which the tests expect to find in the program's message.
        QString file;
        QString dataDir;
        int exitCode = -1;
        bool ended = false;
        QByteArray err;
    };
    // Returns as soon as the launch is requested, without waiting for the program. The caller owns
    // `process`, must keep it alive for the run, and connects its signals before calling, so that
    // no early output is missed.
    Run start(const QString& name, const QByteArray& config, QProcess& process) {
        Run run;
        run.dataDir = m_root.filePath(name);
        run.file = QDir(run.dataDir).filePath(QStringLiteral("config/config.json"));
        // QFile creates no folders, so config/ and its missing parents have to exist before the
        // file is opened for writing.
        QDir().mkpath(QFileInfo(run.file).absolutePath());
        // Null and empty differ here: QByteArray() is null and makes config.json a folder, while
        // QByteArray("") would write an empty file.
        if (config.isNull()) {
            QDir().mkpath(run.file);
        } else {
            // Closed, and so flushed, at the end of this block, before the program is started and
            // reads it.
            QFile out(run.file);
            if (out.open(QIODevice::WriteOnly))
                out.write(config);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
        env.insert(QStringLiteral("TUNECRATE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        // Settings in the shell that runs the tests must not reach the program, or the result
        // would depend on more than the configuration written here.
        for (const char* variable : {"TUNECRATE_CONFIG",
                                     "TUNECRATE_BACKEND",
                                     "TUNECRATE_DATA_DIR",
                                     "FIRESTORE_EMULATOR_HOST",
                                     "FIREBASE_AUTH_EMULATOR_HOST"})
            env.remove(QLatin1String(variable));
        process.setProcessEnvironment(env);
        // The arguments go as a list with no shell between, so a folder name with spaces, such as
        // a row's tag, stays one argument.
        process.start(kBinary, {QStringLiteral("--data-dir"), run.dataDir});
        return run;
    }

private slots:
    void initTestCase() {
        // Qt Quick Controls takes its style only before the first QML that imports it is loaded,
        // so this cannot wait until the test that shows the window.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        previousHandler = qInstallMessageHandler(recordWindowWarning);
    }

    // Offscreen nobody sees a window: the message goes to stderr and the
    // program ends at once, having opened nothing in the data folder.
    void aBadConfigurationStopsStartUpWithAMessageNamingIt_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("problem"); // %1: the file
        QTest::addRow("not JSON")
            << QByteArray("{\n  \"backend\": \"hosted\"\n  \"hosted\": {}\n}\n")
            << QStringLiteral("The configuration file %1 is not valid JSON: unterminated object "
                              "at line 3, column 4 (offset 27).");
        // The null array selects the folder branch in start().
        QTest::addRow("a folder instead of the file")
            << QByteArray()
            << QStringLiteral(
                   "The configuration file %1 cannot be read (file to open is a directory).");
        // storage_bucket and search_app_id are left out too, but the expected message names only
        // api_key.
        QTest::addRow("a hosted setting missing")
            << QByteArray(R"({"backend": "hosted", "hosted": {"project_id": "p1"}})")
            << QStringLiteral("The hosted setting \"hosted.api_key\" is missing (in %1).");
        QTest::addRow("a search key every user would share")
            << QByteArray(R"({"backend": "hosted", "hosted": {"project_id": "p1", "api_key": "k",
                "storage_bucket": "p1.appspot.com", "search_app_id": "A1",
                "search_api_key": "0123456789abcdef0123456789abcdef"}})")
            << QStringLiteral(
                   "The hosted setting \"hosted.search_api_key\" is set, but a search key in the "
                   "configuration file lets whoever holds it read every user's index records. "
                   "Remove it: the app gets a key of the signed-in user's own from the "
                   "deployment's function. Only where one person alone uses this installation, "
                   "keep it and set \"hosted.single_user_installation\": true (in %1).");
        QTest::addRow("an emulator off this computer")
            << QByteArray(R"({"backend": "hosted", "hosted": {"project_id": "p1", "api_key": "k",
                "storage_bucket": "p1.appspot.com", "search_app_id": "A1",
                "firestore_emulator_host": "203.0.113.5:8080"}})")
            << QStringLiteral(
                   "The hosted setting \"hosted.firestore_emulator_host\" (or "
                   "FIRESTORE_EMULATOR_HOST) is \"203.0.113.5:8080\", which is not on this "
                   "computer: the emulator would get identity tokens and passwords without TLS. "
                   "Use a loopback host (127.0.0.1, ::1, localhost), or name \"203.0.113.5:8080\" "
                   "in \"hosted.insecure_emulator_hosts\" to allow it (in %1).");
        QTest::addRow("an unknown backend")
            << QByteArray(R"({"backend": "cloud"})")
            << QStringLiteral("The hosted setting \"backend\" must be \"embedded\" or \"hosted\", "
                              "not \"cloud\" (in %1).");
    }
    void aBadConfigurationStopsStartUpWithAMessageNamingIt() {
        // On a display the program stays in its window until the user quits, so the wait for its
        // end below would time out.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("runs offscreen (ui_startup_errors)");
        QFETCH(QByteArray, config);
        QFETCH(QString, problem);
        QProcess process;
        // The row's tag names the data folder, so no row sees files left by another.
        const Run run = start(QString::fromLatin1(QTest::currentDataTag()), config, process);
        QVERIFY2(process.waitForFinished(kRunMs), "the program did not stop");
        const QByteArray err = process.readAllStandardError();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        // The path replaces %1, and the closing newline makes the test fail if anything follows
        // the expected text on its line.
        const QByteArray expected = "tunecrate: " + problem.arg(run.file).toUtf8() + "\n";
        QVERIFY2(err.contains(expected), err.constData());
        QVERIFY2(!err.contains("error-frame"), "a window was shown offscreen");
        QVERIFY(!QFileInfo::exists(QDir(run.dataDir).filePath(QStringLiteral("tunecrate.db"))));
    }

    // An emulator off this computer that the configuration names as allowed:
    // the app starts, and says at once that tokens go there in clear text.
    void anAllowedEmulatorOffThisComputerIsWarnedAboutAtStart() {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("runs offscreen (ui_startup_errors)");
        QProcess process;
        QByteArray err;
        // Runs while qWaitFor below processes events, which is how `err` grows during the wait.
        connect(&process, &QProcess::readyReadStandardError, &process, [&] {
            err += process.readAllStandardError();
        });
        const Run run =
            start(QStringLiteral("allowed-emulator"),
                  R"({"backend": "hosted", "hosted": {"project_id": "p1", "api_key": "k",
                "storage_bucket": "p1.appspot.com", "search_app_id": "A1",
                "auth_emulator_host": "203.0.113.5:9099",
                "insecure_emulator_hosts": ["203.0.113.5:9099"]}})",
                  process);
        QVERIFY2(QTest::qWaitFor([&] { return err.contains("first-frame"); }, kRunMs),
                 err.constData());
        const QByteArray warning =
            "tunecrate: warning: The emulator at 203.0.113.5:9099 (\"hosted.auth_emulator_host\") "
            "is not on this computer: identity tokens and passwords go to it without TLS";
        QVERIFY2(err.contains(warning), err.constData());
        // Both texts are known to be present by now. Without the check above, a missing warning
        // would give -1 and pass as the earlier one.
        QVERIFY2(err.indexOf(warning) < err.indexOf("first-frame"), "warned only later");
        // The app has started normally and would keep running. Waiting after the kill ensures it
        // is gone before `process` is destroyed.
        process.kill();
        process.waitForFinished(5000);
    }

    // The window itself: the message as it is, and Quit ends the program.
    void theWindowShowsTheMessageAndQuitEndsTheProgram() {
        // The list is shared by the whole run, so warnings recorded earlier must not count against
        // this test.
        windowWarnings.clear();
        const QString message =
            QStringLiteral("The configuration file /home/ann/.config/tunecrate/config.json is "
                           "not valid JSON: unterminated object at line 3, column 4 (offset 27).");
        // The engine owns the window and its items, so it has to live until the last check.
        const auto engine = showStartupError(message);
        QVERIFY(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Tunecrate cannot start"));
        QQuickItem* text = window->findChild<QQuickItem*>(QStringLiteral("startupErrorMessage"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), message);
        QQuickItem* quit = window->findChild<QQuickItem*>(QStringLiteral("startupErrorQuit"));
        QVERIFY(quit && quit->isVisible());
        QCOMPARE(quit->property("text").toString(), QStringLiteral("Quit"));
        // The whole button is inside the window.
        const QRectF button = quit->mapRectToScene(QRectF(0, 0, quit->width(), quit->height()));
        // The button's rectangle is in scene coordinates, whose origin is the window's top left
        // corner. The click below can therefore use its centre directly.
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(button));

        // Has to exist before the click, as a spy counts only signals sent after it was made.
        QSignalSpy quitting(engine.get(), &QQmlEngine::quit);
        QTest::mouseClick(window, Qt::LeftButton, {}, button.center().toPoint());
        QTRY_COMPARE(quitting.count(), 1);
        // Checked last, to cover loading, showing and the click alike.
        QVERIFY2(windowWarnings.isEmpty(), qPrintable(windowWarnings.join(QLatin1Char('\n'))));
    }

    // On a display the program waits in the window for the user instead of
    // vanishing. Runs on a virtual display (ctest: ui_startup_errors_x11);
    // with TUNECRATE_SHOTS_DIR set, the screen is saved there.
    void onADisplayTheWindowWaitsForTheUser() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (see ui_startup_errors_x11)");
        QProcess process;
        QByteArray err;
        connect(&process, &QProcess::readyReadStandardError, &process, [&] {
            err += process.readAllStandardError();
        });
        // The JSON breaks off where a value should follow, which is enough to stop start-up.
        const Run run = start(QStringLiteral("x11"), "{\"backend\": ", process);
        QVERIFY2(QTest::qWaitFor([&] { return err.contains("error-frame"); }, kRunMs),
                 err.constData());
        // Only the start of the message is compared; the offscreen test covers the exact position
        // text.
        QVERIFY(err.contains("tunecrate: The configuration file " + run.file.toUtf8() +
                             " is not valid JSON"));
        // The frame report alone does not show that the program stays. This gives it time to exit,
        // and lets QProcess notice if it does, before the state is read.
        QTest::qWait(300);
        QCOMPARE(process.state(), QProcess::Running);
        if (const QString shots = qEnvironmentVariable("TUNECRATE_SHOTS_DIR"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(shots).filePath(QStringLiteral("startup-error.png")));
        }
        // Nobody presses Quit here, so the program has to be ended from outside.
        process.kill();
        process.waitForFinished(5000);
    }
};

QTEST_MAIN(StartupErrorsTest)
#include "tst_startup_errors.moc"
