// Practising with a track in the real app: a loop chosen by a drag across
// the waveform or with L between the markers around the play position,
// moved from marker to marker with Shift+[ and Shift+], played over and over
// without a gap; the speed from - and = and from the row's menu, the pitch
// kept; the loudness on the title's tooltip, and "Match loudness" from the
// settings drawer. Sound goes to a private PulseAudio null sink whose
// recording shows what was heard.
//
// Track "Steps" sounds 0.5 s each of 440, 550, 660, 990, 880 and 1100 Hz,
// with markers at 1, 2 and 2.5 s; "Tone" is 1 s of 440 Hz. The second
// playlist holds tones made at -30, -20 and -10 LUFS (500, 700 and 1000 Hz)
// and "Clipped": 1.2 s of 500 Hz at -30 dBFS, then a 2 ms click clipped at
// full scale (loud at its peak, not in loudness).

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"
#include "core/app/preferences_store.h"
#include "core/waveform/loudness_meter.h"
#include "item_tree.h"
#include "library_seed.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "tone_analysis.h"
#include "waveform/waveform_service.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace library_seed;
using tc::DocumentReference;
using tc::LKAppState;
using tc::PlaylistAutoplayMode;
using tc::Value;
using tc::test::MonitorRecorder;
using tc::test::ToneSegment;
using tc::ui::AudioPlayback;

namespace {

// Stays null when the server could not start, and initTestCase() then skips the whole test.
// Otherwise it points at main()'s local server, which outlives the run of the tests.
tc::test::PulseAudioServer* pulse = nullptr;
// Filled by PulseAudioServer::start() in main() and shown in the skip message.
QString pulseProblem;

const DocumentReference kSet =
    tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
// Holds "t1" (Steps) and "t2" (Tone). This is the playlist on screen between tests, and a test
// that shows another one goes back to it before it ends.
const DocumentReference kPractice =
    tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
const DocumentReference kLevels =
    tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p2"));

DocumentReference trackRef(const QString& id) {
    return tc::CollectionReference(QStringLiteral("tracks")).document(id);
}

// The whole-second field is rounded while the double field keeps the exact place: 2.5 s is stored
// as 3 in the first (llround rounds halves away from zero) and as 2.5 in the second.
tc::ValueMap markerData(double seconds) {
    return {{QStringLiteral("timeline_location_in_seconds"),
             Value(static_cast<qint64>(std::llround(seconds)))},
            {QStringLiteral("timeline_location_in_seconds_as_double"), Value(seconds)},
            {QStringLiteral("note_as_markdown"), Value(QString())},
            {QStringLiteral("is_deleted"), Value(false)},
            {QStringLiteral("owner_ref"), Value(me())},
            {QStringLiteral("created_by"), Value(me())},
            {QStringLiteral("updated_by"), Value(me())},
            {QStringLiteral("updated_at"), Value(tc::Timestamp::now())}};
}

// Entry i sounds from i * 0.5 s to (i + 1) * 0.5 s, so the stretch from 1 to 2 s is entries 2 and
// 3: 660, then 990 Hz. The list both makes steps.wav and names the frequencies looked for in its
// recordings.
const std::vector<int> kSteps = {440, 550, 660, 990, 880, 1100};

// The loudness of samples[from, to) of a (mono) recording, in LUFS.
double recordedLufs(const std::vector<qint16>& samples, size_t from, size_t to) {
    // `from` must not lie after `to`, and both must lie within the samples, as neither is checked
    // here. If the meter has no result the answer is NaN, with which a comparison such as `<= 0.5`
    // is false.
    tc::LoudnessMeter meter;
    meter.addInt16(
        samples.data() + from, static_cast<qint64>(to - from), 1, MonitorRecorder::kRate);
    const auto loudness = meter.finish();
    return loudness ? loudness->integratedLufs : std::nan("");
}

// Serves for places and for lengths: 1000 ms gives kRate either way. Negative times become 0,
// because a negative double has no defined conversion to size_t. The upper end is not limited to a
// recording's size.
size_t sampleAt(double ms) {
    return static_cast<size_t>(std::max(0.0, ms) * MonitorRecorder::kRate / 1000);
}

} // namespace

// The tests share one app, started and signed in by initTestCase(), and the same two playlists.
// Each test therefore begins with the focus on the main screen (init()) and has its loop, speed,
// loudness matching and autoplay undone by cleanup(). The helpers drive the app with window events
// and read the results back from the QML items and their player models.
class PracticeTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    // Made in initTestCase() once the audio server and sox are known to be there. It stays null
    // when the tests are skipped.
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<MonitorRecorder> m_recorder;

    QString file(const QString& name) const { return m_files.filePath(name); }
    // Each call makes a new recorder and destroys the one before, along with its samples. Call it
    // before playback starts, or the beginning of the sound is missing from the recording.
    bool record() {
        m_recorder = std::make_unique<MonitorRecorder>(tc::test::PulseAudioServer::monitorSource());
        return m_recorder->start();
    }
    // Needs a record() before it. The samples belong to m_recorder, so a reference kept by the
    // caller must not be used after the next record() or after cleanup().
    const std::vector<qint16>& stopRecording() {
        m_recorder->stop();
        return m_recorder->samples();
    }

    QQuickItem* row(const QString& id) { return m_app->find(QStringLiteral("trackRow_") + id); }
    QQuickItem* inRow(const QString& id, const QString& name) { return findItem(row(id), name); }
    // The playback model behind the row's player card, or null while the row or its card is not
    // there. The tests read and set its properties by name.
    QObject* player(const QString& id) {
        QQuickItem* card = inRow(id, QStringLiteral("audioPlayer_") + id);
        return card ? card->property("model").value<QObject*>() : nullptr;
    }
    // A missing player counts as not playing, so this can be polled while rows are still being
    // made.
    bool playing(const QString& id) {
        return player(id) && player(id)->property("playing").toBool();
    }
    // In milliseconds; -1 when the row has no player.
    qint64 position(const QString& id) {
        return player(id) ? player(id)->property("position").toLongLong() : -1;
    }
    // Unlike playing() and position(), this and loop() use the player without a null check, so the
    // row has to be on screen already.
    bool looping(const QString& id) { return player(id)->property("looping").toBool(); }
    // Start and end in milliseconds, the unit of position().
    QPair<double, double> loop(const QString& id) {
        return {player(id)->property("loopStart").toDouble(),
                player(id)->property("loopEnd").toDouble()};
    }
    // The event goes to the window, which hands it to the item with the focus. What a key does
    // therefore depends on focusScreen() or focusRow() having run before.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_app->window(), k, modifiers);
    }
    void focusScreen() {
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, QPoint(150, 700)); // the sidebar
        QTRY_VERIFY(m_app->find(QStringLiteral("tunecrateWidget"))->hasActiveFocus());
    }
    // The keys work on `id`'s row (Up and Down move the focus there).
    void focusRow(const QString& id) {
        // Up for the first row, Down for the other, and no further press once the row has the
        // focus. The limit of three presses keeps a row that never takes the focus from looping
        // forever; the check below then fails instead.
        for (int i = 0; i < 3 && !row(id)->property("keyboardFocused").toBool(); ++i)
            key(id == QStringLiteral("t1") ? Qt::Key_Up : Qt::Key_Down);
        QTRY_VERIFY(row(id)->property("keyboardFocused").toBool());
    }
    // The position is in whole milliseconds and the target is a double, so anything less than 1 ms
    // apart counts as arrived.
    void seekTo(const QString& id, double ms) {
        QMetaObject::invokeMethod(player(id), "seekTo", Q_ARG(double, ms));
        QTRY_VERIFY(std::abs(static_cast<double>(position(id)) - ms) < 1);
    }
    // Selects the playlist through the app state, then waits for the first row and for its player,
    // since callers go on to use player() unchecked. Only `firstRow` is waited for; another row
    // needs a wait of its own, as "t2" has in initTestCase().
    void showPlaylist(const DocumentReference& playlist, const QString& firstRow) {
        LKAppState::instance().setCurrentSelectedPlaylistDocID(playlist.id());
        LKAppState::instance().update();
        QVERIFY(m_app->waitForVisible(QStringLiteral("trackRow_") + firstRow));
        QTRY_VERIFY(player(firstRow));
    }
    // A point at half the strip's height, `fraction` of the way along it, in window coordinates.
    // On the 3 s track, 0.2 is the place of 600 ms, give or take the rounding to a whole pixel.
    QPoint inStrip(const QString& id, double fraction) {
        QQuickItem* strip = inRow(id, QStringLiteral("waveformStrip"));
        return strip->mapToScene(QPointF(strip->width() * fraction, strip->height() / 2)).toPoint();
    }
    // Ten moves at even distances, the last one at `to`: from 0.2 to 0.5 they fall on 0.23, 0.26
    // and so on up to 0.5. With `to` before `from` the same formula runs leftwards.
    void dragAcross(const QString& id, double from, double to) {
        QTest::mousePress(m_app->window(), Qt::LeftButton, {}, inStrip(id, from));
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = inStrip(id, from + (to - from) * i / 10);
            QMouseEvent move(QEvent::MouseMove,
                             p,
                             m_app->window()->mapToGlobal(p),
                             Qt::NoButton,
                             Qt::LeftButton,
                             {});
            // The move names no button of its own but carries the left one as held down, which is
            // what makes it part of a drag. The short wait after it lets the app handle one move
            // before the next.
            QCoreApplication::sendEvent(m_app->window(), &move);
            QTest::qWait(15);
        }
        QTest::mouseRelease(m_app->window(), Qt::LeftButton, {}, inStrip(id, to));
    }

private slots:
    // The order matters: the checks that skip come first, then the audio files, then the app, then
    // the folder the waveforms may be read from, and only then the tracks that refer to those
    // files.
    void initTestCase() {
        if (!pulse)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        installQmlWarningRecorder();
        std::vector<std::pair<int, double>> steps;
        for (const int hertz : kSteps)
            steps.emplace_back(hertz, 0.5);
        // The audio makers return an empty string on success, so comparing with QString() puts
        // their error text into the failure message. Six steps of 0.5 s make the 3 s given as the
        // length of "t1" below.
        QCOMPARE(tc::test::makeToneSteps(file(QStringLiteral("steps.wav")), steps), QString());
        QCOMPARE(tc::test::makeTone(file(QStringLiteral("tone.wav")), 440, 1), QString());
        const auto level = [this](const QString& name, int hertz, double seconds, int gain) {
            return tc::test::makeSynth(file(name),
                                       seconds,
                                       {QStringLiteral("sine"), QString::number(hertz)},
                                       {QStringLiteral("gain"), QString::number(gain)});
        };
        QCOMPARE(level(QStringLiteral("quiet.wav"), 500, 1.5, -30), QString());
        QCOMPARE(level(QStringLiteral("middle.wav"), 700, 1.5, -20), QString());
        QCOMPARE(level(QStringLiteral("loud.wav"), 1000, 1.5, -10), QString());
        QCOMPARE(level(QStringLiteral("clip-a.wav"), 500, 1.2, -30), QString());
        // Six periods of 3000 Hz, raised by 6 dB so that the sine is cut off at full scale. At 2
        // ms it sets the peak of the joined file while hardly adding to its loudness.
        QCOMPARE(level(QStringLiteral("clip-b.wav"), 3000, 0.002, 6), QString());
        QCOMPARE(tc::test::joinAudio(
                     {file(QStringLiteral("clip-a.wav")), file(QStringLiteral("clip-b.wav"))},
                     file(QStringLiteral("clipped.wav"))),
                 QString());

        m_app = std::make_unique<AppDriver>();
        QVERIFY(m_app->startAndSettle());
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("tunecrateWidget")));
        // The test's audio is analysed where it lies, as the app's own files.
        auto& waveforms = tc::ui::WaveformService::instance();
        tc::ui::WaveformSources sources = waveforms.sources();
        // Added to the folders the app already has, not put in their place.
        sources.localFolders << m_files.path();
        waveforms.setSources(sources);
        // The set, both playlists, the tracks and the markers are gathered in this one batch;
        // nothing reaches the store before the commit() at the end, which takes the batch over.
        tc::WriteBatch batch;
        batch.set(kSet, setData(QStringLiteral("S")));
        batch.set(kPractice, playlistData(kSet, QStringLiteral("Practice")));
        batch.set(kLevels, playlistData(kSet, QStringLiteral("Levels")));
        // `seconds` is the length stored with the track, in whole seconds, so the 1.5 s tones are
        // entered as 2. The audio address has to be formed as it is here, because the loudness
        // tests ask WaveformService for a file by the same string.
        const auto track = [&](const DocumentReference& playlist,
                               const QString& id,
                               const QString& name,
                               double order,
                               qint64 seconds,
                               const QString& audio) {
            batch.set(
                trackRef(id),
                trackData(
                    playlist, name, order, seconds, QUrl::fromLocalFile(file(audio)).toString()));
        };
        // The order values put "t1" above "t2", which focusRow() relies on when it chooses between
        // Up and Down.
        track(kPractice,
              QStringLiteral("t1"),
              QStringLiteral("Steps"),
              1,
              3,
              QStringLiteral("steps.wav"));
        track(kPractice,
              QStringLiteral("t2"),
              QStringLiteral("Tone"),
              2,
              1,
              QStringLiteral("tone.wav"));
        // The order values 1 to 4 are also the order in which autoplay goes through this playlist:
        // 500, 700, 1000 and again 500 Hz. The loudness test checks its recording against exactly
        // that sequence.
        track(kLevels,
              QStringLiteral("q"),
              QStringLiteral("Quiet"),
              1,
              2,
              QStringLiteral("quiet.wav"));
        track(kLevels,
              QStringLiteral("m"),
              QStringLiteral("Middle"),
              2,
              2,
              QStringLiteral("middle.wav"));
        track(
            kLevels, QStringLiteral("l"), QStringLiteral("Loud"), 3, 2, QStringLiteral("loud.wav"));
        track(kLevels,
              QStringLiteral("c"),
              QStringLiteral("Clipped"),
              4,
              1,
              QStringLiteral("clipped.wav"));
        // Ten times the seconds keeps the decimal point out of the ids: "m10", "m20" and "m25".
        // The wait for "markerDot_m25" at the end of this method depends on that form.
        for (const double seconds : {1.0, 2.0, 2.5})
            batch.set(trackRef(QStringLiteral("t1"))
                          .collection(QStringLiteral("markers"))
                          .document(QStringLiteral("m%1").arg(seconds * 10)),
                      markerData(seconds));
        QVERIFY(commit(std::move(batch)));
        showPlaylist(kPractice, QStringLiteral("t1"));
        QTRY_VERIFY(player(QStringLiteral("t2")));
        // The markers are listed before any key uses them.
        QTRY_VERIFY(inRow(QStringLiteral("t1"), QStringLiteral("markerDot_m25")));
    }
    void init() {
        // Warnings left from the setup or an earlier test do not count against this one.
        qmlWarnings.clear();
        focusScreen();
    }
    // Runs after a failed test too, so it relies on nothing a test does at its end. If a test
    // stopped with the other playlist on screen, player() finds no "t1" or "t2" and the loop below
    // passes over them.
    void cleanup() {
        m_recorder.reset();
        AudioPlayback::instance().stopAll();
        for (const QString& id : {QStringLiteral("t1"), QStringLiteral("t2")}) {
            if (QObject* p = player(id)) {
                QMetaObject::invokeMethod(p, "clearLoop");
                p->setProperty("speed", 1.0);
            }
        }
        AudioPlayback::instance().setMatchLoudness(false);
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP);
        // Comes last because a failing QVERIFY2 returns at once, and the resets above it would
        // then be left out for the next test.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        // Playback ends while the app is still there; only then is the app destroyed.
        AudioPlayback::instance().shutDown();
        m_app.reset();
    }

    // The stretch dragged over is the loop, drawn over the waveform; the
    // marker slider stays, and playback goes to the loop's start.
    void aDragAcrossTheWaveformLoopsThatStretch_data() {
        // Both rows mark the same stretch, 0.6 to 1.5 s, so the direction of the drag must make no
        // difference to the loop.
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addRow("left to right") << 0.2 << 0.5;
        QTest::addRow("right to left") << 0.5 << 0.2;
    }
    void aDragAcrossTheWaveformLoopsThatStretch() {
        QFETCH(double, from);
        QFETCH(double, to);
        const QString t1 = QStringLiteral("t1");
        QQuickItem* slider = inRow(t1, QStringLiteral("markerSlider"));
        const double marker = slider->property("value").toDouble();
        // Outside the stretch about to be chosen, so the position check further down can only hold
        // if the drag itself moved playback.
        seekTo(t1, 2'600);
        dragAcross(t1, from, to);
        QTRY_VERIFY(looping(t1));
        // 3 s over the strip's width: a pixel is a few ms.
        QVERIFY2(std::abs(loop(t1).first - 600) <= 15 && std::abs(loop(t1).second - 1500) <= 15,
                 qPrintable(QStringLiteral("%1 to %2").arg(loop(t1).first).arg(loop(t1).second)));
        // The loop's start may have a fraction of a millisecond, which the cast drops as the
        // position has none: 603.7 is compared as 603.
        QCOMPARE(position(t1), qint64(loop(t1).first));
        QCOMPARE(slider->property("value").toDouble(), marker);
        QQuickItem* region = inRow(t1, QStringLiteral("loopRegion"));
        QQuickItem* strip = inRow(t1, QStringLiteral("waveformStrip"));
        QVERIFY(region && region->isVisible());
        QVERIFY2(std::abs(region->x() - 0.2 * strip->width()) <= 2 &&
                     std::abs(region->width() - 0.3 * strip->width()) <= 3,
                 qPrintable(QStringLiteral("%1 + %2").arg(region->x()).arg(region->width())));
        // Escape stops looping; the region goes.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!looping(t1));
        QVERIFY(!region->isVisible());
    }

    // L between the markers at 1 and 2 s: 660 and 990 Hz over and over,
    // each half second whole (twice as long at half speed), no gap where the
    // loop starts again.
    void lLoopsBetweenTheMarkersAroundThePlayPositionWithoutAGap_data() {
        QTest::addColumn<double>("speed");
        // Long enough for the six tones asked for below. A tone lasts 500 / speed ms, so at half
        // speed 5200 ms holds five whole ones of 1000 ms and part of a sixth.
        QTest::addColumn<int>("listenMs");
        QTest::addRow("as recorded") << 1.0 << 3'400;
        QTest::addRow("at half speed") << 0.5 << 5'200;
    }
    void lLoopsBetweenTheMarkersAroundThePlayPositionWithoutAGap() {
        QFETCH(double, speed);
        QFETCH(int, listenMs);
        const QString t1 = QStringLiteral("t1");
        player(t1)->setProperty("speed", speed);
        focusRow(t1);
        // Between the markers at 1000 and 2000, which L then takes as the loop's ends, and within
        // the 660 Hz half. That is why the tones with even indexes are expected to be 660 Hz.
        seekTo(t1, 1'200);
        key(Qt::Key_L);
        QTRY_VERIFY(looping(t1));
        QCOMPARE(loop(t1), (QPair<double, double>(1'000, 2'000)));
        QVERIFY(record());
        key(Qt::Key_Space);
        QTRY_VERIFY(playing(t1));
        QTest::qWait(listenMs);
        key(Qt::Key_Space);
        QTRY_VERIFY(!playing(t1));
        const std::vector<qint16>& samples = stopRecording();
        const auto segments =
            tc::test::toneSegments(samples, MonitorRecorder::kRate, kSteps, 40, 10);
        const auto tones = tc::test::tonesOnly(segments);
        QVERIFY2(tones.size() >= 6, qPrintable(tc::test::describe(tones)));
        // The tones must alternate strictly. The first and last may be cut short by where playback
        // began and was paused, so only those between them are measured: 1000 ms, give or take 40,
        // at half speed.
        for (size_t i = 0; i < tones.size(); ++i) {
            QVERIFY2(tones[i].hertz == (i % 2 == 0 ? 660 : 990),
                     qPrintable(tc::test::describe(tones)));
            // Whole halves of a second between the first and the last.
            if (i > 0 && i + 1 < tones.size())
                QVERIFY2(std::abs(tones[i].lengthMs - 500 / speed) <= 20 / speed,
                         qPrintable(tc::test::describe(tones)));
        }
        // Sound throughout: no quiet run between the first tone and the pause.
        const double gap =
            tc::test::longestQuietRunMs(samples,
                                        sampleAt(tones.front().startMs + 20),
                                        sampleAt(tones.back().startMs + tones.back().lengthMs - 20),
                                        MonitorRecorder::kRate);
        // The stretch searched begins 20 ms into the first tone and ends 20 ms before the last one
        // stops, so the silence before playing and after the pause is not taken for a gap.
        QVERIFY2(gap <= 10, qPrintable(QStringLiteral("a gap of %1 ms").arg(gap)));
        // Played on after the pause: still the loop, and only the loop.
        QVERIFY(record());
        key(Qt::Key_Space);
        QTRY_VERIFY(playing(t1));
        // 1.3 s of the track at either speed (2600 ms of listening at half speed). That is more
        // than the loop's one second, so playback has to pass the loop's end at least once.
        QTest::qWait(static_cast<int>(1'300 / speed));
        key(Qt::Key_Space);
        QTRY_VERIFY(!playing(t1));
        const auto resumed = tc::test::tonesOnly(
            tc::test::toneSegments(stopRecording(), MonitorRecorder::kRate, kSteps, 40, 10));
        QVERIFY2(resumed.size() >= 2, qPrintable(tc::test::describe(resumed)));
        for (const ToneSegment& tone : resumed)
            QVERIFY2(tone.hertz == 660 || tone.hertz == 990,
                     qPrintable(tc::test::describe(resumed)));
        // L again: no loop.
        key(Qt::Key_L);
        QTRY_VERIFY(!looping(t1));
    }

    // Each end moves to the marker before or after it (the track's start
    // and end count as markers), and playback follows into the loop.
    void shiftBracketsMoveTheLoopFromMarkerToMarker() {
        const QString t1 = QStringLiteral("t1");
        focusRow(t1);
        seekTo(t1, 1'200);
        key(Qt::Key_L);
        QTRY_COMPARE(loop(t1), (QPair<double, double>(1'000, 2'000)));
        // Each entry starts from the loop the entry before it left, so their order cannot be
        // changed alone. The keys are the braces because that is what Shift makes of the bracket
        // keys.
        const struct {
            Qt::Key key;
            double start;
            double end;
        } steps[] = {
            {Qt::Key_BraceRight, 2'000, 2'500},
            {Qt::Key_BraceRight, 2'500, 3'000},
            {Qt::Key_BraceRight, 2'500, 3'000}, // nothing after the end
            {Qt::Key_BraceLeft, 2'000, 2'500},
            {Qt::Key_BraceLeft, 1'000, 2'000},
            {Qt::Key_BraceLeft, 0, 1'000},
        };
        for (const auto& step : steps) {
            key(step.key, Qt::ShiftModifier);
            QTRY_COMPARE(loop(t1), (QPair<double, double>(step.start, step.end)));
            // The start belongs to the loop and the end does not. After the first step the
            // position, until then below 2000, must have moved into 2000 to 2500.
            const auto at = static_cast<double>(position(t1));
            QVERIFY2(at >= step.start && at < step.end, qPrintable(QString::number(position(t1))));
        }
        key(Qt::Key_Escape);
        QTRY_VERIFY(!looping(t1));
    }

    // Ten steps of - or =: 0.5 or 1.5 times the speed, shown on the card;
    // the 440 Hz second sounds at 440 Hz (within 2 %) for 2 or 0.67 s.
    void speedKeysChangeTheLengthButNotThePitch_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("badge");
        // One second of tone divided by the speed: 1000 / 0.5 = 2000 and 1000 / 1.5 = 667.
        QTest::addColumn<double>("lengthMs");
        QTest::addRow("half speed") << int(Qt::Key_Minus) << QStringLiteral("0.5\u00D7") << 2000.0;
        QTest::addRow("one and a half")
            << int(Qt::Key_Equal) << QStringLiteral("1.5\u00D7") << 667.0;
    }
    void speedKeysChangeTheLengthButNotThePitch() {
        // This local hides the method of the same name, hence `this->key` below.
        QFETCH(int, key);
        QFETCH(QString, badge);
        QFETCH(double, lengthMs);
        const QString t2 = QStringLiteral("t2");
        focusRow(t2);
        QVERIFY(!inRow(t2, QStringLiteral("speedBadge"))->isVisible());
        for (int i = 0; i < 12; ++i) // two past the end of the range
            this->key(static_cast<Qt::Key>(key));
        QTRY_COMPARE(inRow(t2, QStringLiteral("speedBadgeText"))->property("text").toString(),
                     badge);
        QVERIFY(inRow(t2, QStringLiteral("speedBadge"))->isVisible());
        QVERIFY(record());
        // The signal is declared by the player card and found by its name at run time, so the
        // string form of the spy is used. The spy is set up before Space so that the signal cannot
        // be missed.
        QSignalSpy ended(inRow(t2, QStringLiteral("audioPlayer_") + t2), SIGNAL(audioFinished()));
        this->key(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10'000);
        // Keeps the recorder running beyond the signal, so that the end of the tone is in the
        // recording.
        QTest::qWait(300);
        const std::vector<qint16>& samples = stopRecording();
        const auto tones =
            tc::test::tonesOnly(tc::test::toneSegments(samples, MonitorRecorder::kRate, {440}));
        QVERIFY2(tones.size() == 1, qPrintable(tc::test::describe(tones)));
        // How long it sounded: from its first loud sample to its last.
        const qint64 first = m_recorder->firstLoudSample(0);
        qint64 last = static_cast<qint64>(samples.size()) - 1;
        // Goes back from the end to the last sample above 2 % of full scale, about 655 of 32768.
        // Should no sample be loud and `first` be -1, it stops at -1 without reading there, and
        // the check on `first` below fails.
        while (last > first && std::abs(samples[static_cast<size_t>(last)] / 32768.0) <= 0.02)
            --last;
        const double soundedMs = static_cast<double>(last - first) * 1000 / MonitorRecorder::kRate;
        QVERIFY2(
            first >= 0 && std::abs(soundedMs - lengthMs) <= 0.05 * lengthMs,
            qPrintable(QStringLiteral("%1 ms: %2").arg(soundedMs).arg(tc::test::describe(tones))));
        // The frequency is taken from the 300 ms around the tone's middle, away from its beginning
        // and end. The second sampleAt() there is a length, not a place.
        const double middle = tones[0].startMs + tones[0].lengthMs / 2;
        const double hertz = tc::test::dominantHertz(
            samples, sampleAt(middle - 150), sampleAt(300), MonitorRecorder::kRate, 400, 480);
        // Played slower or faster without keeping the pitch, the tone would be at 220 or 660 Hz,
        // far outside the 8.8 Hz allowed.
        QVERIFY2(std::abs(hertz - 440) <= 0.02 * 440, qPrintable(QString::number(hertz)));
    }

    // The "more" button's menu steps the speed by 0.05 and sets it back; a
    // right click on the player opens the same menu.
    void theRowMenuStepsTheSpeedAndSetsItBack() {
        const QString t2 = QStringLiteral("t2");
        m_app->click(inRow(t2, QStringLiteral("trackMenuButton")));
        QVERIFY(m_app->waitForVisible(QStringLiteral("fasterButton")));
        QTest::qWait(300); // the menu's opening transition
        for (int i = 0; i < 2; ++i)
            m_app->click(m_app->find(QStringLiteral("fasterButton")));
        QTRY_COMPARE(m_app->find(QStringLiteral("speedMenuValue"))->property("text").toString(),
                     QStringLiteral("1.1\u00D7"));
        QTRY_COMPARE(inRow(t2, QStringLiteral("speedBadgeText"))->property("text").toString(),
                     QStringLiteral("1.1\u00D7"));
        m_app->click(m_app->find(QStringLiteral("slowerButton")));
        // One step back from 1.1. QCOMPARE treats nearly equal doubles as equal, so rounding in
        // the steps does no harm.
        QTRY_COMPARE(player(t2)->property("speed").toDouble(), 1.05);
        m_app->click(m_app->find(QStringLiteral("normalSpeedMenuItem")));
        QTRY_VERIFY(!m_app->find(QStringLiteral("trackRowMenu")));
        QCOMPARE(player(t2)->property("speed").toDouble(), 1.0);
        QVERIFY(!inRow(t2, QStringLiteral("speedBadge"))->isVisible());
        QQuickItem* area = inRow(t2, QStringLiteral("trackPlayerArea"));
        QTest::mouseClick(
            m_app->window(),
            Qt::RightButton,
            {},
            area->mapToScene(QPointF(area->width() / 3, area->height() / 2)).toPoint());
        QVERIFY(m_app->waitForVisible(QStringLiteral("speedMenuItem")));
        // Closes the menu, so that the next test's clicks and keys do not go to it.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("trackRowMenu")));
    }

    // Resting on a title shows the track's loudness, as measured.
    void theTitlesTooltipGivesTheLoudness_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("audio");
        QTest::addRow("quiet") << QStringLiteral("q") << QStringLiteral("quiet.wav");
        QTest::addRow("loud") << QStringLiteral("l") << QStringLiteral("loud.wav");
    }
    void theTitlesTooltipGivesTheLoudness() {
        QFETCH(QString, id);
        QFETCH(QString, audio);
        showPlaylist(kLevels, QStringLiteral("q"));
        QQuickItem* title = nullptr;
        // The assignment is inside the check so that every retry looks the title up again while
        // the rows are being made.
        QTRY_VERIFY((title = inRow(id, QStringLiteral("playerTitle"))));
        const QString source = QUrl::fromLocalFile(file(audio)).toString();
        auto& waveforms = tc::ui::WaveformService::instance();
        // The analysis runs on its own time, so its result is awaited before the expected text is
        // formed from it.
        QTRY_VERIFY_WITH_TIMEOUT(waveforms.loudness(source).has_value(), 10'000);
        const QString expected = tc::loudnessText(waveforms.loudness(source)->integratedLufs);
        // The expected text comes from the app's own function, so its form is checked separately:
        // a true minus sign (U+2212), not a hyphen, and the unit at the end.
        QVERIFY2(expected.startsWith(QChar(0x2212)) && expected.endsWith(QStringLiteral(" LUFS")),
                 qPrintable(expected));
        const QPoint at = title->mapToScene(QPointF(20, title->height() / 2)).toPoint();
        // First to a point above the title and then onto it, so that the pointer is seen to enter.
        QTest::mouseMove(m_app->window(), at - QPoint(0, 30));
        QTest::mouseMove(m_app->window(), at);
        QVERIFY(m_app->waitForVisible(QStringLiteral("playerInfoTipText"), 3000));
        QCOMPARE(m_app->find(QStringLiteral("playerInfoTipText"))->property("text").toString(),
                 expected);
        QTest::mouseMove(m_app->window(), QPoint(150, 700));
        QTRY_VERIFY(!m_app->find(QStringLiteral("playerInfoTipText")));
        // Back to the playlist with "t1" and "t2", which cleanup() and the other tests work on.
        showPlaylist(kPractice, QStringLiteral("t1"));
    }

    // Switched on in the drawer (and stored), every track plays at one
    // loudness: the three tones' recordings come within 1 LU of each other,
    // and the clipped take is raised only as far as its true peak allows.
    void matchLoudnessPlaysEveryTrackAtOneLoudness() {
        m_app->openDrawer();
        QQuickItem* toggle = nullptr;
        QTRY_VERIFY((toggle = m_app->find(QStringLiteral("matchLoudnessSwitch"))));
        QVERIFY(!toggle->property("checked").toBool());
        m_app->click(toggle);
        QTRY_VERIFY(AudioPlayback::instance().matchLoudness());
        QVERIFY(toggle->property("checked").toBool());
        // A second store opened on the app's own file, so the check does not depend on what the
        // running app holds in memory. A missing entry fails as well, since an empty optional is
        // not equal to true.
        tc::PreferencesStore stored(LKAppState::instance().preferences()->filePath());
        QCOMPARE(stored.getBool(tc::prefkeys::kMatchLoudness), std::optional<bool>(true));
        m_app->click(QStringLiteral("closeDrawerButton"));
        QTRY_VERIFY(!m_app->find(QStringLiteral("matchLoudnessSwitch")));

        showPlaylist(kLevels, QStringLiteral("q"));
        // The rows have their waveforms analysed, the loudness with them.
        auto& waveforms = tc::ui::WaveformService::instance();
        const auto measured = [&](const QString& name) {
            return waveforms.loudness(QUrl::fromLocalFile(file(name)).toString());
        };
        // Both results are dereferenced right below, so both must be there first.
        QTRY_VERIFY_WITH_TIMEOUT(measured(QStringLiteral("clipped.wav")) &&
                                     measured(QStringLiteral("quiet.wav")),
                                 10'000);
        const tc::Loudness clipped = *measured(QStringLiteral("clipped.wav"));
        const double quietGain = tc::matchedGainDb(*measured(QStringLiteral("quiet.wav")));
        // The true peak, not the loudness, sets the clipped take's gain.
        const double clippedGain = tc::matchedGainDb(clipped);
        // Three conditions: the click really peaks near full scale, the gain is more than 1 dB
        // below what loudness alone would ask for, and it equals the distance from the true peak
        // to the ceiling with no tolerance.
        QVERIFY2(clipped.truePeakDbtp > -0.5 &&
                     clippedGain < tc::kMatchedLoudnessLufs - clipped.integratedLufs - 1 &&
                     clippedGain == tc::kTruePeakCeilingDbtp - clipped.truePeakDbtp,
                 qPrintable(QStringLiteral("%1 LUFS, %2 dBTP")
                                .arg(clipped.integratedLufs)
                                .arg(clipped.truePeakDbtp)));

        // With autoplay, starting the first track plays all four in turn, so one recording holds
        // them all at the levels a listener would hear.
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
        QVERIFY(record());
        QMetaObject::invokeMethod(player(QStringLiteral("q")), "playOrPause");
        // Waits for the last track to begin before waiting for silence; the id might still be
        // empty just after the start, and the second wait alone could then pass too early.
        QTRY_COMPARE_WITH_TIMEOUT(
            AudioPlayback::instance().playingTrackId(), QStringLiteral("c"), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(AudioPlayback::instance().playingTrackId().isEmpty(), 5'000);
        QTest::qWait(300);
        const std::vector<qint16>& samples = stopRecording();
        const auto tones = tc::test::tonesOnly(
            tc::test::toneSegments(samples, MonitorRecorder::kRate, {500, 700, 1000}));
        QVERIFY2(tones.size() == 4 && tones[0].hertz == 500 && tones[1].hertz == 700 &&
                     tones[2].hertz == 1000 && tones[3].hertz == 500,
                 qPrintable(tc::test::describe(tones)));
        // Each tone's loudness away from its edges.
        const auto lufsOf = [&](const ToneSegment& tone, double lengthMs) {
            // Leaves out 150 ms at either end. `lengthMs` caps the tone's length: with 1200 the
            // clipped take is measured from 150 to at most 1050 ms, which keeps the click after it
            // out.
            return recordedLufs(samples,
                                sampleAt(tone.startMs + 150),
                                sampleAt(tone.startMs + std::min(tone.lengthMs, lengthMs) - 150));
        };
        const double quiet = lufsOf(tones[0], 1500);
        const double middle = lufsOf(tones[1], 1500);
        const double loud = lufsOf(tones[2], 1500);
        const QString levels = QStringLiteral("%1, %2, %3 LUFS").arg(quiet).arg(middle).arg(loud);
        QVERIFY2(std::max({quiet, middle, loud}) - std::min({quiet, middle, loud}) <= 1,
                 qPrintable(levels));
        // The clipped take: its quiet part (the quiet tone's level and
        // frequency) played with the gain its true peak allows, and its
        // burst under the ceiling.
        const double expected = quiet + clippedGain - quietGain;
        const double heard = lufsOf(tones[3], 1200);
        // Both files hold 500 Hz at the same level, so what is heard can differ only by their
        // gains: were the quiet tone raised by 12 dB and this take by 2, it should be 10 LU lower.
        QVERIFY2(std::abs(heard - expected) <= 0.5,
                 qPrintable(QStringLiteral("%1 LUFS, expected %2").arg(heard).arg(expected)));
        qint16 peak = 0;
        // Searches to the end of the recording, not just to the end of the tone, because the click
        // follows the tone.
        for (size_t i = sampleAt(tones[3].startMs); i < samples.size(); ++i)
            peak = std::max<qint16>(peak, static_cast<qint16>(std::abs(samples[i])));
        // Relative to full scale: a peak of 16384 is about -6 dB.
        const double peakDb = 20 * std::log10(peak / 32768.0);
        QVERIFY2(peakDb <= tc::kTruePeakCeilingDbtp + 0.3, qPrintable(QString::number(peakDb)));
        showPlaylist(kPractice, QStringLiteral("t1"));
    }
};

// Locals are destroyed in reverse order, so the server, declared first, goes only after the test
// and the application.
int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    // A failed start does not end the program: `pulse` stays null and initTestCase() reports the
    // skip with the reason.
    if (server.start(&pulseProblem))
        pulse = &server;
    QGuiApplication application(argc, argv);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, so it is
    // set before the test starts the app.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    PracticeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_practice.moc"
