// The built program as a desktop starts it: the options answered without a
// window, and one running process per data folder (a second start brings the
// first one's window to the front and exits).

#include "core/app/app_version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const QString kBinary = QStringLiteral(TUNECRATE_APP_BINARY);
// The app is up once the sign-in screen's first frame is shown.
const QByteArray kReady = QByteArrayLiteral("signin-frame ");
const QByteArray kRaised = QByteArrayLiteral("raised\n");
// Generous: two cores shared with builds; the waits return as soon as they can.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 20000;

// One run of the program; stderr collected as it arrives.
class AppRun {
public:
    AppRun(const QStringList& arguments, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
            m_stderr += m_process.readAllStandardError();
        });
        QObject::connect(&m_process, &QProcess::started, &m_process, [this] { m_started = true; });
        m_process.start(kBinary, arguments);
    }
    ~AppRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    QProcess& process() { return m_process; }
    const QByteArray& err() const { return m_stderr; }
    // The "raised" reports so far, one entry per line.
    QByteArrayList raisedLines() const {
        QByteArrayList lines;
        for (const QByteArray& line : m_stderr.split('\n'))
            if (line.startsWith("raised"))
                lines << line;
        return lines;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Started and since ended (a run still starting has not ended).
    bool ended() const { return m_started && m_process.state() == QProcess::NotRunning; }
    bool waitFor(const QByteArray& text, int timeoutMs = kStartMs) {
        return QTest::qWaitFor([&] { return m_stderr.contains(text); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = kAnswerMs) {
        return QTest::qWaitFor([&] { return ended(); }, timeoutMs);
    }
    // True when the run ended on its own with status 0.
    bool exitedCleanly() const {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_stderr;
    bool m_started = false;
};

// A plain red window, to cover the app's window with.
class CoveringWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::red);
    }
};

bool isRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_runtimeDir;
    std::vector<std::unique_ptr<AppRun>> m_runs;

    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The app runs on the platform this test runs on (offscreen, or X11 on
        // a virtual display for the stacking case).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
        env.insert(QStringLiteral("TUNECRATE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        env.insert(QStringLiteral("TUNECRATE_REPORT_RAISE"), QStringLiteral("1"));
        env.remove(QStringLiteral("TUNECRATE_DATA_DIR"));
        return env;
    }

    QString folder(const QString& name) const { return m_root.filePath(name); }

    AppRun& start(const QString& dataDir) { return start(dataDir, appEnvironment()); }
    AppRun& start(const QString& dataDir, const QProcessEnvironment& env) {
        m_runs.push_back(
            std::make_unique<AppRun>(QStringList{QStringLiteral("--data-dir"), dataDir}, env));
        return *m_runs.back();
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY(m_root.isValid());
        m_runtimeDir = m_root.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(m_runtimeDir));
        QVERIFY(QFile::setPermissions(m_runtimeDir,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
    }

    void cleanup() { m_runs.clear(); }

    // Answered from the arguments alone: no display is opened (DISPLAY unset
    // with the X11 platform would abort a GUI start) and no folder is made.
    void informationOptionsNeedNoDisplayAndNoFolder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expectedStart");
        const QString version = QStringLiteral("Tunecrate %1\n").arg(tc::getAppVersion());
        QTest::addRow("version") << QStringList{QStringLiteral("--version")} << version;
        QTest::addRow("version after a data folder") << QStringList{QStringLiteral("--data-dir"),
                                                                    QStringLiteral("DATA"),
                                                                    QStringLiteral("--version")}
                                                     << version;
        QTest::addRow("help") << QStringList{QStringLiteral("--help")}
                              << QStringLiteral("Usage: tunecrate [--data-dir DIR] [--demo]\n");
        QTest::addRow("short help") << QStringList{QStringLiteral("-h")}
                                    << QStringLiteral("Usage: tunecrate [--data-dir DIR] [--demo]\n");
    }
    void informationOptionsNeedNoDisplayAndNoFolder() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expectedStart);
        const QTemporaryDir home;
        const QString dataDir = QDir(home.path()).filePath(QStringLiteral("data"));
        arguments.replaceInStrings(QStringLiteral("DATA"), dataDir);

        QProcessEnvironment env = appEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kBinary, arguments);
        QVERIFY(process.waitForFinished(kAnswerMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.startsWith(expectedStart), qPrintable(out));
        QCOMPARE(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Each later start on the running folder exits 0 at once without opening
    // anything, and the running window is raised once per start; also when
    // the first has run for long (its lock file an hour old).
    void laterStartOnTheSameFolderRaisesTheRunningWindow_data() {
        QTest::addColumn<bool>("lockAnHourOld");
        QTest::addRow("just started") << false;
        QTest::addRow("running for an hour") << true;
    }
    void laterStartOnTheSameFolderRaisesTheRunningWindow() {
        QFETCH(bool, lockAnHourOld);
        const QString dataDir =
            folder(QStringLiteral("same-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        AppRun& first = start(dataDir);
        QVERIFY2(first.waitFor(kReady), first.err().constData());
        if (lockAnHourOld) {
            QFile lock(QDir(dataDir).filePath(QStringLiteral("tunecrate.lock")));
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        }

        // The second later start comes from a launcher that gave it an
        // activation token: the request hands it to the running process.
        const QByteArrayList expected[] = {{"raised"}, {"raised", "raised token=launch-2"}};
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QProcessEnvironment env = appEnvironment();
            if (attempt == 2)
                env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("launch-2"));
            AppRun& later = start(dataDir, env);
            QVERIFY2(later.waitForExit(), later.err().constData());
            QVERIFY2(later.exitedCleanly(), later.err().constData());
            QVERIFY2(later.err().contains("already running"), later.err().constData());
            QVERIFY2(!later.err().contains("Data folder:"), later.err().constData());
            QVERIFY2(!later.err().contains("first-frame"), later.err().constData());
            // Compared after the wait, so a failure shows both lists.
            (void)QTest::qWaitFor([&] { return first.raisedLines() == expected[attempt - 1]; },
                                  kAnswerMs);
            QCOMPARE(first.raisedLines(), expected[attempt - 1]);
        }
        QVERIFY(first.running());
    }

    // Two starts at once on a fresh folder: one takes the folder, the other
    // exits 0; the survivor's window is raised once it exists, even when the
    // request came before it.
    void simultaneousStartsLeaveOneRunning() {
        const QString dataDir = folder(QStringLiteral("simultaneous"));
        AppRun& a = start(dataDir);
        AppRun& b = start(dataDir);
        QVERIFY(QTest::qWaitFor([&] { return a.ended() || b.ended(); }, kStartMs));
        AppRun& gone = a.ended() ? a : b;
        AppRun& kept = a.ended() ? b : a;
        QVERIFY2(gone.exitedCleanly(), gone.err().constData());
        QVERIFY2(kept.waitFor(kReady), kept.err().constData());
        QVERIFY2(kept.waitFor(kRaised, kAnswerMs), kept.err().constData());
        QVERIFY(kept.running());
    }

    void startsOnDifferentFoldersRunSideBySide() {
        AppRun& one = start(folder(QStringLiteral("one")));
        AppRun& two = start(folder(QStringLiteral("two")));
        QVERIFY2(one.waitFor(kReady), one.err().constData());
        QVERIFY2(two.waitFor(kReady), two.err().constData());
        QVERIFY(one.running());
        QVERIFY(two.running());
        QVERIFY(!one.err().contains(kRaised));
        QVERIFY(!two.err().contains(kRaised));
    }

    // Something else at the socket's path (another user can put a file in a
    // shared temporary folder) does not keep the app from starting; a later
    // start then cannot reach it, says so and exits 1 without opening data.
    void blockedSocketStillStartsAndLaterStartFails() {
        const QString dataDir = folder(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(dataDir));
        // The socket's name: "tunecrate-" and the first 32 hex digits of the
        // SHA-256 of "<uid>\0<canonical data folder>", in XDG_RUNTIME_DIR.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArray::number(static_cast<qulonglong>(::getuid())));
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QFileInfo(dataDir).canonicalFilePath().toUtf8());
        const QString blocker = QDir(m_runtimeDir)
                                    .filePath(QStringLiteral("tunecrate-") +
                                              QString::fromLatin1(hash.result().toHex().left(32)));
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));

        AppRun& first = start(dataDir);
        QVERIFY2(first.waitFor(kReady), first.err().constData());
        AppRun& later = start(dataDir);
        QVERIFY2(later.waitForExit(kStartMs), later.err().constData());
        QCOMPARE(later.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.process().exitCode(), 1);
        QVERIFY2(later.err().contains("does not answer"), later.err().constData());
        QVERIFY2(!later.err().contains("Data folder:"), later.err().constData());
        QVERIFY(first.running());
        QVERIFY2(first.err().contains("Cannot open the local socket"), first.err().constData());
    }

    // On a real X display the running window ends up above a window that
    // covered it. Runs on a virtual display (ctest: ui_single_instance_x11);
    // skipped elsewhere. With TUNECRATE_SHOTS_DIR set, the screen before and
    // after is saved there.
    void laterStartRaisesTheWindowAboveAnotherOnX11() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (see ui_single_instance_x11)");
        const QString dataDir = folder(QStringLiteral("x11"));
        AppRun& first = start(dataDir);
        QVERIFY2(first.waitFor(kReady), first.err().constData());

        // The app's window is 1200x800 at the screen's centre; the probe
        // point lies inside both it and the cover.
        CoveringWindow cover;
        cover.setGeometry(200, 150, 800, 600);
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        const QPoint probe(600, 450);
        QScreen* screen = QGuiApplication::primaryScreen();
        const auto pixelAtProbe = [&] { return screen->grabWindow(0).toImage().pixel(probe); };
        QVERIFY(QTest::qWaitFor([&] { return isRed(pixelAtProbe()); }, kAnswerMs));
        const QString shots = qEnvironmentVariable("TUNECRATE_SHOTS_DIR");
        if (!shots.isEmpty() && QDir().mkpath(shots))
            screen->grabWindow(0).save(QDir(shots).filePath(QStringLiteral("covered.png")));

        AppRun& later = start(dataDir);
        QVERIFY2(later.waitForExit(), later.err().constData());
        QVERIFY2(later.exitedCleanly(), later.err().constData());
        QVERIFY2(first.waitFor(kRaised, kAnswerMs), first.err().constData());
        QVERIFY(QTest::qWaitFor([&] { return !isRed(pixelAtProbe()); }, kAnswerMs));
        if (!shots.isEmpty())
            screen->grabWindow(0).save(QDir(shots).filePath(QStringLiteral("raised.png")));
    }

    // A lock whose owner is gone does not block the next start: a killed run
    // (its lock file and socket stay behind), or a lock naming a process id
    // that now belongs to another program.
    void staleLockIsTakenOver_data() {
        QTest::addColumn<bool>("killRun");
        QTest::addRow("left by a killed run") << true;
        QTest::addRow("process id reused by another program") << false;
    }
    void staleLockIsTakenOver() {
        QFETCH(bool, killRun);
        const QString dataDir =
            folder(QStringLiteral("stale-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        const QString lockFile = QDir(dataDir).filePath(QStringLiteral("tunecrate.lock"));
        if (killRun) {
            AppRun& crashed = start(dataDir);
            QVERIFY2(crashed.waitFor(kReady), crashed.err().constData());
            crashed.process().kill();
            QVERIFY(crashed.waitForExit());
        } else {
            QVERIFY(QDir().mkpath(dataDir));
            QFile lock(lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nTunecrate\n" +
                       QSysInfo::machineHostName().toUtf8() + "\n");
        }
        QVERIFY(QFile::exists(lockFile));

        AppRun& next = start(dataDir);
        QVERIFY2(next.waitFor(kReady), next.err().constData());
        QVERIFY(next.running());
        QFile lock(lockFile);
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed().toLongLong(), next.process().processId());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
