#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tc::testing {

// A document database emulator of a test's own, to stop and start again on
// the same port (the shared one from scripts/hosted-emulators.sh must stay
// up). Runs in its own process group; stopped on destruction.
class FirestoreEmulatorProcess {
public:
    FirestoreEmulatorProcess();
    ~FirestoreEmulatorProcess();
    FirestoreEmulatorProcess(const FirestoreEmulatorProcess&) = delete;
    FirestoreEmulatorProcess& operator=(const FirestoreEmulatorProcess&) = delete;

    // False when the emulator is not installed here.
    static bool available();

    // Starts on port() (a free one on the first start) with the deployment's
    // rules and extra arguments; waits until it answers, at most timeoutMs.
    bool start(const QStringList& extraArguments = {}, int timeoutMs = 60000);
    // Stops the whole process group (SIGTERM, then SIGKILL after timeoutMs).
    void stop(int timeoutMs = 20000);

    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace tc::testing
