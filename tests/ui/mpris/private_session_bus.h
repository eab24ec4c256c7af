#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace tc::test {

// A session bus of this process's own (dbus-run-session running a bus
// daemon): start() points DBUS_SESSION_BUS_ADDRESS at it, so the app, the
// test's clients and the programs started from here meet there and nowhere
// else. Call before anything connects to a session bus. The bus goes with
// this object, or with the process (the helper ends when its input closes).
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False with the reason in `why` when dbus-run-session is missing or
    // gives no address within 10 s.
    bool start(QString* why);
    const QString& address() const { return m_address; }

private:
    std::unique_ptr<QProcess> m_runner;
    QString m_address;
};

} // namespace tc::test
