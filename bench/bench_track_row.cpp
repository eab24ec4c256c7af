// A track row under load: a playlist of 1,000 tracks whose first track has
// 500 markers, in the real app (signed up through its screens, library
// written to the store), in a 1200x800 window.
//
// - BM_OpenNotePanel: from a tap on one of the 500 dots to the first frame
//   drawn with the note panel showing the marker's document (its spinner
//   gone); the panel is closed again between taps. Goal: open_ms (median)
//   <= 50.
// - BM_KeystrokeToStore: from one keystroke in the open note field to the
//   stored note holding it, as a live reader of the marker sees it. The save
//   waits 500 ms after the last keystroke by design; beyond_debounce_ms is
//   what the save costs on top of that.
// - BM_SliderDragFrames: the intervals between drawn frames while the row's
//   marker slider is dragged by a fixed step per frame, against a plain
//   Qt Quick Controls Slider of the same width in a window of the same size
//   dragged the same way in the same run. Goal: p99_ratio <= 2.
//
// Run it offscreen (QT_QPA_PLATFORM=offscreen, the default here) or on a
// virtual display (scripts/on-virtual-display.sh) for real OpenGL frames.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "item_tree.h"
#include "library_seed.h"
#include "tracks/track_on_playlist_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

// Measures three interactions with one heavily filled track row by sending synthetic input to the
// running app and timing what follows. The benchmarks share one Fixture, opened by the first call
// to fixture() and kept with its data until main() drops it, so what one benchmark leaves behind
// is what the next one finds. For that reason the two that open the note panel close it again.
// Times are taken by hand with QElapsedTimer, handed to the benchmark library per iteration,
// collected in vectors and reduced with percentile() to the counters and the printed goal lines.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;

namespace {

constexpr int kTracks = 1000;
constexpr int kMarkers = 500;

// Takes p as a fraction from 0 to 1 and picks the nearest existing value, without interpolating.
// With 15 values, 0.5 gives index 7, the middle one, and 0.95 gives 13.3, so index 13, the second
// largest. With 8 values, 0.5 gives 3.5, which rounds to index 4, the upper of the two middle
// values. The vector is a copy, so sorting leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[index];
}

// Waits for the next frame the window draws; false after `timeoutMs`.
bool nextFrame(QQuickWindow* window, int timeoutMs = 2000) {
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    // Asks for a frame even when nothing in the scene has changed; a still window would draw none
    // and the wait would run to its timeout.
    window->update();
    return swapped.wait(timeoutMs);
}

// Builds the move by hand so that it reports the left button as held. A move has no button that
// caused it, hence NoButton, but without LeftButton in the held set it would be a hover and not a
// drag. sendEvent delivers it before returning, so the handlers have run when the caller asks for
// the next frame.
void dragMove(QQuickWindow* window, QPoint p) {
    QMouseEvent move(
        QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &move);
}

// Drags `slider` from its start by `step` px per drawn frame for `frames`
// frames (back and forth) and returns the frame intervals in ms.
std::vector<double> dragFrames(QQuickWindow* window, QQuickItem* slider, int frames) {
    const QPoint start = slider->mapToScene(QPointF(20, slider->height() / 2)).toPoint();
    // The pointer stays 20 px inside both ends. The slider must be wider than 40 px, because twice
    // the span is the divisor of the modulo below.
    const int span = static_cast<int>(slider->width()) - 40;
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Lets the frame caused by the press go by, so the first interval covers a move only.
    nextFrame(window);
    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= frames; ++i) {
        // A triangle wave in steps of 4 px. For a slider 340 px wide the span is 300: step 75
        // gives 300, the far end, and step 100 gives 400, which is folded back to 600 - 400 = 200.
        const int offset = (i * 4) % (2 * span);
        dragMove(window, start + QPoint(offset < span ? offset : 2 * span - offset, 0));
        // A frame that does not come ends the drag early; the result is then shorter and the
        // timeout itself is not counted as an interval.
        if (!nextFrame(window))
            break;
        intervals.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    }
    // Also reached after an early end, so the slider is never left pressed for the next drag.
    QTest::mouseRelease(window, Qt::LeftButton, {}, start);
    return intervals;
}

// The app with its large playlist, and pointers into it. row and model are borrowed from the app's
// scene and are not valid once app is reset. model stays null when open() gives up before the row
// shows, which is what the benchmarks test before they touch anything.
struct Fixture {
    std::unique_ptr<AppDriver> app;
    QQuickItem* row = nullptr;
    tc::ui::TrackOnPlaylistModel* model = nullptr;

    bool open() {
        app = std::make_unique<AppDriver>();
        if (!app->startAndSettle())
            return false;
        app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                  QStringLiteral("ann@example.com"),
                                  QStringLiteral("correct horse"));
        if (!app->waitForVisible(QStringLiteral("tunecrateWidget")))
            return false;
        const auto set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s"));
        const auto playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p"));
        const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
        // One batch carries all 1,502 documents: the set, the playlist, 1,000 tracks and 500
        // markers.
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Set")));
        batch.set(playlist, playlistData(set, QStringLiteral("Playlist")));
        for (int t = 0; t < kTracks; ++t)
            batch.set(tracks.document(QStringLiteral("t%1").arg(t)),
                      trackData(playlist, QStringLiteral("Take %1").arg(t), t, 300));
        const auto markers =
            tracks.document(QStringLiteral("t0")).collection(QStringLiteral("markers"));
        for (int m = 0; m < kMarkers; ++m) {
            // Spreads the markers evenly, 0.6 s apart, from 0 to 299.4 s. The integer field gets
            // the rounded value and the double field the exact one: marker 1 is stored as 1 and
            // 0.6, marker 499 as 299 and 299.4.
            const double seconds = 300.0 * m / kMarkers;
            batch.set(
                markers.document(QStringLiteral("m%1").arg(m)),
                {{QStringLiteral("timeline_location_in_seconds"),
                  tc::Value(static_cast<qint64>(std::llround(seconds)))},
                 {QStringLiteral("timeline_location_in_seconds_as_double"), tc::Value(seconds)},
                 {QStringLiteral("note_as_markdown"), tc::Value(QStringLiteral("note %1").arg(m))},
                 {QStringLiteral("is_deleted"), tc::Value(false)},
                 {QStringLiteral("owner_ref"), tc::Value(me())},
                 {QStringLiteral("created_by"), tc::Value(me())},
                 {QStringLiteral("updated_by"), tc::Value(me())},
                 {QStringLiteral("updated_at"), tc::Value(tc::Timestamp::now())}});
        }
        if (!commit(std::move(batch)))
            return false;
        // Selected only after the commit has succeeded, so the playlist is not opened before its
        // tracks and markers are written.
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p"));
        tc::LKAppState::instance().update();
        if (!app->waitForVisible(QStringLiteral("trackRow_t0"), 20000))
            return false;
        row = app->find(QStringLiteral("trackRow_t0"));
        model =
            qobject_cast<tc::ui::TrackOnPlaylistModel*>(row->property("model").value<QObject*>());
        // The last marker's dot stands for the whole row being filled. The id is written out, so
        // it has to follow kMarkers: with fewer markers this dot would never appear and open()
        // would fail after 20 seconds.
        return model && QTest::qWaitFor(
                            [&] { return findItem(row, QStringLiteral("markerDot_m499")); }, 20000);
    }
    QQuickWindow* window() const { return app->window(); }
    // Looks both items up afresh on each call, since the panel comes and goes with the selection
    // and a kept pointer could dangle. A missing spinner counts as not shown, so a half-built
    // panel does not pass.
    bool panelShown() const {
        QQuickItem* panel = findItem(row, QStringLiteral("markerNotePanel"));
        QQuickItem* spinner = findItem(row, QStringLiteral("markerNoteSpinner"));
        return panel && panel->isVisible() && spinner && !spinner->isVisible();
    }
};

// Opens the app once, on the first call, which has to come after main() has created the
// QGuiApplication. A failed opening is not tried again; later calls return the same fixture and
// print the message again.
Fixture& fixture() {
    static Fixture f;
    static const bool opened = f.open();
    if (!opened)
        std::fprintf(stderr, "the app with the large playlist did not open\n");
    return f;
}

void BM_OpenNotePanel(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.model) {
        state.SkipWithError("no app");
        return;
    }
    std::vector<double> times;
    int m = 0;
    for (auto _ : state) {
        // 37 and 500 share no factor, so no marker repeats within 500 taps. The taps jump along
        // the row: 0, 37, 74 and so on to 481, then 518 wraps to 18.
        const QString id = QStringLiteral("m%1").arg((m++ * 37) % kMarkers);
        // Found before the clock starts, so the search through the row's items is not part of the
        // measured time.
        QQuickItem* dot = findItem(f.row, QStringLiteral("markerDot_") + id);
        QElapsedTimer clock;
        clock.start();
        f.app->click(dot);
        // The state of the items changes before it is drawn, so one more frame is awaited to
        // include the drawing.
        const bool shown =
            QTest::qWaitFor([&] { return f.panelShown(); }, 5000) && nextFrame(f.window());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        if (!shown) {
            state.SkipWithError("the panel did not open");
            return;
        }
        times.push_back(ms);
        // Closed as a second tap on the selected dot would (a second click
        // this soon would be a double click).
        f.model->tapMarker(f.model->selectedMarkerPath(), QString());
        // Waits until the panel has left the item tree. If the old one were still there,
        // panelShown() could be true at once after the next tap and the time would be far too
        // short.
        if (!QTest::qWaitFor([&] { return !findItem(f.row, QStringLiteral("markerNotePanel")); },
                             5000)) {
            state.SkipWithError("the panel did not close");
            return;
        }
        // Draws the closed row now, outside the measured time, and not in the next tap's first
        // frame.
        nextFrame(f.window());
    }
    state.counters["open_ms"] = percentile(times, 0.5);
    state.counters["open_p95_ms"] = percentile(times, 0.95);
    std::printf("note panel open: median %.1f ms, p95 %.1f ms (goal <= 50 ms: %s)\n",
                percentile(times, 0.5),
                percentile(times, 0.95),
                percentile(times, 0.5) <= 50 ? "met" : "MISSED");
}
// With manual time the library reports what SetIterationTime was given, in seconds, so closing the
// panel does not count. The fixed number of iterations also fixes the number of samples behind the
// percentiles.
BENCHMARK(BM_OpenNotePanel)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_KeystrokeToStore(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.model) {
        state.SkipWithError("no app");
        return;
    }
    const auto marker = tc::CollectionReference(QStringLiteral("tracks"))
                            .document(QStringLiteral("t0"))
                            .collection(QStringLiteral("markers"))
                            .document(QStringLiteral("m0"));
    f.app->click(findItem(f.row, QStringLiteral("markerDot_m0")));
    if (!QTest::qWaitFor([&] { return f.panelShown(); }, 5000)) {
        state.SkipWithError("the panel did not open");
        return;
    }
    // Declared before the subscription because its callback writes here; locals are destroyed in
    // reverse order, so the subscription goes first.
    QString stored;
    QObject context;
    tc::Subscription watch = auth().store().watchDocument(
        marker, &context, [&](tc::Result<tc::DocumentSnapshot> snapshot) {
            // A failed read keeps the last known text. A note that is missing or not a string
            // reads as empty, which never equals the expected text.
            if (!snapshot)
                return;
            const tc::Value* note = snapshot->data.find(QStringLiteral("note_as_markdown"));
            stored = note && note->getIf<QString>() ? *note->getIf<QString>() : QString();
        });
    std::vector<double> times;
    // Must equal the text open() stored for marker m0, because the whole note is compared.
    QString expected = QStringLiteral("note 0");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The key goes to the window and from there to the item with focus, so this relies on the
        // opened panel having focused its note field with the cursor at the end.
        QTest::keyClick(f.window(), 'x');
        expected += u'x';
        // Waiting for each save before the next key gives every keystroke a save of its own. After
        // the third key the stored note has to be "note 0xxx".
        const bool saved = QTest::qWaitFor([&] { return stored == expected; }, 5000);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        if (!saved) {
            state.SkipWithError("the note was not saved");
            return;
        }
        times.push_back(ms);
    }
    // A real click can close the panel here: eight saves of at least 500 ms each lie between it
    // and the opening click, too long for a double click.
    f.app->click(findItem(f.row, QStringLiteral("markerDot_m0")));
    state.counters["keystroke_to_store_ms"] = percentile(times, 0.5);
    // A median of 512 ms with a delay of 500 ms gives 12.
    state.counters["beyond_debounce_ms"] =
        percentile(times, 0.5) - tc::ui::TrackOnPlaylistModel::kNoteSaveDelayMs;
    std::printf("keystroke to store: median %.1f ms (%.1f ms beyond the 500 ms wait)\n",
                percentile(times, 0.5),
                percentile(times, 0.5) - tc::ui::TrackOnPlaylistModel::kNoteSaveDelayMs);
}
BENCHMARK(BM_KeystrokeToStore)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_SliderDragFrames(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.model) {
        state.SkipWithError("no app");
        return;
    }
    QQuickItem* slider = findItem(f.row, QStringLiteral("markerSlider"));
    QQuickView plain;
    plain.setResizeMode(QQuickView::SizeRootObjectToView);
    plain.setColor(Qt::white);
    plain.resize(f.window()->size());
    QQmlComponent component(plain.engine());
    // Position and size are copied from the row's slider, so both drags cover the same path in
    // their windows. The side paddings of 20 px match the inset that dragFrames() keeps from both
    // ends.
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nItem { Slider {"
                                     " objectName: \"plainSlider\"; x: %1; y: %2; width: %3;"
                                     " height: %4; from: 0; to: 300; padding: 0;"
                                     " leftPadding: 20; rightPadding: 20 } }")
                          .arg(slider->mapToScene(QPointF()).x())
                          .arg(slider->mapToScene(QPointF()).y())
                          .arg(slider->width())
                          .arg(slider->height())
                          .toUtf8(),
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        state.SkipWithError("the plain slider did not load");
        return;
    }
    // The item was created by the component and not loaded by the view, so it is attached and
    // sized by hand. Without a visual parent it would not be drawn.
    root->setParentItem(plain.contentItem());
    root->setSize(plain.size());
    plain.show();
    if (!QTest::qWaitForWindowExposed(&plain)) {
        state.SkipWithError("the plain window was not shown");
        return;
    }
    QQuickItem* plainSlider = findItem(root, QStringLiteral("plainSlider"));

    std::vector<double> ours, base;
    for (auto _ : state) {
        // Both sliders are dragged within the same iteration, so a change in machine load tends to
        // affect both sides. Three iterations of 150 frames give up to 450 intervals each; p99 is
        // then index 445, with four larger values above it.
        const auto a = dragFrames(f.window(), slider, 150);
        const auto b = dragFrames(&plain, plainSlider, 150);
        ours.insert(ours.end(), a.begin(), a.end());
        base.insert(base.end(), b.begin(), b.end());
        state.SetIterationTime(a.empty() ? 0 : percentile(a, 0.99) / 1000);
    }
    // A visual parent does not own the item, so it is deleted here, while the view and its engine
    // still exist.
    delete root;
    // Without any plain intervals the divisor is 0, and the ratio is reported as 0 instead of
    // being divided.
    const double ratio =
        percentile(base, 0.99) > 0 ? percentile(ours, 0.99) / percentile(base, 0.99) : 0;
    state.counters["row_p50_ms"] = percentile(ours, 0.5);
    state.counters["row_p99_ms"] = percentile(ours, 0.99);
    state.counters["plain_p50_ms"] = percentile(base, 0.5);
    state.counters["plain_p99_ms"] = percentile(base, 0.99);
    state.counters["p99_ratio"] = ratio;
    std::printf("marker slider drag: p50 %.2f ms, p99 %.2f ms; plain Slider p50 %.2f ms, p99 %.2f "
                "ms; p99 ratio %.2fx (goal <= 2x: %s)\n",
                percentile(ours, 0.5),
                percentile(ours, 0.99),
                percentile(base, 0.5),
                percentile(base, 0.99),
                ratio,
                ratio <= 2 ? "met" : "MISSED");
}
BENCHMARK(BM_SliderDragFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin when it is
    // constructed. A platform that is already set is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    // Set before any QML with controls is loaded, since the style cannot change afterwards. The
    // app and the plain slider run in this process and so get the same style.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The fixture is a static and would be destroyed only after main() has returned, when the
    // QGuiApplication is gone. Its windows and items have to go before that.
    fixture().app.reset();
    benchmark::Shutdown();
    return 0;
}
