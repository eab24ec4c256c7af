/*
 * Runs a helper whose shell prints the bus address and then blocks in cat, so the bus lasts as
 * long as the input channel held here stays open. start() reads that one line and puts it into
 * this process's environment, and the destructor closes the channel to end it all.
 */
#include "private_session_bus.h"

#include <QDeadlineTimer>

namespace tc::test {

PrivateSessionBus::~PrivateSessionBus() {
    if (!m_runner)
        return;
    m_runner->closeWriteChannel(); // its `cat` ends, and the bus with it
    // A helper still running after 5 s is killed, and the second wait reaps it before QProcess is
    // destroyed.
    if (!m_runner->waitForFinished(5000)) {
        m_runner->kill();
        m_runner->waitForFinished(2000);
    }
}

bool PrivateSessionBus::start(QString* why) {
    m_runner = std::make_unique<QProcess>();
    m_runner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The address first, then wait on the input, which stays open as long
    // as this process holds it.
    m_runner->start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"),
                     QStringLiteral("sh"),
                     QStringLiteral("-c"),
                     QStringLiteral("printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat")});
    if (!m_runner->waitForStarted(5000)) {
        *why = QStringLiteral("dbus-run-session cannot start (install dbus): ") +
               m_runner->errorString();
        m_runner.reset();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!m_runner->canReadLine() && !deadline.hasExpired())
        m_runner->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    m_address = QString::fromUtf8(m_runner->readLine()).trimmed();
    if (m_address.isEmpty()) {
        *why = QStringLiteral("dbus-run-session gave no bus address");
        // m_runner is kept here, so the destructor still ends the helper.
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

} // namespace tc::test
