#pragma once

#include "core/playback/audio_backend.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace tc {

// Finds the lengths of tracks one at a time, in the order asked, with one
// DurationProbe that exists only while there is work.
class DurationProbeQueue : public QObject {
    Q_OBJECT

public:
    explicit DurationProbeQueue(AudioPlatform& platform, QObject* parent = nullptr);
    ~DurationProbeQueue() override;

    // Queues `url` for track `key`; a track already queued moves to the new
    // URL and keeps its place. Starts at once when nothing runs.
    void enqueue(const QString& key, const QUrl& url);
    // Forgets `key`; its running probe is abandoned and the next one starts.
    void remove(const QString& key);

    // The track being probed ("" when idle) and the number still waiting.
    QString running() const { return m_running; }
    qsizetype waiting() const { return m_waiting.size(); }
    bool hasProbe() const { return m_probe != nullptr; }

signals:
    void probed(const QString& key, qint64 ms);
    void failed(const QString& key, const tc::PlaybackError& error);

private:
    struct Job {
        QString key;
        QUrl url;
    };

    void startNext();
    void finishRunning();

    AudioPlatform& m_platform;
    std::unique_ptr<DurationProbe> m_probe;
    QString m_running;
    QList<Job> m_waiting;
};

} // namespace tc
