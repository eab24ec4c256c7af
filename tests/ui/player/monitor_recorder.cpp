/*
 * Records a sound source through a parec child process and works out when each sample was heard.
 * onData() appends the 16-bit mono samples and notes, for each chunk, where it ends and when it
 * arrived; sampleTimeMs() and firstLoudSample() search that record afterwards. Data only flows
 * while the Qt event loop runs, so start() spins it until enough has been recorded.
 */
#include "monitor_recorder.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <limits>
#include <signal.h>

namespace tc::test {

MonitorRecorder::MonitorRecorder(QString source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    // Arrival times are milliseconds since construction, not since start().
    m_clock.start();
}

MonitorRecorder::~MonitorRecorder() {
    stop();
}

bool MonitorRecorder::start(int primeMs) {
    m_parec = std::make_unique<QProcess>();
    connect(m_parec.get(), &QProcess::readyReadStandardOutput, this, &MonitorRecorder::onData);
    m_parec->start(QStringLiteral("parec"),
                   {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                    QStringLiteral("--latency-msec=10"), QStringLiteral("--device=") + m_source});
    if (!m_parec->waitForStarted(5000))
        return false;
    // Multiplied before dividing to keep fractions of a second: 500 ms asks for half of kRate
    // samples.
    const size_t wanted = static_cast<size_t>(kRate) * static_cast<size_t>(primeMs) / 1000;
    QElapsedTimer waited;
    waited.start();
    while (m_samples.size() < wanted && waited.elapsed() < 10'000 &&
           m_parec->state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return m_samples.size() >= wanted;
}

void MonitorRecorder::stop() {
    if (!m_parec)
        return;
    // Takes in what is already there, since nothing is received after the disconnect below.
    onData();
    m_parec->disconnect(this);
    if (m_parec->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_parec->processId()), SIGINT);
        // SIGINT lets parec finish by itself; it is killed only if it is still running after 3
        // seconds.
        if (!m_parec->waitForFinished(3000)) {
            m_parec->kill();
            m_parec->waitForFinished(2000);
        }
    }
    m_parec.reset();
}

void MonitorRecorder::onData() {
    if (!m_parec)
        return;
    const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
    m_pending += m_parec->readAllStandardOutput();
    // A read may split a sample: of 5 bytes, 4 are used and the last waits in m_pending for its
    // other half.
    const qsizetype whole = m_pending.size() / 2 * 2;
    if (whole == 0)
        return;
    const size_t before = m_samples.size();
    m_samples.resize(before + static_cast<size_t>(whole / 2));
    std::memcpy(m_samples.data() + before, m_pending.constData(), static_cast<size_t>(whole));
    m_pending.remove(0, whole);
    m_chunks.push_back({m_samples.size(), now});
}

double MonitorRecorder::sampleTimeMs(size_t index) const {
    double best = std::numeric_limits<double>::infinity();
    // Chunk ends only grow, so the backward search can stop at the first chunk that does not reach
    // past the index.
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend() && it->end > index; ++it) {
        // Each chunk gives a latest possible time: arriving at 100 ms and ending 10 ms of sound
        // after the sample, it gives 90. Delays only add to this, so the smallest is the closest;
        // infinity means the sample is not recorded yet.
        const double lag = static_cast<double>(it->end - index) * 1000.0 / kRate;
        best = std::min(best, it->arrivedMs - lag);
    }
    return best;
}

qint64 MonitorRecorder::firstLoudSample(size_t fromIndex, double threshold) const {
    // The threshold is a share of full scale: 0.1 asks for more than 3276.7 in either direction.
    const double limit = threshold * 32767.0;
    for (size_t i = fromIndex; i < m_samples.size(); ++i) {
        if (std::abs(static_cast<double>(m_samples[i])) > limit)
            return static_cast<qint64>(i);
    }
    return -1;
}

} // namespace tc::test
