#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace tc::test {

// Records a PulseAudio source (the null sink's monitor) with parec as mono
// 16-bit samples at kRate, on this thread's event loop. Each chunk's arrival
// time is kept, so a sample's time can be estimated on the clock of
// `clock()`.
class MonitorRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kRate = 44100;

    explicit MonitorRecorder(QString source, QObject* parent = nullptr);
    ~MonitorRecorder() override;

    // Starts parec and waits (running the event loop) until `primeMs` of
    // audio arrived, so the recording runs when playback starts.
    bool start(int primeMs = 300);
    void stop();

    const std::vector<qint16>& samples() const { return m_samples; }
    const QElapsedTimer& clock() const { return m_clock; }
    // The latest time (ms on clock()) by which sample `index` was recorded:
    // the earliest bound over the chunks that arrived with or after it.
    double sampleTimeMs(size_t index) const;
    // The index of the first sample at or after `fromIndex` whose magnitude
    // exceeds `threshold` (of full scale 32767); -1 if none.
    qint64 firstLoudSample(size_t fromIndex, double threshold = 0.02) const;

private:
    void onData();

    struct Chunk {
        size_t end; // samples recorded after this chunk
        double arrivedMs;
    };

    QString m_source;
    std::unique_ptr<QProcess> m_parec;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
    std::vector<Chunk> m_chunks;
};

} // namespace tc::test
