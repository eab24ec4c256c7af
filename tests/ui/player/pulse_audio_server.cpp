/*
 * Runs a `pulseaudio` child process on throwaway directories and polls it with `pactl` until it
 * answers. start() first changes this process's environment and then spawns the server, because
 * children inherit the environment as it is at that moment. stop() ends the process before it
 * deletes the directories, and the destructor goes through the same path.
 */
#include "pulse_audio_server.h"

#include "audio_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace tc::test {

PulseAudioServer::~PulseAudioServer() {
    stop();
}

bool PulseAudioServer::start(QString* why) {
    if (!haveProgram(QStringLiteral("pulseaudio")) || !haveProgram(QStringLiteral("pactl")) ||
        !haveProgram(QStringLiteral("parec"))) {
        *why = QStringLiteral("pulseaudio, pactl or parec is not installed "
                              "(apt-get install pulseaudio pulseaudio-utils)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The runtime directory will hold the server's socket; PulseAudio expects it to be open to its
    // owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native")).toLocal8Bit());
    // A PULSE_SINK inherited from the caller's session would send clients to a sink of that name,
    // which this server does not have.
    qunsetenv("PULSE_SINK");

    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // Without daemonizing, the server stays this QProcess's child, so state() follows it. A
    // negative idle time keeps it up while no client is connected, and -n skips the default
    // script, leaving the two modules named here.
    m_server->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("-n"),
                     QStringLiteral("--load=module-null-sink sink_name=nullsink"),
                     QStringLiteral("--load=module-native-protocol-unix")});
    if (!m_server->waitForStarted(5000)) {
        *why = QStringLiteral("pulseaudio did not start: ") + m_server->errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // A started process does not accept clients at once, so `pactl info` is retried until it exits
    // with 0. A server that has died ends the wait early, with its merged output as the reason.
    while (waited.elapsed() < 10'000) {
        if (m_server->state() != QProcess::Running) {
            *why = QStringLiteral("pulseaudio stopped: ") +
                   QString::fromLocal8Bit(m_server->readAll()).trimmed();
            return false;
        }
        QProcess info;
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(3000) && info.exitCode() == 0)
            return true;
        QThread::msleep(50);
    }
    *why = QStringLiteral("pulseaudio did not answer within 10 s");
    return false;
}

void PulseAudioServer::stop() {
    if (!m_server)
        return;
    // The server gets 5 s to end on the polite request before it is killed.
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
    }
    m_server.reset();
    m_dir.reset();
}

bool PulseAudioServer::running() const {
    return m_server && m_server->state() == QProcess::Running;
}

} // namespace tc::test
