/*
 * Runs length probes one after another on a single shared probe object. enqueue() and remove()
 * edit the waiting list, and startNext() takes its first job. A result ends the running job and
 * starts the next before it is passed on with its key. An empty m_running means idle, so a job's
 * key must not be empty.
 */
#include "core/playback/duration_probe_queue.h"

#include <algorithm>

namespace tc {

DurationProbeQueue::DurationProbeQueue(AudioPlatform& platform, QObject* parent)
    : QObject(parent),
      m_platform(platform) {}

DurationProbeQueue::~DurationProbeQueue() = default;

void DurationProbeQueue::enqueue(const QString& key, const QUrl& url) {
    // The probe drops its earlier URL without a signal, so the key still gets one result, for the
    // new URL.
    if (key == m_running) {
        m_probe->probe(url);
        return;
    }
    const auto it = std::find_if(
        m_waiting.begin(), m_waiting.end(), [&](const Job& job) { return job.key == key; });
    if (it != m_waiting.end())
        it->url = url;
    else
        m_waiting.append({key, url});
    if (m_running.isEmpty())
        startNext();
}

void DurationProbeQueue::remove(const QString& key) {
    // An empty key would equal m_running while idle and lead to a probe that does not exist.
    if (key.isEmpty())
        return;
    if (key == m_running) {
        m_probe->cancel();
        m_running.clear();
        startNext();
        return;
    }
    m_waiting.removeIf([&](const Job& job) { return job.key == key; });
}

void DurationProbeQueue::startNext() {
    if (m_waiting.isEmpty()) {
        // Idle: the probe and whatever it holds go away. It may be inside
        // its own signal, so it is deleted later.
        if (m_probe)
            m_probe.release()->deleteLater();
        return;
    }
    const Job job = m_waiting.takeFirst();
    if (!m_probe) {
        m_probe = m_platform.createProbe();
        connect(m_probe.get(), &DurationProbe::probed, this, [this](qint64 ms) {
            // Copied first, since finishRunning() clears m_running and may put the next job's key
            // there.
            const QString key = m_running;
            finishRunning();
            emit probed(key, ms);
        });
        connect(m_probe.get(), &DurationProbe::failed, this, [this](const PlaybackError& error) {
            const QString key = m_running;
            finishRunning();
            emit failed(key, error);
        });
    }
    m_running = job.key;
    m_probe->probe(job.url);
}

void DurationProbeQueue::finishRunning() {
    m_running.clear();
    startNext();
}

} // namespace tc
