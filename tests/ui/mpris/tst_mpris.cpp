// The desktop's media controls in the real app, on a private session bus,
// with sound on a private PulseAudio null sink: a client of the app's media
// player calls it as a panel's widget or the media keys do, and the
// recording tells what played and from where. Track "Take 1" sounds at
// 500 Hz, "Take 2" at 700 Hz, "Steps" 600 ms at 900 Hz and then 600 ms at
// 1100 Hz. Stand-ins for the desktop's portal and screen saver record the
// sleep inhibition.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "fake_desktop_services.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main_screen_support.h"
#include "monitor_recorder.h"
#include "mpris_client.h"
#include "player/audio_playback.h"
#include "private_session_bus.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "tone_analysis.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace library_seed;
using tc::DocumentReference;
using tc::LKAppState;
using tc::PlaylistAutoplayMode;
using tc::Value;
using tc::test::MprisClient;
using tc::test::ToneSegment;

namespace {

// Stays null when the server could not start, and pulseProblem then holds the reason that
// initTestCase() gives for skipping. It points at a local of main(), which outlives the test run;
// sessionBus works the same way.
tc::test::PulseAudioServer* pulse = nullptr;
QString pulseProblem;
tc::test::PrivateSessionBus* sessionBus = nullptr;
QString busProblem;

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.tunecrate");
// The track id a player reports while it has no current track.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// initTestCase() writes both documents. A case that changes them has to put them back, because the
// later cases read the same ones.
const DocumentReference kSet =
    tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
const DocumentReference kPlaylist =
    tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));

DocumentReference trackRef(const QString& id) {
    return tc::CollectionReference(QStringLiteral("tracks")).document(id);
}
// The document id becomes the last element of a D-Bus object path, which allows only letters,
// digits and underscores there. Ids such as m1 fit.
QString trackPath(const QString& id) {
    return QStringLiteral("/org/tunecrate/Tunecrate/track/") + id;
}

// Keeps the order and any repeats, so comparing the whole list also proves that no other known
// tone was heard.
QList<int> hertzOf(const std::vector<ToneSegment>& tones) {
    QList<int> heard;
    for (const ToneSegment& tone : tones)
        heard << tone.hertz;
    return heard;
}

// Position moves on during playback without a PropertiesChanged signal, so a mirror fed by signals
// cannot keep it current. The map is taken by value, which leaves the caller's copy whole.
QVariantMap withoutPosition(QVariantMap properties) {
    properties.remove(QStringLiteral("Position"));
    return properties;
}

} // namespace

// One app serves all the cases, which Qt Test runs in the order they are declared. What a case
// leaves behind (positions, names, volume) is therefore seen by the next, cleanup() resets the
// part they share most, and the case that stops the app has to stay at the end.
class MprisTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<MprisClient> m_client;
    std::unique_ptr<tc::test::FakeDesktopServices> m_desktop;
    // Exists from record() until cleanup(), which also ends a recording that a failed case left
    // running.
    std::unique_ptr<tc::test::MonitorRecorder> m_recorder;

    MprisClient& client() { return *m_client; }
    QString url(const QString& name) const {
        return QUrl::fromLocalFile(m_files.filePath(name)).toString();
    }
    QQuickItem* row(const QString& id) { return m_app->find(QStringLiteral("trackRow_") + id); }
    // Looks the card up afresh on each call instead of keeping a pointer, and gives null when
    // there is no card, so that initTestCase() can poll it until the rows appear.
    QObject* player(const QString& id) {
        QQuickItem* card = findItem(row(id), QStringLiteral("audioPlayer_") + id);
        return card ? card->property("model").value<QObject*>() : nullptr;
    }
    bool playing(const QString& id) {
        return player(id) && player(id)->property("playing").toBool();
    }
    // A click on the row's own play/pause button.
    void press(const QString& id) {
        // A missing button marks the case as failed but returns from this helper only; the caller
        // goes on to its next line.
        QQuickItem* button = findItem(row(id), QStringLiteral("playPauseButton"));
        QVERIFY2(button, qPrintable(id));
        m_app->click(button);
    }
    QString status() { return client().get(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() { return client().get(QStringLiteral("Metadata")).toMap(); }
    // The app runs inside the test process, so the mode can be set on its state directly, without
    // the drawer or the bus.
    void setMode(PlaylistAutoplayMode mode) {
        LKAppState::instance().setCurrentPlaylistAutoplayMode(mode);
    }
    void focusScreen() {
        // Key events go to the item with the focus, so a case that sends arrow keys calls this
        // first.
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, QPoint(150, 700)); // the sidebar
        QTRY_VERIFY(m_app->find(QStringLiteral("tunecrateWidget"))->hasActiveFocus());
    }

    // Closes the settings drawer and waits until its content has gone.
    void closeDrawer() {
        // The drawer is reached as a property of the main widget and closed by name, since it is a
        // QML object. The log out action stands for its content: once that cannot be found, the
        // drawer counts as closed.
        QMetaObject::invokeMethod(m_app->find(QStringLiteral("tunecrateWidget"))
                                      ->property("settingsDrawer")
                                      .value<QObject*>(),
                                  "close");
        QTRY_VERIFY(!m_app->find(QStringLiteral("logOutAction")));
    }
    // The card stands at its beginning (an earlier case may have left it
    // elsewhere).
    void rewind(const QString& id) {
        // seekTo() takes milliseconds, while positions on the bus are in microseconds.
        QMetaObject::invokeMethod(player(id), "seekTo", Q_ARG(double, 0));
        QTRY_COMPARE(player(id)->property("position").toLongLong(), 0);
    }

    bool record() {
        // Call it before the playback starts, or the beginning of the first tone is missing from
        // the measured lengths.
        m_recorder = std::make_unique<tc::test::MonitorRecorder>(
            tc::test::PulseAudioServer::monitorSource());
        return m_recorder->start();
    }
    std::vector<ToneSegment> stopRecording() {
        // The recorder is stopped before its samples are read. The list names the frequencies of
        // all the test files, so a file with a new tone needs its frequency added here.
        m_recorder->stop();
        return tc::test::tonesOnly(tc::test::toneSegments(
            m_recorder->samples(), tc::test::MonitorRecorder::kRate, {500, 700, 900, 1100}));
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase() skips every case of the class, so a machine without these tools
        // reports a reason and not a row of failures.
        if (!sessionBus)
            QSKIP(qPrintable(QStringLiteral("No private session bus: ") + busProblem));
        if (!pulse)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        installQmlWarningRecorder();
        // makeTone() returns an empty string on success and otherwise the problem, which QCOMPARE
        // then prints.
        QCOMPARE(tc::test::makeTone(m_files.filePath(QStringLiteral("t1.wav")), 500, 0.8),
                 QString());
        QCOMPARE(tc::test::makeTone(m_files.filePath(QStringLiteral("t2.wav")), 700, 0.8),
                 QString());
        QCOMPARE(tc::test::makeToneSteps(m_files.filePath(QStringLiteral("steps.wav")),
                                         {{900, 0.6}, {1100, 0.6}}),
                 QString());
        m_desktop = std::make_unique<tc::test::FakeDesktopServices>();

        m_app = std::make_unique<AppDriver>();
        QVERIFY(m_app->startAndSettle());
        m_client = std::make_unique<MprisClient>(kBusName);
        // The app takes its bus name some time after it starts, and until then there is no player
        // to call.
        QTRY_VERIFY_WITH_TIMEOUT(client().hasOwner(kBusName), 10000);
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("tunecrateWidget")));
        // One batch holds the set, the playlist and its tracks, so they are committed together.
        tc::WriteBatch batch;
        batch.set(kSet, setData(QStringLiteral("Rehearsals")));
        batch.set(kPlaylist, playlistData(kSet, QStringLiteral("Takes")));
        const std::pair<QString, QString> tracks[] = {
            {QStringLiteral("Take 1"), url(QStringLiteral("t1.wav"))},
            {QStringLiteral("Take 2"), url(QStringLiteral("t2.wav"))},
            {QStringLiteral("Steps"), url(QStringLiteral("steps.wav"))}};
        int n = 0;
        for (const auto& [name, audio] : tracks) {
            // Gives m1, m2 and m3 the order values 10, 20 and 30. The cases rely on this order:
            // Next from m1 is m2, and m3 is the last.
            ++n;
            batch.set(trackRef(QStringLiteral("m%1").arg(n)),
                      trackData(kPlaylist, name, n * 10, 1, audio));
        }
        QVERIFY(commit(std::move(batch)));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        // The rows appear some time after the playlist is selected, hence the polling. Both
        // players must exist before the next line, which uses the result of player() unchecked.
        QTRY_VERIFY(player(QStringLiteral("m1")) && player(QStringLiteral("m3")));
        // Their lengths are known (read before anything plays).
        QTRY_VERIFY(player(QStringLiteral("m3"))->property("duration").toLongLong() > 1100);
    }
    void init() {
        // Drops what the setup or an earlier case left, so that cleanup() and the checks on seeked
        // judge this case alone.
        qmlWarnings.clear();
        client().seeked.clear();
        m_desktop->clearEvents();
    }
    // Runs after a failed case too, so each step has to cope with a case that broke off halfway.
    void cleanup() {
        m_recorder.reset();
        m_desktop->stop();
        if (m_app->window()) { // (the last case ended the app, and its preferences)
            if (m_app->find(QStringLiteral("logOutAction")))
                closeDrawer(); // a case that failed left it open
            // With this mode a track that reaches its end does not start the next one, which would
            // add a tone to a later recording.
            setMode(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP);
        }
        tc::ui::AudioPlayback::instance().stopAll();
        // Comes last because a failing QVERIFY2 returns at once, and the resets above would then
        // be left out for the next case.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        // Playback ends while the application object and the audio server still exist; both are
        // locals of main() and live until qExec() has returned.
        tc::ui::AudioPlayback::instance().shutDown();
        m_client.reset();
        m_app.reset();
        m_desktop.reset();
    }

    void playPausePlaysTheFocusedTrackWhenNothingPlays_data() {
        QTest::addColumn<int>("downs"); // presses of Down on the main screen first
        QTest::addColumn<int>("hertz");
        QTest::addColumn<QString>("title");
        QTest::addRow("the first track") << 0 << 500 << QStringLiteral("Take 1");
        QTest::addRow("the track focused with Down") << 1 << 700 << QStringLiteral("Take 2");
    }
    void playPausePlaysTheFocusedTrackWhenNothingPlays() {
        QFETCH(int, downs);
        QFETCH(int, hertz);
        QFETCH(QString, title);
        // Both rows need a player without a track. For the second row that rests on the stopAll()
        // in cleanup(), as the first row ends with Take 1 paused.
        QTRY_COMPARE(metadata().value(QStringLiteral("mpris:trackid")).toString(), kNoTrack);
        QCOMPARE(status(), QStringLiteral("Stopped"));
        focusScreen();
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(m_app->window(), Qt::Key_Down);
        QVERIFY(record());
        QVERIFY(client().command(QStringLiteral("PlayPause")));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), title);
        // Take 1 and Take 2 last 800 ms, so after 500 ms the track is still sounding and PlayPause
        // pauses it before it can end by itself.
        QTest::qWait(500);
        QVERIFY(client().command(QStringLiteral("PlayPause")));
        QTRY_COMPARE(status(), QStringLiteral("Paused"));
        const auto tones = stopRecording();
        QVERIFY2(hertzOf(tones) == QList<int>{hertz}, qPrintable(tc::test::describe(tones)));
    }

    // The mode travels as an int and is cast back in the case, which saves registering the enum as
    // a column type.
    void nextAndPreviousPlayTheNeighbourInTheListsOrder_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("fromHertz");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("hertz");
        QTest::addColumn<QString>("title");
        QTest::addRow("next") << int(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP)
                              << QStringLiteral("m1") << 500 << QStringLiteral("Next") << 700
                              << QStringLiteral("Take 2");
        QTest::addRow("previous") << int(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP)
                                  << QStringLiteral("m2") << 700 << QStringLiteral("Previous")
                                  << 500 << QStringLiteral("Take 1");
        // Steps is the last track, so Next has to wrap round to Take 1: 900 Hz first, then 500 Hz.
        QTest::addRow("next after the last, looping")
            << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST)
            << QStringLiteral("m3") << 900 << QStringLiteral("Next") << 500
            << QStringLiteral("Take 1");
    }
    void nextAndPreviousPlayTheNeighbourInTheListsOrder() {
        QFETCH(int, mode);
        QFETCH(QString, from);
        QFETCH(int, fromHertz);
        QFETCH(QString, method);
        QFETCH(int, hertz);
        QFETCH(QString, title);
        setMode(static_cast<PlaylistAutoplayMode>(mode));
        // A card left further on would start elsewhere. Steps past its middle, for instance, would
        // sound at 1100 Hz and not at the expected 900 Hz.
        rewind(from);
        QVERIFY(record());
        press(from);
        QTRY_VERIFY(playing(from));
        // Long enough to be heard as a tone, yet well inside the first 600 ms of Steps, so its
        // 1100 Hz half does not come between the two expected tones.
        QTest::qWait(150);
        QVERIFY(client().command(method));
        QTRY_COMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), title);
        // Covers the neighbour's 800 ms. When looping, Take 2 may begin in what remains, so the
        // check below asks for at least two tones and not for exactly two.
        QTest::qWait(1000);
        const auto tones = stopRecording();
        // A little of the first track, then all of its neighbour.
        QVERIFY2(tones.size() >= 2 && tones[0].hertz == fromHertz && tones[1].hertz == hertz &&
                     tones[1].lengthMs >= 650,
                 qPrintable(tc::test::describe(tones)));
    }

    void setPositionToTheMiddleIsHeardThere_data() {
        QTest::addColumn<QString>("trackId"); // "" = the current one, from its metadata
        QTest::addColumn<bool>("moves");
        QTest::addRow("the current track") << QString() << true;
        QTest::addRow("a stale track id") << trackPath(QStringLiteral("m1")) << false;
    }
    // 600'000 µs is where Steps changes from 900 Hz to 1100 Hz. A jump there cuts the first tone
    // short, while an ignored one lets it play out, so the length of the 900 Hz tone tells the two
    // rows apart.
    void setPositionToTheMiddleIsHeardThere() {
        QFETCH(QString, trackId);
        QFETCH(bool, moves);
        rewind(QStringLiteral("m3"));
        QVERIFY(record());
        press(QStringLiteral("m3"));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        const QString current = metadata().value(QStringLiteral("mpris:trackid")).toString();
        QCOMPARE(current, trackPath(QStringLiteral("m3")));
        QVERIFY(client().command(
            QStringLiteral("SetPosition"),
            {QVariant::fromValue(QDBusObjectPath(trackId.isEmpty() ? current : trackId)),
             QVariant::fromValue(qlonglong{600'000})}));
        // Longer than the whole track (1200 ms), so the row whose call is ignored also reaches the
        // 1100 Hz half.
        QTest::qWait(1400);
        const auto tones = stopRecording();
        QVERIFY2(hertzOf(tones) == (QList<int>{900, 1100}), qPrintable(tc::test::describe(tones)));
        if (moves) {
            // The first tone lasts only from the press to the jump, against 600 ms when it plays
            // in full. The limits of 450 and 500 ms leave room for slow calls and for blurred
            // edges in the recording.
            QVERIFY2(tones[0].lengthMs < 450, qPrintable(tc::test::describe(tones)));
            QCOMPARE(client().seeked, QList<qlonglong>{600'000});
        } else {
            QVERIFY2(tones[0].lengthMs > 500, qPrintable(tc::test::describe(tones)));
            // Looks for this one position only; a Seeked signal from another cause would not fail
            // the row.
            QVERIFY(!client().seeked.contains(600'000));
        }
    }

    // Wherever a jump comes from, the widget hears of it (its position bar
    // would otherwise run on from the old place).
    void everyJumpOfTheCurrentTrackIsSeeked_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qlonglong>("expected"); // µs, from 1 s into "Steps" (1.2 s)
        QTest::addRow("the Left key") << QStringLiteral("key") << qlonglong{0};
        QTest::addRow("a tap on the waveform at half")
            << QStringLiteral("tap") << qlonglong{600'000};
        // Seek is relative: 1'000'000 - 400'000 = 600'000 µs. The tap reaches the same place as
        // half of the 1'200'000 µs track.
        QTest::addRow("Seek on the bus") << QStringLiteral("bus") << qlonglong{600'000};
    }
    void everyJumpOfTheCurrentTrackIsSeeked() {
        QFETCH(QString, how);
        QFETCH(qlonglong, expected);
        // Playing makes Steps the current track, and pausing holds its position still, so the
        // expected values do not drift while the case runs.
        press(QStringLiteral("m3"));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QVERIFY(client().command(QStringLiteral("Pause")));
        QTRY_COMPARE(status(), QStringLiteral("Paused"));
        QMetaObject::invokeMethod(player(QStringLiteral("m3")), "seekTo", Q_ARG(double, 1000));
        // The card's own seek (after a restart from the end an earlier case left).
        QTRY_VERIFY(!client().seeked.isEmpty() && client().seeked.constLast() == 1'000'000);
        // From here on exactly one signal is expected, so those of the preparation must not be
        // counted.
        client().seeked.clear();

        if (how == QLatin1String("key")) {
            focusScreen();
            QTest::keyClick(m_app->window(), Qt::Key_Down);
            QTest::keyClick(m_app->window(), Qt::Key_Down); // the paused "Steps"
            QTest::keyClick(m_app->window(), Qt::Key_Left);
        } else if (how == QLatin1String("tap")) {
            QQuickItem* slider =
                findItem(row(QStringLiteral("m3")), QStringLiteral("markerSlider"));
            QVERIFY(slider);
            // The waveform spans availableWidth and starts after the left padding. With a padding
            // of 10 and an available width of 280, say, its middle is at 10 + 140 = 150. The point
            // is in the slider's own coordinates and is mapped to the scene for the click.
            const QPointF at(slider->property("leftPadding").toDouble() +
                                 0.5 * slider->property("availableWidth").toDouble(),
                             slider->height() / 2);
            QTest::mouseClick(
                m_app->window(), Qt::LeftButton, {}, slider->mapToScene(at).toPoint());
        } else {
            QVERIFY(client().command(QStringLiteral("Seek"),
                                     {QVariant::fromValue(qlonglong{-400'000})}));
        }
        QTRY_COMPARE(client().seeked.size(), 1);
        // Allows 30 ms either way, since a tap lands on a whole pixel and not on an exact time.
        QVERIFY2(std::abs(client().seeked.constFirst() - expected) <= 30'000,
                 qPrintable(QString::number(client().seeked.constFirst())));
        // The track is paused, so the Position property has to agree with the signal, here to
        // within 1 ms.
        QVERIFY(std::abs(client().get(QStringLiteral("Position")).toLongLong() -
                         client().seeked.constFirst()) <= 1000);
    }

    // What a player widget shows follows the app whoever changes it, and it
    // learns every change from PropertiesChanged alone.
    void everyChangeOfAPropertyIsAnnounced() {
        client().startMirror();
        // Compares what the signals have told the client with a fresh reading of all properties. A
        // change that was not announced leaves the two different until the QTRY around it times
        // out.
        const auto settled = [this] {
            return withoutPosition(client().mirror()) == withoutPosition(client().getAll());
        };
        // Checked before the first change, so that a later difference comes from a step of this
        // case.
        QVERIFY(settled());

        press(QStringLiteral("m1")); // the row's own button
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QTRY_VERIFY2(settled(), "playing from the row");
        const QVariantMap shown = metadata();
        QCOMPARE(shown.value(QStringLiteral("mpris:trackid")).toString(),
                 trackPath(QStringLiteral("m1")));
        QCOMPARE(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Take 1"));
        QCOMPARE(shown.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Takes"));
        QCOMPARE(shown.value(QStringLiteral("xesam:artist")).toStringList(),
                 QStringList{QStringLiteral("Rehearsals")});
        // 0.8 s is 800'000 µs; up to 50 ms of difference is accepted.
        QVERIFY2(std::abs(shown.value(QStringLiteral("mpris:length")).toLongLong() - 800'000) <
                     50'000,
                 qPrintable(shown.value(QStringLiteral("mpris:length")).toString()));
        QCOMPARE(client().get(QStringLiteral("CanGoNext")).toBool(), true);
        // The position moves on as it plays, unannounced.
        const int announced = client().announcements();
        // Stays within the 800 ms track, so no change of status can add an announcement of its
        // own.
        QTest::qWait(300);
        QCOMPARE(client().announcements(), announced);
        QVERIFY(client().get(QStringLiteral("Position")).toLongLong() > 0);

        press(QStringLiteral("m1"));
        QTRY_COMPARE(status(), QStringLiteral("Paused"));
        QTRY_VERIFY2(settled(), "paused from the row");

        m_app->openDrawer();
        // The argument is wrapped in a QVariant because a QML function takes its untyped
        // parameters that way, and the call would not match with a QString.
        QMetaObject::invokeMethod(m_app->find(QStringLiteral("autoplayOptions")),
                                  "select",
                                  Q_ARG(QVariant, QStringLiteral("Loop Playlist")));
        QTRY_COMPARE(client().get(QStringLiteral("LoopStatus")).toString(),
                     QStringLiteral("Playlist"));
        QTRY_VERIFY2(settled(), "a mode chosen in the drawer");
        closeDrawer();

        // Loop Playlist is still set, but Take 2 follows Take 1 in either mode.
        QVERIFY(client().command(QStringLiteral("Next")));
        QTRY_COMPARE(metadata().value(QStringLiteral("xesam:title")).toString(),
                     QStringLiteral("Take 2"));
        // Paused, the next track is only cued.
        QCOMPARE(status(), QStringLiteral("Paused"));
        QTRY_VERIFY2(settled(), "the next track cued");

        QVERIFY(client().command(QStringLiteral("Stop")));
        QTRY_COMPARE(status(), QStringLiteral("Stopped"));
        QTRY_VERIFY2(settled(), "stopped");

        // The album is the playlist's name, so a change in the data has to reach the metadata.
        // Take 2 is still the current track although the player is stopped, so there is metadata
        // to update.
        tc::WriteBatch rename;
        rename.update(
            kPlaylist,
            tc::ValueMap{{QStringLiteral("playlist_name"), Value(QStringLiteral("Best takes"))}});
        QVERIFY(commit(std::move(rename)));
        QTRY_COMPARE(metadata().value(QStringLiteral("xesam:album")).toString(),
                     QStringLiteral("Best takes"));
        QTRY_VERIFY2(settled(), "the playlist renamed");

        QVERIFY(client().set(QStringLiteral("Volume"), 0.5));
        QTRY_COMPARE(client().get(QStringLiteral("Volume")).toDouble(), 0.5);
        QTRY_VERIFY2(settled(), "the volume set");
        // Back to full volume, as the later cases share this app.
        QVERIFY(client().set(QStringLiteral("Volume"), 1.0));

        tc::WriteBatch back;
        back.update(
            kPlaylist,
            tc::ValueMap{{QStringLiteral("playlist_name"), Value(QStringLiteral("Takes"))}});
        QVERIFY(commit(std::move(back)));
    }

    void theLoopStatusSetOnTheBusIsTheDrawersAutoplayOptionAndIsStored_data() {
        QTest::addColumn<QString>("loopStatus");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("stored");
        QTest::addRow("Playlist") << QStringLiteral("Playlist") << QStringLiteral("Loop Playlist")
                                  << QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST");
        QTest::addRow("None") << QStringLiteral("None") << QStringLiteral("Play Playlist Once")
                              << QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST");
        // The space at the end belongs to the option's value; the comparison is exact and fails
        // without it.
        QTest::addRow("Track") << QStringLiteral("Track") << QStringLiteral("Play Single Track ")
                               << QStringLiteral("PLAY_TRACK_THEN_STOP");
    }
    void theLoopStatusSetOnTheBusIsTheDrawersAutoplayOptionAndIsStored() {
        QFETCH(QString, loopStatus);
        QFETCH(QString, option);
        QFETCH(QString, stored);
        // From another mode than the row's.
        setMode(loopStatus == QLatin1String("Playlist")
                    ? PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST
                    : PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
        // The drawer stays open through the case, because the options item is read again after
        // each call on the bus.
        m_app->openDrawer();
        QQuickItem* options = m_app->find(QStringLiteral("autoplayOptions"));
        QVERIFY(options);
        // Makes sure the option differs beforehand; otherwise the wait below would pass without
        // any change.
        QVERIFY(options->property("value").toString() != option);

        QVERIFY(client().set(QStringLiteral("LoopStatus"), loopStatus));
        QTRY_COMPARE(options->property("value").toString(), option);
        // The preference is stored under the name of the mode, not as its number.
        QCOMPARE(main_screen::storedPreferences(*m_app)
                     .value(QStringLiteral("lk_CurrentPlaylistAutoplayMode"))
                     .toString(),
                 stored);
        QCOMPARE(client().get(QStringLiteral("LoopStatus")).toString(), loopStatus);

        // A name the interface does not know changes nothing.
        QVERIFY(client().set(QStringLiteral("LoopStatus"), QStringLiteral("Forever")));
        // Nothing signals that a value was ignored, so the case gives a wrong change 100 ms to
        // show before it looks.
        QTest::qWait(100);
        QCOMPARE(client().get(QStringLiteral("LoopStatus")).toString(), loopStatus);
        QCOMPARE(options->property("value").toString(), option);
        closeDrawer();
    }

    // Each row holds the complete log of its case: the first entry while the track plays, both
    // after the pause.
    void sleepIsInhibitedWhilePlaying_data() {
        QTest::addColumn<bool>("portal"); // else only the screen saver is there
        QTest::addColumn<QStringList>("events");
        QTest::addRow("through the portal")
            << true
            << QStringList{QStringLiteral("portal inhibit 12 Playing audio"),
                           QStringLiteral("portal release")};
        QTest::addRow("through the screen saver")
            << false
            << QStringList{QStringLiteral("screensaver inhibit Tunecrate Playing audio"),
                           QStringLiteral("screensaver release 7")};
    }
    void sleepIsInhibitedWhilePlaying() {
        QFETCH(bool, portal);
        QFETCH(QStringList, events);
        // Only one of the two services runs, and it is there before playback starts, when the app
        // asks for the inhibition.
        QVERIFY(portal ? m_desktop->startPortal() : m_desktop->startScreenSaver());
        press(QStringLiteral("m3"));
        QTRY_COMPARE(m_desktop->events(), events.mid(0, 1));
        QTest::qWait(400);
        // The whole log is compared, so a second request would fail here just as an early release
        // would.
        QCOMPARE(m_desktop->events(), events.mid(0, 1)); // held while it plays
        QVERIFY(client().command(QStringLiteral("Pause")));
        QTRY_COMPARE(m_desktop->events(), events);
    }

    // Last: it ends the app.
    void quittingWhilePlayingReleasesTheInhibition() {
        QVERIFY(m_desktop->startPortal());
        press(QStringLiteral("m3"));
        QTRY_COMPARE(m_desktop->events(),
                     QStringList{QStringLiteral("portal inhibit 12 Playing audio")});
        // Still playing right before the stop, so the release that follows comes from quitting and
        // not from the track's end.
        QCOMPARE(status(), QStringLiteral("Playing"));
        // Afterwards the app has no window, which is why cleanup() checks for one before it
        // touches the drawer or the mode.
        m_app->stop();
        // At once: sooner than a pause's release (SleepInhibitor::kReleaseDelayMs).
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->events(),
                                  (QStringList{QStringLiteral("portal inhibit 12 Playing audio"),
                                               QStringLiteral("portal release")}),
                                  500);
    }
};

// The locals are destroyed in reverse order: the test and the application go first, then the bus
// and the audio server they used. A server or bus that fails to start leaves its pointer null, and
// the run goes on to report a skip.
int main(int argc, char* argv[]) {
    // The audio server and the bus come before any client of either.
    tc::test::PulseAudioServer server;
    if (server.start(&pulseProblem))
        pulse = &server;
    tc::test::PrivateSessionBus bus;
    if (bus.start(&busProblem))
        sessionBus = &bus;
    // Built after bus.start() has set the address, since the application object itself may connect
    // to the session bus.
    QGuiApplication application(argc, argv);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, which
    // happens in initTestCase().
    QQuickStyle::setStyle(QStringLiteral("Material"));
    MprisTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpris.moc"
