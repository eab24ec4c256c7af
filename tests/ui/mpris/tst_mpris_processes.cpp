// The built program's media player on a private session bus, as a desktop
// starts it: the first process on a data folder takes the plain name, one on
// another folder a name of its own that answers Raise and Quit; without a
// session bus the app runs as before and says so once.

#include "mpris_client.h"
#include "private_session_bus.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tc::test::MprisClient;

namespace {

tc::test::PrivateSessionBus* sessionBus = nullptr;
QString busProblem;

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.tunecrate");
const QString kBinary = QStringLiteral(TUNECRATE_APP_BINARY);
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
// Generous: two cores shared with builds; the waits return as soon as they can.
constexpr int kStartMs = 60000;

// One run of the program on a data folder of its own, its stderr collected
// as it arrives.
class AppProcess {
public:
    explicit AppProcess(QProcessEnvironment env) {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
            m_stderr += m_process.readAllStandardError();
        });
        m_process.start(kBinary, {QStringLiteral("--data-dir"), m_data.path()});
    }
    ~AppProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    QProcess& process() { return m_process; }
    const QByteArray& err() const { return m_stderr; }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_stderr;
};

} // namespace

class MprisProcessesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!sessionBus)
            QSKIP(qPrintable(QStringLiteral("No private session bus: ") + busProblem));
    }

    void aSecondInstanceOnAnotherFolderHasANameOfItsOwn() {
        MprisClient bus(kBusName);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNECRATE_REPORT_RAISE"), QStringLiteral("1"));
        AppProcess first(env);
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(kBusName), kStartMs);
        AppProcess second(env);
        QVERIFY(second.process().waitForStarted(10000));
        const QString name =
            kBusName + QStringLiteral(".instance") + QString::number(second.process().processId());
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(name), kStartMs);
        QVERIFY2(bus.hasOwner(kBusName), "the first keeps its name");

        MprisClient secondPlayer(name, QStringLiteral("second-client"));
        QCOMPARE(secondPlayer.get(QStringLiteral("Identity"), kRoot).toString(),
                 QStringLiteral("Tunecrate"));
        QCOMPARE(secondPlayer.get(QStringLiteral("DesktopEntry"), kRoot).toString(),
                 QStringLiteral("org.tunecrate.Tunecrate"));
        QCOMPARE(secondPlayer.get(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
        QVERIFY(secondPlayer.player(QStringLiteral("Raise"), {}, kRoot));
        QTRY_VERIFY_WITH_TIMEOUT(second.err().contains("raised\n"), 10000);
        QVERIFY(!first.err().contains("raised\n"));
        QVERIFY(secondPlayer.player(QStringLiteral("Quit"), {}, kRoot));
        QVERIFY(second.process().waitForFinished(20000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!bus.hasOwner(name));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void withoutASessionBusTheAppRunsAndSaysSoOnce() {
        QTemporaryDir runtime; // holds no bus socket
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("tunecrate.mpris.debug=true"));
        env.insert(QStringLiteral("TUNECRATE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        AppProcess app(env);
        QTRY_VERIFY_WITH_TIMEOUT(app.err().contains("signin-frame "), kStartMs);
        QTest::qWait(300);
        QCOMPARE(app.process().state(), QProcess::Running);
        QCOMPARE(app.err().count("No session bus"), 1);
    }
};

int main(int argc, char* argv[]) {
    // The bus before any client of it.
    tc::test::PrivateSessionBus bus;
    if (bus.start(&busProblem))
        sessionBus = &bus;
    QCoreApplication application(argc, argv);
    MprisProcessesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpris_processes.moc"
