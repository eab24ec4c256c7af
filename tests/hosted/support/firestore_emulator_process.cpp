/*
 * Runs an emulator as a child process in a process group of its own, so that a test can stop it
 * and start it again. start() settles the port once, passes it with the rules file found above the
 * binary, then polls the port until a connection succeeds. stop() signals the group instead of the
 * single process, and uses the same port probe to learn that the listener is gone.
 */
#include "firestore_emulator_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tc::testing {
namespace {

const QString kEmulator = QStringLiteral(
    "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator");

// The deployment's rules: deploy/firestore.rules in the checkout the test
// binary was built in (found upwards from the binary's folder).
QString rulesFile() {
    QDir dir(QCoreApplication::applicationDirPath());
    // The binary's own folder is tried first, then each parent; cdUp() fails at the root and ends
    // the search.
    do {
        const QString candidate = dir.absoluteFilePath(QStringLiteral("deploy/firestore.rules"));
        if (QFileInfo::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    return {};
}

// Port 0 lets the system pick an unused port. The listener closes when `server` goes out of scope,
// which frees the port for the emulator to bind.
int freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A TCP connection accepted within 500 ms counts as an answer; no request is sent.
bool answers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(500);
}

} // namespace

FirestoreEmulatorProcess::FirestoreEmulatorProcess() {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The modifier runs in the child before the emulator is executed. setsid() makes the child the
    // leader of a new group whose id is its pid, which is what lets stop() signal -pid without
    // hitting the test itself.
    m_process.setChildProcessModifier([] { ::setsid(); });
}

FirestoreEmulatorProcess::~FirestoreEmulatorProcess() {
    stop();
}

bool FirestoreEmulatorProcess::available() {
    return QFileInfo(kEmulator).isExecutable() &&
           !QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty();
}

bool FirestoreEmulatorProcess::start(const QStringList& extraArguments, int timeoutMs) {
    // The port is kept across stop(), so clients that hold host() can reach the restarted
    // emulator.
    if (m_port == 0)
        m_port = freePort();
    QStringList arguments{QStringLiteral("start"),
                          QStringLiteral("--host=127.0.0.1"),
                          QStringLiteral("--port=%1").arg(m_port),
                          QStringLiteral("--rules=%1").arg(rulesFile())};
    arguments += extraArguments;
    if (rulesFile().isEmpty())
        return false;
    m_process.start(kEmulator, arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A process that has already exited will not open the port, so fail now rather than use up
        // the timeout.
        if (m_process.state() != QProcess::Running)
            return false;
        if (answers(m_port))
            return true;
        QThread::msleep(250);
    }
    return false;
}

void FirestoreEmulatorProcess::stop(int timeoutMs) {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Read the id while the process runs: QProcess reports 0 once it has finished, and the SIGKILL
    // below still needs the group.
    const auto group = static_cast<pid_t>(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(timeoutMs)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(5000);
    }
    // The JVM may outlive the script that started it: wait for the port.
    QDeadlineTimer deadline(timeoutMs);
    while (answers(m_port) && !deadline.hasExpired())
        QThread::msleep(100);
}

} // namespace tc::testing
