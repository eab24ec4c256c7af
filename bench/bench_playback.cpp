// Playback start and the memory the player cards cost, on a private
// PulseAudio null sink whose monitor is recorded (parec).
//
// BM_PressToSound: the time from pressing play on a card (the session's
// playOrPause, what the button calls) to the first non-silent sample in the
// recording, for a 1 s 440 Hz WAV from the local disk. In the same run, the
// same file through `gst-launch-1.0 playbin`, timed from just before its
// process is created to its first non-silent sample: the plain gstreamer
// player started on demand. Both alternate, seven times each after one
// unmeasured pair; the first press of the run (which also makes the app's
// one pipeline) is reported on its own as ours_first_press_ms, and the first
// playbin run beside it as playbin_first_ms. Like the app, the benchmark has
// gstreamer started in the background first (preparePlayerPipelinesInBackground). A sample's
// time is when parec delivered it, bounded by later deliveries, on one clock
// for both. Goals: ours_ms (median) <= 100 and ratio (ours / playbin) <= 1.2.
//
// BM_BusCallToSound: the time from a media player client's PlayPause on the
// session bus (a private one; the app's MprisService on a MediaSession of
// the engine, the client on a connection of its own, as a desktop's widget
// is) to the first non-silent sample, against a press of play on a card
// (as BM_PressToSound), alternating, seven times each after one unmeasured
// pair; each starts a track not played before. Goal: ratio (bus / press)
// <= 1.2.
// BM_LoopWrap: a loop of 1.0 to 2.0 s of a track that sounds 660 Hz from
// 1.0 to 1.5 s and 990 Hz from 1.5 to 2.0 s, played through the engine for
// six wraps while the monitor is recorded: the longest quiet run (samples
// under 0.5 % of full scale) in the looping stretch (gap_ms) and the largest
// error of a half second's length (boundary_ms), at the recorded speed and
// at half speed. In the same run the same stretch is looped the plain way, a
// seek back to 1.0 s whenever the reported position reaches 2.0 s (what a
// player without segment seeks does): plain_gap_ms, plain_boundary_ms.
// Goal: gap_ms <= 10 at both speeds.
//
// BM_SwitchVersionToSound: the time from choosing another version of a
// track that is playing (the session's switchAudio, what the version menu
// calls) to the new version's first non-silent sample (the version that
// played is silence), against a press of play on a card (as
// BM_PressToSound), alternating, seven times each after one unmeasured
// pair. Goal: ratio (switch / press) <= 1.2.
//
// BM_MemoryRows: resident memory (VmRSS) of this program run again as a
// child that shows a playlist of 10 or of 1,000 track cards in a ListView
// (as the main screen does) with one track playing; medians of three
// children each, alternating. Goal: rows_1000 / rows_10 <= 1.2.
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/playback/media_session.h"
#include "core/playback/playback_engine.h"
#include "core/playback/track_session.h"
#include "monitor_recorder.h"
#include "mpris_service.h"
#include "player/audio_playback.h"
#include "player/pipeline_tuning.h"
#include "private_session_bus.h"
#include "pulse_audio_server.h"
#include "tone_analysis.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

namespace {

using tc::test::MonitorRecorder;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The audio server and the test file, shared by the benchmarks of the run.
struct Fixture {
    tc::test::PulseAudioServer pulse;
    QTemporaryDir dir;
    QString wav;
    QString steps; // 0.5 s each of 440, 550, 660, 990, 880 and 1100 Hz
    QString error;

    static Fixture& get() {
        static Fixture fixture;
        return fixture;
    }

private:
    Fixture() {
        if (!pulse.start(&error))
            return;
        // As the app does once its window is up (the audio server's start
        // gave the process a new, empty HOME, so gstreamer's registry is
        // built afresh here).
        tc::ui::preparePlayerPipelinesInBackground();
        wav = dir.filePath(QStringLiteral("tone.wav"));
        error = tc::test::makeTone(wav, 440, 1);
        steps = dir.filePath(QStringLiteral("steps.wav"));
        if (error.isEmpty())
            error = tc::test::makeToneSteps(
                steps, {{440, 0.5}, {550, 0.5}, {660, 0.5}, {990, 0.5}, {880, 0.5}, {1100, 0.5}});
        spin(1000);
    }
};

// Waits (running the event loop) for sound after sample `from`; returns its
// time in ms on the recorder's clock, or a negative value after 5 s.
double waitForSound(const MonitorRecorder& recorder, size_t from) {
    QElapsedTimer waited;
    waited.start();
    qint64 index = -1;
    while (index < 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        index = recorder.firstLoudSample(from);
    }
    if (index < 0)
        return -1;
    spin(100); // later deliveries tighten the bound
    return recorder.sampleTimeMs(static_cast<size_t>(index));
}

double nowMs(const MonitorRecorder& recorder) {
    return static_cast<double>(recorder.clock().nsecsElapsed()) / 1e6;
}

double oursOnce(MonitorRecorder& recorder, const QString& wav, int round) {
    auto& engine = tc::ui::AudioPlayback::instance().engine();
    const QString id = QStringLiteral("bench%1").arg(round);
    tc::TrackSession* session = engine.acquire(id);
    session->setAudio(tc::AudioSource::network(QString(), id, id),
                      tc::AudioSource::localFile(wav, id, id));
    const size_t from = recorder.samples().size();
    const double pressed = nowMs(recorder);
    session->playOrPause();
    const double sound = waitForSound(recorder, from);
    session->pause();
    engine.release(session);
    spin(300);
    return sound < 0 ? -1 : sound - pressed;
}

double playbinOnce(MonitorRecorder& recorder, const QString& wav) {
    QProcess gst;
    const size_t from = recorder.samples().size();
    const double pressed = nowMs(recorder);
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"),
               QStringLiteral("playbin"),
               QStringLiteral("uri=") + QUrl::fromLocalFile(wav).toString()});
    const double sound = waitForSound(recorder, from);
    gst.kill();
    gst.waitForFinished(3000);
    spin(300);
    return sound < 0 ? -1 : sound - pressed;
}

void BM_PressToSound(benchmark::State& state) {
    Fixture& fixture = Fixture::get();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    if (tc::test::haveProgram(QStringLiteral("gst-launch-1.0")) == false) {
        state.SkipWithError("gst-launch-1.0 is missing (apt-get install gstreamer1.0-tools)");
        return;
    }
    tc::TunecrateController::createAndRegister();
    MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
    if (!recorder.start()) {
        state.SkipWithError("parec recorded nothing");
        return;
    }
    int round = 0;
    const double first = oursOnce(recorder, fixture.wav, round++);
    const double firstPlaybin = playbinOnce(recorder, fixture.wav);
    if (first < 0 || firstPlaybin < 0) {
        state.SkipWithError("no sound reached the recording");
        return;
    }
    std::vector<double> ours, playbin;
    for (auto _ : state) {
        const double a = oursOnce(recorder, fixture.wav, round++);
        const double b = playbinOnce(recorder, fixture.wav);
        if (a < 0 || b < 0) {
            state.SkipWithError("no sound reached the recording");
            break;
        }
        state.SetIterationTime(a / 1000.0);
        ours.push_back(a);
        playbin.push_back(b);
    }
    recorder.stop();
    tc::ui::AudioPlayback::instance().shutDown();
    if (ours.empty())
        return;
    state.counters["ours_ms"] = median(ours);
    state.counters["ours_max_ms"] = *std::max_element(ours.begin(), ours.end());
    state.counters["playbin_ms"] = median(playbin);
    state.counters["ratio"] = median(ours) / median(playbin);
    state.counters["ours_first_press_ms"] = first;
    state.counters["playbin_first_ms"] = firstPlaybin;
    state.counters["playbin_first_ms"] = firstPlaybin;
}
BENCHMARK(BM_PressToSound)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// PlayPause from the bus for a track listed (and focused) alone, nothing
// playing before.
double busOnce(MonitorRecorder& recorder,
               const QString& wav,
               int round,
               tc::MediaSession& media,
               QDBusConnection& client) {
    auto& engine = tc::ui::AudioPlayback::instance().engine();
    const QString id = QStringLiteral("bus%1").arg(round);
    engine.setPlaylist({{tc::AudioSource::network(QString(), id, id),
                         tc::AudioSource::localFile(wav, id, id),
                         1}});
    media.setFocusedTrackIndex(0);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.tunecrate"),
                                       QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                       QStringLiteral("PlayPause"));
    const size_t from = recorder.samples().size();
    const double called = nowMs(recorder);
    client.asyncCall(call);
    const double sound = waitForSound(recorder, from);
    engine.stopAll();
    engine.setPlaylist({});
    spin(300);
    return sound < 0 ? -1 : sound - called;
}

void BM_BusCallToSound(benchmark::State& state) {
    Fixture& fixture = Fixture::get();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    static tc::test::PrivateSessionBus bus;
    QString why;
    if (bus.address().isEmpty() && !bus.start(&why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    tc::TunecrateController::createAndRegister();
    tc::MediaSession media(tc::LKAppState::instance());
    media.setEngine(&tc::ui::AudioPlayback::instance().engine());
    MprisService service(QDBusConnection::sessionBus(), media, {});
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bench"));
    MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
    if (service.busName().isEmpty() || !client.isConnected() || !recorder.start()) {
        state.SkipWithError("no media player on the bus, or parec recorded nothing");
        return;
    }
    int round = 0;
    // One unmeasured pair.
    if (oursOnce(recorder, fixture.wav, round) < 0 ||
        busOnce(recorder, fixture.wav, round, media, client) < 0) {
        state.SkipWithError("no sound reached the recording");
        return;
    }
    std::vector<double> press, viaBus;
    for (auto _ : state) {
        ++round;
        const double a = oursOnce(recorder, fixture.wav, round);
        const double b = busOnce(recorder, fixture.wav, round, media, client);
        if (a < 0 || b < 0) {
            state.SkipWithError("no sound reached the recording");
            break;
        }
        state.SetIterationTime(b / 1000.0);
        press.push_back(a);
        viaBus.push_back(b);
    }
    recorder.stop();
    media.setEngine(nullptr);
    tc::ui::AudioPlayback::instance().shutDown();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    if (press.empty())
        return;
    state.counters["bus_ms"] = median(viaBus);
    state.counters["bus_max_ms"] = *std::max_element(viaBus.begin(), viaBus.end());
    state.counters["press_ms"] = median(press);
    state.counters["ratio"] = median(viaBus) / median(press);
}
BENCHMARK(BM_BusCallToSound)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

struct LoopHeard {
    double gapMs = -1;
    double boundaryMs = -1;
};

// Loops 1.0 to 2.0 s of the steps at `speed` for six wraps, with the
// engine's loop or (plain) by seeking back; what the recording shows.
LoopHeard loopOnce(MonitorRecorder& recorder, const QString& steps, double speed, bool plain) {
    auto& engine = tc::ui::AudioPlayback::instance().engine();
    static int round = 0;
    const QString id = QStringLiteral("loop%1").arg(round++);
    tc::TrackSession* session = engine.acquire(id);
    session->setAudio(tc::AudioSource::network(QString(), id, id),
                      tc::AudioSource::localFile(steps, id, id));
    session->setStoredDuration(3);
    session->setSpeed(speed);
    session->seekTo(1000);
    QMetaObject::Connection back;
    if (plain) {
        back = QObject::connect(session, &tc::TrackSession::changed, session, [session] {
            if (session->isPlaying() && session->position() >= 2000)
                session->seekTo(1000);
        });
    } else {
        session->setLoop(1000, 2000);
    }
    const size_t from = recorder.samples().size();
    session->playOrPause();
    spin(static_cast<int>(6.3 * 1000 / speed));
    session->pause();
    QObject::disconnect(back);
    session->clearLoop();
    session->setSpeed(1);
    engine.release(session);
    spin(300);
    const std::vector<qint16> heard(recorder.samples().begin() + static_cast<qint64>(from),
                                    recorder.samples().end());
    const auto tones = tc::test::tonesOnly(tc::test::toneSegments(
        heard, MonitorRecorder::kRate, {440, 550, 660, 990, 880, 1100}, 40, 10));
    LoopHeard result;
    if (tones.size() < 4)
        return result;
    result.boundaryMs = 0;
    for (size_t i = 1; i + 1 < tones.size(); ++i)
        result.boundaryMs = std::max(result.boundaryMs, std::abs(tones[i].lengthMs - 500 / speed));
    const auto at = [](double ms) {
        return static_cast<size_t>(ms * MonitorRecorder::kRate / 1000);
    };
    result.gapMs =
        tc::test::longestQuietRunMs(heard,
                                    at(tones.front().startMs + 20),
                                    at(tones.back().startMs + tones.back().lengthMs - 20),
                                    MonitorRecorder::kRate);
    return result;
}

void BM_LoopWrap(benchmark::State& state) {
    Fixture& fixture = Fixture::get();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    tc::TunecrateController::createAndRegister();
    MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
    if (!recorder.start()) {
        state.SkipWithError("parec recorded nothing");
        return;
    }
    std::vector<double> gap, boundary, slowGap, slowBoundary, plainGap, plainBoundary;
    for (auto _ : state) {
        const LoopHeard ours = loopOnce(recorder, fixture.steps, 1, false);
        const LoopHeard slow = loopOnce(recorder, fixture.steps, 0.5, false);
        const LoopHeard plain = loopOnce(recorder, fixture.steps, 1, true);
        if (ours.gapMs < 0 || slow.gapMs < 0 || plain.gapMs < 0) {
            state.SkipWithError("the loop was not heard");
            break;
        }
        state.SetIterationTime(ours.gapMs / 1000.0);
        gap.push_back(ours.gapMs);
        boundary.push_back(ours.boundaryMs);
        slowGap.push_back(slow.gapMs);
        slowBoundary.push_back(slow.boundaryMs);
        plainGap.push_back(plain.gapMs);
        plainBoundary.push_back(plain.boundaryMs);
    }
    recorder.stop();
    tc::ui::AudioPlayback::instance().shutDown();
    if (gap.empty())
        return;
    const auto worst = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };
    state.counters["gap_ms"] = worst(gap);
    state.counters["boundary_ms"] = worst(boundary);
    state.counters["half_speed_gap_ms"] = worst(slowGap);
    state.counters["half_speed_boundary_ms"] = worst(slowBoundary);
    state.counters["plain_gap_ms"] = worst(plainGap);
    state.counters["plain_boundary_ms"] = worst(plainBoundary);
    std::printf(
        "loop wrap: gap %.1f ms (half speed %.1f ms; goal <= 10: %s), boundary error %.1f ms "
        "(half speed %.1f); plain seeking back: gap %.1f ms, boundary error %.1f ms\n",
        worst(gap),
        worst(slowGap),
        worst(gap) <= 10 && worst(slowGap) <= 10 ? "met" : "MISSED",
        worst(boundary),
        worst(slowBoundary),
        worst(plainGap),
        worst(plainBoundary));
}
BENCHMARK(BM_LoopWrap)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A WAV of `seconds` of silence (16-bit mono, 44.1 kHz).
QString makeSilence(const QString& path, double seconds) {
    const quint32 frames = static_cast<quint32>(seconds * 44100);
    const quint32 bytes = frames * 2;
    QByteArray header(44, '\0');
    const auto put32 = [&header](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    header.replace(0, 4, "RIFF");
    put32(4, 36 + bytes);
    header.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put32(20, 1 | (1u << 16)); // PCM, one channel
    put32(24, 44100);
    put32(28, 44100 * 2);
    put32(32, 2 | (16u << 16)); // block align, bits
    header.replace(36, 4, "data");
    put32(40, bytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + path;
    file.write(header);
    file.write(QByteArray(static_cast<qsizetype>(bytes), '\0'));
    return {};
}

// A track plays its silent version; then its tone version is chosen.
double switchOnce(MonitorRecorder& recorder, const QString& silent, const QString& wav, int round) {
    auto& engine = tc::ui::AudioPlayback::instance().engine();
    const QString id = QStringLiteral("switch%1").arg(round);
    tc::TrackSession* session = engine.acquire(id);
    session->setAudio(tc::AudioSource::network(QString(), id, id),
                      tc::AudioSource::localFile(silent, id, id));
    session->playOrPause();
    spin(500);
    const size_t from = recorder.samples().size();
    const double chosen = nowMs(recorder);
    session->switchAudio(tc::AudioSource::network(QString(), id, id),
                         tc::AudioSource::localFile(wav, id, id));
    const double sound = waitForSound(recorder, from);
    session->pause();
    engine.release(session);
    spin(300);
    return sound < 0 ? -1 : sound - chosen;
}

void BM_SwitchVersionToSound(benchmark::State& state) {
    Fixture& fixture = Fixture::get();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    const QString silent = fixture.dir.filePath(QStringLiteral("silence.wav"));
    if (const QString made = makeSilence(silent, 4); !made.isEmpty()) {
        state.SkipWithError(qPrintable(made));
        return;
    }
    tc::TunecrateController::createAndRegister();
    MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
    if (!recorder.start()) {
        state.SkipWithError("parec recorded nothing");
        return;
    }
    int round = 0;
    if (oursOnce(recorder, fixture.wav, round) < 0 ||
        switchOnce(recorder, silent, fixture.wav, round) < 0) {
        state.SkipWithError("no sound reached the recording");
        return;
    }
    std::vector<double> press, switched;
    for (auto _ : state) {
        ++round;
        const double a = oursOnce(recorder, fixture.wav, 1000 + round);
        const double b = switchOnce(recorder, silent, fixture.wav, round);
        if (a < 0 || b < 0) {
            state.SkipWithError("no sound reached the recording");
            break;
        }
        state.SetIterationTime(b / 1000.0);
        press.push_back(a);
        switched.push_back(b);
    }
    recorder.stop();
    tc::ui::AudioPlayback::instance().shutDown();
    if (press.empty())
        return;
    state.counters["switch_ms"] = median(switched);
    state.counters["switch_max_ms"] = *std::max_element(switched.begin(), switched.end());
    state.counters["press_ms"] = median(press);
    state.counters["ratio"] = median(switched) / median(press);
}
BENCHMARK(BM_SwitchVersionToSound)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory of a child showing `rows` cards, in KiB; -1 on failure.
double rssOfChild(int rows) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rss-rows"), QString::number(rows), Fixture::get().wav});
    if (!child.waitForFinished(60'000))
        return -1;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("rss_kib ");
    return at < 0 ? -1 : out.mid(at + 8).trimmed().toDouble();
}

void BM_MemoryRows(benchmark::State& state) {
    Fixture& fixture = Fixture::get();
    if (!fixture.error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture.error));
        return;
    }
    std::vector<double> few, many;
    for (auto _ : state) {
        const double a = rssOfChild(10);
        const double b = rssOfChild(1000);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("a child did not report its memory");
            break;
        }
        state.SetIterationTime(0.001);
        few.push_back(a / 1024);
        many.push_back(b / 1024);
    }
    if (few.empty())
        return;
    state.counters["rows_10_MiB"] = median(few);
    state.counters["rows_1000_MiB"] = median(many);
    state.counters["ratio"] = median(many) / median(few);
}
BENCHMARK(BM_MemoryRows)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// The child of BM_MemoryRows: a window with a playlist of `rows` cards, the
// first one playing.
// The first item named `name` in the visual tree under `root` (list
// delegates are not QObject children of their view).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

int showRows(int rows, const QString& wav) {
    tc::TunecrateController::createAndRegister();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{QStringLiteral("rows"), rows},
                               {QStringLiteral("audioUrl"), QUrl::fromLocalFile(wav).toString()}});
    QTemporaryDir dir;
    QFile qml(dir.filePath(QStringLiteral("rows.qml")));
    if (!qml.open(QIODevice::WriteOnly))
        return 1;
    qml.write(R"(
import QtQuick
import Tunecrate
ListView {
    id: list
    required property int rows
    required property string audioUrl
    width: 1000; height: 800; spacing: 12; cacheBuffer: 600
    model: rows
    delegate: LoomkitAudioPlayer {
        required property int index
        width: 950; trackId: "track" + index; title: "Take " + index
        audioUrl: list.audioUrl; storedDurationSeconds: 120
    }
})");
    qml.close();
    view.setSource(QUrl::fromLocalFile(qml.fileName()));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    spin(500);
    QQuickItem* first = findItem(view.rootObject(), QStringLiteral("audioPlayer_track0"));
    if (!first)
        return 1;
    QMetaObject::invokeMethod(first, "playOrPause");
    spin(1500);
    std::printf("rss_kib %.0f\n", residentKiB());
    std::fflush(stdout);
    tc::ui::AudioPlayback::instance().shutDown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--rss-rows") == 0) {
        QGuiApplication app(argc, argv);
        return showRows(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tc::ui::AudioPlayback::instance().shutDown();
    Fixture::get().pulse.stop();
    return 0;
}
