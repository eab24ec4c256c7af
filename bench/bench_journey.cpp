// The steps of a newcomer's journey, timed in the real app (signed up through
// its screens, in a 1200x800 window, sound into a private PulseAudio null
// sink), on a large library against an empty one in the same run:
//
//   sign_in      from the click on "Log In" to the sidebar showing the sets
//   open_list    from the click on a playlist to its first track row drawn
//   upload       from the click on the upload button to the dialog drawn
//   first_sound  from the click on play to the first non-silent sample
//   search       from the third typed letter to the first hit drawn (the
//                field waits for 500 ms of quiet by design)
//
// The empty library is one set with one playlist of one track; the large one
// is 50 sets of 5 playlists, the opened playlist holding 200 tracks and every
// other one 10 (2,690 tracks). Each step is the median of kRounds. The
// benchmark BM_Journey reports every step's two medians and their ratio, and
// prints the steps whose time grows by more than 1.5x.
//
// Run it offscreen (the default) or on a virtual display
// (scripts/on-virtual-display.sh) for real OpenGL frames.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "library_seed.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::test::MonitorRecorder;

namespace {

constexpr int kRounds = 5;
const char* const kSteps[] = {"sign_in", "open_list", "upload", "first_sound", "search"};

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QQuickItem* findVisible(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted) {
    if (!item || !item->isVisible())
        return nullptr;
    if (wanted(item))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisible(child, wanted))
            return found;
    return nullptr;
}

QQuickItem* withPrefix(AppDriver& app, const QString& prefix) {
    return findVisible(app.window()->contentItem(),
                       [&](QQuickItem* i) { return i->objectName().startsWith(prefix); });
}

void click(AppDriver& app, QQuickItem* item) {
    if (item)
        QTest::mouseClick(
            app.window(),
            Qt::LeftButton,
            {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Milliseconds from `start` until `shown` holds and the next frame is drawn;
// -1 after 20 s.
double until(AppDriver& app, const QElapsedTimer& start, const std::function<bool()>& shown) {
    if (!QTest::qWaitFor(shown, 20'000))
        return -1;
    QSignalSpy swapped(app.window(), &QQuickWindow::frameSwapped);
    app.window()->update();
    swapped.wait(2000);
    return static_cast<double>(start.nsecsElapsed()) / 1e6;
}

struct Library {
    bool large;
    QString wav; // the tone every track plays
};

// Writes the library for the signed-in user; the opened playlist is "p0_0".
bool seed(const Library& library) {
    const auto sets = tc::CollectionReference(QStringLiteral("sets"));
    const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    const QString url = QUrl::fromLocalFile(library.wav).toString();
    const int setCount = library.large ? 50 : 1;
    const int playlistsPerSet = library.large ? 5 : 1;
    for (int s = 0; s < setCount; ++s) {
        tc::WriteBatch batch;
        const auto set = sets.document(QStringLiteral("s%1").arg(s));
        batch.set(set, setData(QStringLiteral("Set %1").arg(s, 2, 10, QLatin1Char('0'))));
        for (int p = 0; p < playlistsPerSet; ++p) {
            const auto playlist = playlists.document(QStringLiteral("p%1_%2").arg(s).arg(p));
            batch.set(playlist, playlistData(set, QStringLiteral("Playlist %1").arg(p)));
            const int count = !library.large ? 1 : (s == 0 && p == 0 ? 200 : 10);
            for (int t = 0; t < count; ++t)
                batch.set(
                    tracks.document(QStringLiteral("t%1_%2_%3").arg(s).arg(p).arg(t)),
                    trackData(playlist, QStringLiteral("Take %1 of %2").arg(t).arg(s), t, 1, url));
        }
        if (!commit(std::move(batch)))
            return false;
    }
    return true;
}

// The step medians on one library; empty on failure (the reason printed).
std::map<std::string, double> measure(const Library& library) {
    AppDriver app;
    if (!app.startAndSettle()) {
        std::fprintf(stderr, "the app did not start\n");
        return {};
    }
    app.window()->resize(1200, 800);
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget")) || !seed(library)) {
        std::fprintf(stderr, "sign-up or seeding failed\n");
        return {};
    }
    MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
    if (!recorder.start()) {
        std::fprintf(stderr, "parec recorded nothing\n");
        return {};
    }
    std::map<std::string, std::vector<double>> times;
    for (int round = 0; round < kRounds; ++round) {
        // Sign in from the sign-in screen.
        app.logOut();
        if (!app.waitForVisible(QStringLiteral("signInWidget")))
            return {};
        app.type(QStringLiteral("signInEmailInput"), QStringLiteral("ann@example.com"));
        app.type(QStringLiteral("signInPasswordInput"), QStringLiteral("correct horse"));
        QElapsedTimer clock;
        clock.start();
        app.click(QStringLiteral("logInButton"));
        times["sign_in"].push_back(
            until(app, clock, [&] { return withPrefix(app, QStringLiteral("setEntry_")); }));

        // Open the first set's first playlist.
        QQuickItem* arrow = app.find(QStringLiteral("expandArrow"));
        if (!app.find(QStringLiteral("playlistRow_p0_0")))
            click(app, arrow);
        if (!app.waitForVisible(QStringLiteral("playlistRow_p0_0")))
            return {};
        QTest::qWait(300);
        clock.restart();
        app.click(QStringLiteral("playlistRow_p0_0"));
        times["open_list"].push_back(
            until(app, clock, [&] { return withPrefix(app, QStringLiteral("trackRow_")); }));

        // The upload dialog, closed again with Escape.
        QTest::qWait(300);
        clock.restart();
        app.click(QStringLiteral("uploadTracksButton"));
        times["upload"].push_back(
            until(app, clock, [&] { return app.find(QStringLiteral("uploadTracksWidget")); }));
        (void)QTest::qWaitFor(
            [&] { return app.find(QStringLiteral("uploadTracksWidget"))->hasActiveFocus(); });
        QTest::keyClick(app.window(), Qt::Key_Escape);
        (void)QTest::qWaitFor([&] { return !app.find(QStringLiteral("uploadTracksWidget")); });

        // Play the first track; pause it once heard.
        QQuickItem* row = withPrefix(app, QStringLiteral("trackRow_"));
        QQuickItem* play = findVisible(
            row, [](QQuickItem* i) { return i->objectName() == QLatin1String("playPauseButton"); });
        QTest::qWait(300);
        const size_t from = recorder.samples().size();
        const double pressed = static_cast<double>(recorder.clock().nsecsElapsed()) / 1e6;
        click(app, play);
        qint64 index = -1;
        (void)QTest::qWaitFor([&] { return (index = recorder.firstLoudSample(from)) >= 0; },
                              10'000);
        QTest::qWait(100); // later deliveries tighten the bound
        times["first_sound"].push_back(
            index < 0 ? -1 : recorder.sampleTimeMs(static_cast<size_t>(index)) - pressed);
        // The 2 s tone plays to its end.
        QQuickItem* card = findVisible(row, [](QQuickItem* i) {
            return i->objectName().startsWith(QLatin1String("audioPlayer_"));
        });
        (void)QTest::qWaitFor([&] { return card && !card->property("playing").toBool(); }, 10'000);

        // Three letters in the search field, then the popup closed.
        QQuickItem* field = app.find(QStringLiteral("searchField"));
        click(app, field);
        QTest::keyClick(app.window(), 'T');
        QTest::keyClick(app.window(), 'a');
        clock.restart();
        QTest::keyClick(app.window(), 'k');
        times["search"].push_back(
            until(app, clock, [&] { return app.find(QStringLiteral("searchHit_T0")); }));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        (void)QTest::qWaitFor([&] { return !app.find(QStringLiteral("searchResultsWidget")); });
        click(app, field);
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Backspace);
        QTest::qWait(700);
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(700, 700));
    }
    recorder.stop();
    tc::ui::AudioPlayback::instance().shutDown();
    std::map<std::string, double> medians;
    for (const auto& [step, values] : times) {
        if (std::find(values.begin(), values.end(), -1.0) != values.end()) {
            std::fprintf(stderr, "step %s did not finish\n", step.c_str());
            return {};
        }
        medians[step] = median(values);
    }
    return medians;
}

struct Fixture {
    tc::test::PulseAudioServer pulse;
    QTemporaryDir dir;
    QString error;
    QString wav;

    Fixture() {
        if (!pulse.start(&error))
            return;
        wav = dir.filePath(QStringLiteral("tone.wav"));
        error = tc::test::makeTone(wav, 440, 2);
    }
};

Fixture* fixture = nullptr;

void BM_Journey(benchmark::State& state) {
    if (!fixture->error.isEmpty()) {
        state.SkipWithError(qPrintable(fixture->error));
        return;
    }
    std::map<std::string, double> empty, large;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        empty = measure({false, fixture->wav});
        large = measure({true, fixture->wav});
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    if (empty.size() != std::size(kSteps) || large.size() != std::size(kSteps)) {
        state.SkipWithError("a step did not finish (see above)");
        return;
    }
    QStringList grown;
    for (const char* step : kSteps) {
        const double ratio = large[step] / std::max(empty[step], 0.001);
        state.counters[std::string(step) + "_empty_ms"] = empty[step];
        state.counters[std::string(step) + "_large_ms"] = large[step];
        state.counters[std::string(step) + "_ratio"] = ratio;
        if (ratio > 1.5)
            grown << QStringLiteral("%1 (%2x)").arg(QLatin1String(step)).arg(ratio, 0, 'f', 2);
    }
    std::printf("Steps slower by more than 1.5x on the large library: %s\n",
                grown.isEmpty() ? "none" : qPrintable(grown.join(QStringLiteral(", "))));
}
BENCHMARK(BM_Journey)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Fixture audio; // the audio server comes before any audio client
    fixture = &audio;
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    audio.pulse.stop();
    return 0;
}
