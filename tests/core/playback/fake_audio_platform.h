/*
 * Stands in for the audio platform in the playback tests, with no sound and no waiting. Code under
 * test gets its pipelines and probes from FakeAudioPlatform, which hands over ownership but keeps
 * pointers, so a test can reach them through player() and probe(). Calls from the engine are
 * recorded in public fields, and the test itself triggers length, position, end and failure, whose
 * signals go out during the call.
 */
#pragma once

#include "core/playback/audio_backend.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

namespace tc::test {

// A pipeline that does what it is told at once and reports like the real
// one: playing state synchronously, position, length, end and failure when
// the test says so.
class FakeAudioBackend final : public AudioBackend {
public:
    struct Open {
        QUrl url;
        qint64 startMs;
    };

    void open(const QUrl& url, qint64 startMs) override {
        // Stops first, so playingChanged(false) goes out while the old URL is still set. The start
        // position is just recorded; position() reads 0 until a seek or advanceTo.
        setPlaying(false);
        opens.push_back({url, startMs});
        m_url = url;
        m_position = 0;
        m_duration = 0;
    }
    void play() override {
        if (!m_url.isEmpty())
            setPlaying(true);
    }
    void pause() override { setPlaying(false); }
    void seek(qint64 ms) override {
        // Each seek is noted as given, without clamping and without a positionChanged signal.
        seeks.push_back(ms);
        m_position = ms;
    }
    void setVolume(double v) override { volume = v; }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    bool isPlaying() const override { return m_playing; }
    void setSpeed(double value) override { speed = value; }
    void setLoop(qint64 startMs, qint64 endMs) override { loop = {startMs, endMs}; }
    void setGainDb(double db) override { gainDb = db; }

    // The test's side.
    QUrl url() const { return m_url; }
    void load(qint64 durationMs) {
        m_duration = durationMs;
        emit durationChanged(durationMs);
    }
    void advanceTo(qint64 ms) {
        m_position = ms;
        emit positionChanged(ms);
    }
    // Playing is switched off before the end is reported. A listener may open and play the next
    // track inside that signal, and a later setPlaying(false) would stop it again. fail() keeps
    // the same order.
    void reachEnd() {
        m_position = m_duration;
        setPlaying(false);
        emit endOfMedia();
    }
    void fail(PlaybackFailure failure) {
        setPlaying(false);
        emit failed({failure, QStringLiteral("test failure")});
    }

    std::vector<Open> opens;
    std::vector<qint64> seeks;
    double volume = -1; // never set
    // The practice settings as last set (a loop's end <= start: none).
    double speed = 1;
    std::pair<qint64, qint64> loop{0, 0};
    double gainDb = 0;

private:
    // Signals real changes only, so pausing a paused pipeline is silent.
    void setPlaying(bool playing) {
        if (m_playing == playing)
            return;
        m_playing = playing;
        emit playingChanged(playing);
    }

    QUrl m_url;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
};

// Notes each probed URL in a list owned by the platform, so the record outlasts the probe. The
// platform must therefore outlive its probes.
class FakeDurationProbe final : public DurationProbe {
public:
    explicit FakeDurationProbe(QList<QUrl>& started) : m_started(started) {}
    void probe(const QUrl& url) override {
        m_url = url;
        m_started.append(url);
    }
    void cancel() override { m_url.clear(); }

    QUrl running() const { return m_url; }
    void answer(qint64 ms) {
        // Cleared before the signal, so a listener can start the next probe from inside it without
        // having its URL wiped.
        m_url.clear();
        emit probed(ms);
    }
    void fail(PlaybackFailure failure) {
        m_url.clear();
        emit failed({failure, QStringLiteral("test failure")});
    }

private:
    QList<QUrl>& m_started;
    QUrl m_url;
};

class FakeAudioPlatform final : public AudioPlatform {
public:
    std::unique_ptr<AudioBackend> createPlayer() override {
        auto player = std::make_unique<FakeAudioBackend>();
        players.push_back(player.get());
        return player;
    }
    std::unique_ptr<DurationProbe> createProbe() override {
        auto probe = std::make_unique<FakeDurationProbe>(probesStarted);
        probe_ = probe.get();
        ++probesCreated;
        return probe;
    }
    bool fileExists(const QString& path) const override { return existingFiles.contains(path); }

    // The pipeline made last (a failed one is replaced by the next play).
    FakeAudioBackend& player() { return *players.back(); }
    FakeDurationProbe& probe() { return *probe_; }
    // What every pipeline opened, in order.
    std::vector<FakeAudioBackend::Open> opens() const {
        // Goes through the pipelines in the order they were made; one that has been deleted is
        // null here and adds nothing.
        std::vector<FakeAudioBackend::Open> all;
        for (const auto& player : players) {
            if (player)
                all.insert(all.end(), player->opens.begin(), player->opens.end());
        }
        return all;
    }

    // Null once the engine deleted it.
    std::vector<QPointer<FakeAudioBackend>> players;
    // A plain pointer that is not cleared on deletion, so it may be used only while the probe's
    // owner keeps it.
    FakeDurationProbe* probe_ = nullptr;
    int probesCreated = 0;
    QList<QUrl> probesStarted;
    QSet<QString> existingFiles;
};

} // namespace tc::test
