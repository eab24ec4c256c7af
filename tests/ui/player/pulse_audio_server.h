#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tc::test {

// A private PulseAudio server with one null sink ("nullsink") for this
// process: it runs in a temporary HOME and XDG_RUNTIME_DIR, which start()
// points this process's environment at (before any audio client starts), so
// players here and programs started from here use it. Works as root.
class PulseAudioServer {
public:
    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Starts the server and waits until it answers (up to 10 s). False with
    // the reason in `why` when pulseaudio is missing or does not come up.
    bool start(QString* why);
    void stop();
    bool running() const;

    // The monitor source of the null sink: what plays, as a recording source.
    static QString monitorSource() { return QStringLiteral("nullsink.monitor"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
};

} // namespace tc::test
