// Reviewing with the keyboard on the main screen of the real app: Space,
// Left and Right (with Shift), M, [ and ], Up and Down, and ?, each doing
// what it says on the focused track, and none of them while a text field
// holds the keyboard. Sound goes to a private PulseAudio null sink, whose
// recording tells where a key took playback: track One sounds at 440 Hz up
// to its marker at 3 s, 550 Hz to the marker at 8 s, 660 Hz to 12 s and
// 770 Hz after; track Two at 880 Hz.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "dialog_test_support.h"
#include "item_tree.h"
#include "library_seed.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "tone_analysis.h"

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
using tc::test::ToneSegment;

namespace {

// Drives the main screen with real key and mouse events against one app instance that the tests of
// the class share. main starts the audio server and leaves either a pointer or a problem text
// here; initTestCase skips the run without the pointer, otherwise it builds the tone file, the app
// and two seeded tracks. Tests send events to the window and read the result back through
// properties of the rows and of their player models. The store lasts from test to test, so a
// marker added by one is still there for the next, while init and cleanup reset the focus and the
// playback.
tc::test::PulseAudioServer* pulse = nullptr;
QString pulseProblem;

// Only paths: nothing is stored under these references until initTestCase commits its batch.
const DocumentReference kSet =
    tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
const DocumentReference kPlaylist =
    tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));

DocumentReference trackRef(const QString& id) {
    return tc::CollectionReference(QStringLiteral("tracks")).document(id);
}

// The position is stored twice, as whole seconds and exactly: 3.0 gives the integer 3 and the
// double 3.0. The data names the user through me(), so initTestCase calls this after signing up.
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

} // namespace

class ReviewKeysTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<tc::test::MonitorRecorder> m_recorder;

    bool record() {
        m_recorder = std::make_unique<tc::test::MonitorRecorder>(
            tc::test::PulseAudioServer::monitorSource());
        return m_recorder->start();
    }
    std::vector<ToneSegment> stopRecording() {
        m_recorder->stop();
        return tc::test::tonesOnly(tc::test::toneSegments(
            m_recorder->samples(), tc::test::MonitorRecorder::kRate, {440, 550, 660, 770, 880}));
    }
    static QList<int> hertzOf(const std::vector<ToneSegment>& tones) {
        QList<int> heard;
        for (const ToneSegment& tone : tones)
            heard << tone.hertz;
        return heard;
    }

    QQuickItem* row(const QString& id) { return m_app->find(QStringLiteral("trackRow_") + id); }
    // Goes from the row to its player item and returns the object in that item's model property.
    // Null while there is no such item, which playing() reports as false and position() as -1.
    QObject* player(const QString& id) {
        QQuickItem* card = findItem(row(id), QStringLiteral("audioPlayer_") + id);
        return card ? card->property("model").value<QObject*>() : nullptr;
    }
    bool playing(const QString& id) {
        return player(id) && player(id)->property("playing").toBool();
    }
    // -1 keeps a missing player apart from one that stands at the start, which reports 0.
    qint64 position(const QString& id) {
        return player(id) ? player(id)->property("position").toLongLong() : -1;
    }
    // The event goes to the window and not to an item, so whatever holds the active focus receives
    // it, as with a real keyboard.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_app->window(), k, modifiers);
    }
    // A click on empty space (in the sidebar): the main screen holds the
    // keyboard.
    void focusScreen() {
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, QPoint(150, 700)); // the sidebar
        // A failure here returns from this helper only; the calling test is marked failed but runs
        // on.
        QTRY_VERIFY(screenHasKeyboard());
    }
    // The main screen holds the keyboard and no text field in it does.
    bool screenHasKeyboard() {
        QQuickItem* item = m_app->window()->activeFocusItem();
        // A focus scope reports active focus also while an item inside it has the keyboard, so the
        // focused item is checked as well. Text inputs are told by their cursorPosition property;
        // for other items the lookup gives an invalid variant.
        return m_app->find(QStringLiteral("tunecrateWidget"))->hasActiveFocus() && item &&
               !item->property("cursorPosition").isValid();
    }
    // The model is known only as a QObject, so seekTo is called by name with a double. The
    // position is in whole milliseconds, so a difference below 1 means it has arrived exactly, and
    // a key sent next starts from a known place.
    void seekTo(const QString& id, double ms) {
        QMetaObject::invokeMethod(player(id), "seekTo", Q_ARG(double, ms));
        QTRY_VERIFY(std::abs(static_cast<double>(position(id)) - ms) < 1);
    }
    // Waits for both players to stop, so that no sound runs on into the next test.
    void pauseAll() {
        tc::ui::AudioPlayback::instance().stopAll();
        QTRY_VERIFY(!playing(QStringLiteral("t1")) && !playing(QStringLiteral("t2")));
    }

private slots:
    void initTestCase() {
        if (!pulse)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        installQmlWarningRecorder();
        const QString steps = m_files.filePath(QStringLiteral("steps.wav"));
        QCOMPARE(tc::test::makeToneSteps(steps, {{440, 3}, {550, 5}, {660, 4}, {770, 28}}),
                 QString());
        const QString wav = m_files.filePath(QStringLiteral("tone.wav"));
        QCOMPARE(tc::test::makeTone(wav, 880, 40), QString());
        m_app = std::make_unique<AppDriver>();
        QVERIFY(m_app->startAndSettle());
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("tunecrateWidget")));
        tc::WriteBatch batch;
        batch.set(kSet, setData(QStringLiteral("S")));
        batch.set(kPlaylist, playlistData(kSet, QStringLiteral("P")));
        batch.set(
            trackRef(QStringLiteral("t1")),
            trackData(
                kPlaylist, QStringLiteral("One"), 1, 40, QUrl::fromLocalFile(steps).toString()));
        batch.set(
            trackRef(QStringLiteral("t2")),
            trackData(
                kPlaylist, QStringLiteral("Two"), 2, 40, QUrl::fromLocalFile(wav).toString()));
        for (const double seconds : {3.0, 8.0})
            batch.set(trackRef(QStringLiteral("t1"))
                          .collection(QStringLiteral("markers"))
                          .document(QStringLiteral("m%1").arg(seconds)),
                      markerData(seconds));
        QVERIFY(commit(std::move(batch)));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        QVERIFY(m_app->waitForVisible(QStringLiteral("trackRow_t2")));
        QTRY_VERIFY(player(QStringLiteral("t1")) && player(QStringLiteral("t2")));
    }
    void init() {
        qmlWarnings.clear();
        focusScreen();
    }
    void cleanup() {
        m_recorder.reset();
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP);
        pauseAll();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        tc::ui::AudioPlayback::instance().shutDown();
        m_app.reset();
    }

    void spacePlaysAndPausesThePlayingTrackElseTheFirst() {
        key(Qt::Key_Space);
        QTRY_VERIFY(playing(QStringLiteral("t1")));
        QVERIFY(!playing(QStringLiteral("t2")));
        // Once keys are used, the focused row shows a frame.
        QTRY_VERIFY(row(QStringLiteral("t1"))->property("keyboardFocused").toBool());
        key(Qt::Key_Space);
        QTRY_VERIFY(!playing(QStringLiteral("t1")));
        // The second track plays (by its own button): Space works on it.
        QMetaObject::invokeMethod(player(QStringLiteral("t2")), "playOrPause");
        QTRY_VERIFY(playing(QStringLiteral("t2")));
        focusScreen();
        key(Qt::Key_Space);
        QTRY_VERIFY(!playing(QStringLiteral("t2")));
        // Space acted on the playing second track and did not start the first one.
        QVERIFY(!playing(QStringLiteral("t1")));
    }

    void arrowsSeekFiveSecondsAndThirtyWithShift_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("expectedMs");
        // From 12 s in a 40 s track.
        QTest::addRow("right") << int(Qt::Key_Right) << false << 17'000.0;
        QTest::addRow("left") << int(Qt::Key_Left) << false << 7'000.0;
        QTest::addRow("shift right") << int(Qt::Key_Right) << true << 40'000.0; // clamped
        QTest::addRow("shift left") << int(Qt::Key_Left) << true << 0.0;        // clamped
    }
    void arrowsSeekFiveSecondsAndThirtyWithShift() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(double, expectedMs);
        seekTo(QStringLiteral("t1"), 12'000);
        // The other track keeps its place (wherever an earlier case paused it).
        const qint64 other = position(QStringLiteral("t2"));
        this->key(static_cast<Qt::Key>(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_VERIFY2(std::abs(static_cast<double>(position(QStringLiteral("t1"))) - expectedMs) <
                         300,
                     qPrintable(QString::number(position(QStringLiteral("t1")))));
        QCOMPARE(position(QStringLiteral("t2")), other);
    }

    void mPinsAMarkerAtThePlayPositionAndOpensItsNote() {
        seekTo(QStringLiteral("t1"), 12'300);
        key(Qt::Key_M);
        QQuickItem* field = nullptr;
        QTRY_VERIFY(
            (field = findItem(row(QStringLiteral("t1")), QStringLiteral("markerNoteField"))));
        QTRY_VERIFY(field->hasActiveFocus());
        // Stored at 12.3 s (12 as whole seconds).
        tc::ValueMap stored;
        // The lambda reads the store afresh at each try, because the marker may be written after
        // its note field opens. A failed query counts as no markers.
        QTRY_VERIFY([&] {
            const auto markers = dialog_test::query(
                tc::Query(trackRef(QStringLiteral("t1")).collection(QStringLiteral("markers"))));
            for (const tc::DocumentSnapshot& doc :
                 markers.value_or(std::vector<tc::DocumentSnapshot>{})) {
                // Compared without a tolerance: 12300 / 1000.0 gives the very double that the
                // literal 12.3 stands for.
                if (doc.data.value(QStringLiteral("timeline_location_in_seconds_as_double")) ==
                    Value(12.3)) {
                    stored = doc.data;
                    return true;
                }
            }
            return false;
        }());
        QCOMPARE(stored.value(QStringLiteral("timeline_location_in_seconds")), Value(qint64{12}));
        // The note takes the keys now: Space and M are text, not commands.
        key(Qt::Key_Space);
        key(Qt::Key_M);
        // The m is lower case because the key was sent without Shift.
        QCOMPARE(field->property("text").toString(), QStringLiteral(" m"));
        QVERIFY(!playing(QStringLiteral("t1")));
        // Escape gives the keyboard back to the screen.
        key(Qt::Key_Escape);
        // Space must wait for this, or it would still be typed into the note.
        QTRY_VERIFY(screenHasKeyboard());
        key(Qt::Key_Space);
        QTRY_VERIFY(playing(QStringLiteral("t1")));
    }

    void bracketsSeekToThePreviousAndNextMarker() {
        seekTo(QStringLiteral("t1"), 5'000);
        // From 5 s the next marker is the one at 8 s. From exactly 8 s the previous one is 3 s,
        // not 8 s itself. A marker left at 12.3 s by the M test lies beyond both jumps.
        key(Qt::Key_BracketRight);
        QTRY_COMPARE(position(QStringLiteral("t1")), 8'000);
        key(Qt::Key_BracketLeft);
        QTRY_COMPARE(position(QStringLiteral("t1")), 3'000);
        key(Qt::Key_BracketLeft); // none before: stays
        // No change is expected, so there is nothing to poll for; the pause gives a wrong seek
        // time to show.
        QTest::qWait(100);
        QCOMPARE(position(QStringLiteral("t1")), 3'000);
    }

    void upAndDownMoveTheFocusBetweenTracks() {
        // The first track has the focus before any key is pressed, so one Down reaches the second.
        key(Qt::Key_Down);
        QTRY_VERIFY(row(QStringLiteral("t2"))->property("keyboardFocused").toBool());
        QVERIFY(!row(QStringLiteral("t1"))->property("keyboardFocused").toBool());
        key(Qt::Key_Down); // the last stays focused
        key(Qt::Key_Space);
        // Playing t2 proves that the second Down neither wrapped round to t1 nor lost the focus.
        QTRY_VERIFY(playing(QStringLiteral("t2")));
        key(Qt::Key_Up);
        QTRY_VERIFY(row(QStringLiteral("t1"))->property("keyboardFocused").toBool());
        // A click ends keyboard reviewing: no frame.
        focusScreen();
        QTRY_VERIFY(!row(QStringLiteral("t1"))->property("keyboardFocused").toBool());
    }

    void noKeyActsWhileTheSearchFieldHasTheKeyboard() {
        seekTo(QStringLiteral("t1"), 10'000);
        const auto dots = [this] {
            int n = 0;
            for (QQuickItem* dot :
                 findItem(row(QStringLiteral("t1")), QStringLiteral("markerTimeline"))
                     ->childItems())
                n += dot->objectName().startsWith(QLatin1String("markerDot_")) ? 1 : 0;
            return n;
        };
        // Counted now instead of expecting a fixed number, because the M test leaves its marker in
        // the shared store.
        const int dotsBefore = dots();
        QQuickItem* search = m_app->find(QStringLiteral("searchField"));
        QVERIFY(search);
        QTest::mouseClick(
            m_app->window(),
            Qt::LeftButton,
            {},
            search->mapToScene(QPointF(search->width() / 2, search->height() / 2)).toPoint());
        // Keys sent before the field has the focus would still reach the screen as commands.
        QTRY_VERIFY(m_app->window()->activeFocusItem() &&
                    m_app->window()->activeFocusItem()->property("cursorPosition").isValid());
        for (const Qt::Key k : {Qt::Key_Space,
                                Qt::Key_M,
                                Qt::Key_BracketLeft,
                                Qt::Key_Right,
                                Qt::Key_Left,
                                Qt::Key_Up,
                                Qt::Key_Down,
                                Qt::Key_Question})
            key(k);
        QTest::qWait(200);
        QVERIFY(!playing(QStringLiteral("t1")));
        QCOMPARE(position(QStringLiteral("t1")), 10'000);
        QVERIFY(!m_app->find(QStringLiteral("shortcutsTitle")));
        QCOMPARE(dots(), dotsBefore);
        // What was typed opens the search; Escape closes it.
        QVERIFY(m_app->waitForVisible(QStringLiteral("searchResultsWidget")));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("searchResultsWidget")));
    }

    void aTapOnTheWaveformSeeksTheTrackAndADragDoesNot() {
        QQuickItem* strip = findItem(row(QStringLiteral("t2")), QStringLiteral("trackWaveform"));
        QVERIFY(strip);
        const auto at = [strip](double fraction) {
            return strip->mapToScene(QPointF(strip->width() * fraction, strip->height() / 2))
                .toPoint();
        };
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, at(0.5));
        QTRY_VERIFY2(std::abs(static_cast<double>(position(QStringLiteral("t2"))) - 20'000) < 400,
                     qPrintable(QString::number(position(QStringLiteral("t2")))));
        // Paused, the played part is tinted at once.
        QTRY_VERIFY2(std::abs(strip->property("progress").toDouble() - 0.5) < 0.02,
                     qPrintable(strip->property("progress").toString()));
        // The strip does not keep the keys: Right is the screen's seek, not a
        // step of the marker slider (which would seek this track too).
        QQuickItem* slider = findItem(row(QStringLiteral("t2")), QStringLiteral("markerSlider"));
        const double marker = slider->property("value").toDouble();
        key(Qt::Key_Right);
        QTest::qWait(100);
        QCOMPARE(slider->property("value").toDouble(), marker);
        const qint64 tapped = position(QStringLiteral("t2"));
        // A drag loops the stretch dragged over; it holds the play
        // position, which stays.
        QTest::mousePress(m_app->window(), Qt::LeftButton, {}, at(0.2));
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = at(0.2 + 0.05 * i);
            QMouseEvent move(QEvent::MouseMove,
                             p,
                             m_app->window()->mapToGlobal(p),
                             Qt::NoButton,
                             Qt::LeftButton,
                             {});
            QCoreApplication::sendEvent(m_app->window(), &move);
            QTest::qWait(20);
        }
        QTest::mouseRelease(m_app->window(), Qt::LeftButton, {}, at(0.7));
        QTest::qWait(200);
        QCOMPARE(position(QStringLiteral("t2")), tapped);
        QCOMPARE(slider->property("value").toDouble(), marker);
        QTRY_VERIFY(player(QStringLiteral("t2"))->property("looping").toBool());
        QMetaObject::invokeMethod(player(QStringLiteral("t2")), "clearLoop");
    }

    // Past the end is the track's end, once: the next track follows (here by
    // "Play Playlist Once"), and Space then pauses the track that plays.
    void shiftRightPastTheEndEndsTheTrackOnceThenSpacePausesTheNext() {
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
        seekTo(QStringLiteral("t1"), 13'000);
        key(Qt::Key_Up); // the keys work on One
        QTRY_VERIFY(row(QStringLiteral("t1"))->property("keyboardFocused").toBool());
        QVERIFY(record());
        key(Qt::Key_Space);
        QTRY_VERIFY(position(QStringLiteral("t1")) > 13'300);
        key(Qt::Key_Right, Qt::ShiftModifier);
        QTRY_VERIFY(playing(QStringLiteral("t2")));
        QTRY_VERIFY(position(QStringLiteral("t2")) > 500);
        key(Qt::Key_Space);
        QTRY_VERIFY(!playing(QStringLiteral("t2")));
        QTest::qWait(1200);
        const auto tones = stopRecording();
        QVERIFY2(hertzOf(tones) == (QList<int>{770, 880}), qPrintable(tc::test::describe(tones)));
        QVERIFY(!playing(QStringLiteral("t1")) && !playing(QStringLiteral("t2")));
        QVERIFY2(position(QStringLiteral("t2")) < 2000,
                 qPrintable(QString::number(position(QStringLiteral("t2")))));
    }

    // Like a player's "previous": within a second of landing on a marker, [
    // goes on to the one before; later, it goes back to the marker passed
    // last.
    void bracketLeftSoonAfterLandingGoesToTheMarkerBefore() {
        seekTo(QStringLiteral("t1"), 9'500); // at 660 Hz, after the marker at 8 s
        key(Qt::Key_Up);
        QVERIFY(record());
        key(Qt::Key_Space);
        QTRY_VERIFY(position(QStringLiteral("t1")) > 9'600);
        key(Qt::Key_BracketLeft); // to 8 s
        QTest::qWait(150);
        key(Qt::Key_BracketLeft); // to 3 s
        QTest::qWait(700);
        const auto tones = stopRecording();
        QVERIFY2(hertzOf(tones) == (QList<int>{660, 550}), qPrintable(tc::test::describe(tones)));
        QTRY_VERIFY(position(QStringLiteral("t1")) > 3'000);
        QVERIFY(position(QStringLiteral("t1")) < 4'500);
        // More than a second after landing: back to the marker at 3 s.
        QTest::qWait(1100);
        key(Qt::Key_BracketLeft);
        QTRY_VERIFY(position(QStringLiteral("t1")) < 3'400);
    }

    void questionMarkListsTheKeys() {
        key(Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(m_app->waitForVisible(QStringLiteral("shortcutsTitle")));
        QCOMPARE(m_app->find(QStringLiteral("shortcutsTitle"))->property("text").toString(),
                 QStringLiteral("Keyboard shortcuts"));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("shortcutsTitle")));
        // Closing the list has to hand the keyboard back to the screen.
        QTRY_VERIFY(screenHasKeyboard());
    }
};

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    // On failure pulse stays null and the tests are skipped, not failed.
    if (server.start(&pulseProblem))
        pulse = &server;
    QGuiApplication application(argc, argv);
    // Must be set before any QML that uses the controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Declared last and so destroyed first, ahead of the application and then the server.
    ReviewKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_review_keys.moc"
