// Autoplay in the real app, heard on a private PulseAudio null sink: every
// track has its own tone, so the recording tells which tracks played, in
// which order and from where. The next track plays whether its row exists or
// not; a track that cannot play is skipped with a message; a track reached
// by autoplay plays from its beginning.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/schema/enums/enums.h"
#include "item_tree.h"
#include "library_seed.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "tone_analysis.h"

#include <QFile>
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
using tc::test::ToneSegment;
using tc::ui::AudioPlayback;
using tc::ui::SnackBarController;

namespace {

// Null until main has started the server, and null for good if that fails; initTestCase then skips
// the whole run. It points at a local of main that outlives the test object.
tc::test::PulseAudioServer* pulse = nullptr;
QString pulseProblem;

// The highest tone is thus 300 + 100 * 20 = 2300 Hz. The list must be longer than the view, so
// that a row can be scrolled away, and the loop case starts at 19 to reach the end after two
// tracks.
constexpr int kLongListSize = 20;
// The listening times in the data tables are worked out from this length: three tones take 2400
// ms. Change them together.
constexpr double kToneSeconds = 0.8;

// Track n (1-based) of the long playlist sounds at 300 + 100 n Hz.
int toneOf(int n) {
    return 300 + 100 * n;
}

// The analysis gets the tones of all tracks, not only the expected ones, so a wrong track is
// reported under its own frequency. The steps file reuses tones 2 and 4 and needs no entry of its
// own.
std::vector<int> candidates() {
    std::vector<int> all;
    for (int n = 1; n <= kLongListSize; ++n)
        all.push_back(toneOf(n));
    return all;
}

const DocumentReference kSet =
    tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));

DocumentReference playlistRef(const QString& id) {
    return tc::CollectionReference(QStringLiteral("playlists")).document(id);
}
DocumentReference trackRef(const QString& id) {
    return tc::CollectionReference(QStringLiteral("tracks")).document(id);
}

// Drops the lengths, so that the order of tracks can be compared exactly while lengths are checked
// with a tolerance.
QList<int> hertzOf(const std::vector<ToneSegment>& tones) {
    QList<int> heard;
    for (const ToneSegment& tone : tones)
        heard << tone.hertz;
    return heard;
}

} // namespace

// The tests share one running app and one seeded library. Each selects a playlist, sets the mode,
// records while it clicks, then compares the tones heard. Track ids have the form playlist_name,
// such as long_3, and the row and player lookups use these ids.
class AutoplayTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    std::unique_ptr<AppDriver> m_app;
    // Made anew for each recording. cleanup drops it, also when a test has returned early between
    // record and stopRecording.
    std::unique_ptr<tc::test::MonitorRecorder> m_recorder;
    // Texts of the snackbar in the order shown, added by the handler connected in initTestCase and
    // emptied before each test.
    QStringList m_messages;

    QString file(const QString& name) const { return m_files.filePath(name); }
    QString url(const QString& name) const { return QUrl::fromLocalFile(file(name)).toString(); }

    QQuickItem* list() { return m_app->find(QStringLiteral("trackList")); }
    // Finds nothing while the view holds no delegate for the track; the out of view test relies on
    // this.
    QQuickItem* row(const QString& id) {
        return findItem(list(), QStringLiteral("trackRow_") + id);
    }
    // Looked up again on each call, because delegates come and go as the list scrolls and a kept
    // pointer could dangle.
    QObject* player(const QString& id) {
        QQuickItem* card = findItem(row(id), QStringLiteral("audioPlayer_") + id);
        return card ? card->property("model").value<QObject*>() : nullptr;
    }
    bool playing(const QString& id) {
        return player(id) && player(id)->property("playing").toBool();
    }
    // Without a player the answer is -1, which no wait for a reached position can take for
    // progress.
    qint64 position(const QString& id) {
        return player(id) ? player(id)->property("position").toLongLong() : -1;
    }
    // The question mark keeps a missing card from passing as a card without an error where the
    // text is compared with an empty string.
    QString errorText(const QString& id) {
        return player(id) ? player(id)->property("errorText").toString() : QStringLiteral("?");
    }
    // The index counts from 0, while track numbers count from 1, so callers subtract 1.
    void showRow(int index) {
        QMetaObject::invokeMethod(
            list(), "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Contain */));
    }
    // A click on the row's play/pause button.
    void press(const QString& id) {
        // The same button plays and pauses, so a second press on a playing track pauses it. A
        // failed check leaves only this helper; the calling test is marked as failed but runs on.
        QQuickItem* button = findItem(row(id), QStringLiteral("playPauseButton"));
        QVERIFY2(button, qPrintable(id));
        m_app->click(button);
    }
    // Returns once the given track has a player, since the rows appear only while the event loop
    // runs. The track must be one whose row is in view without scrolling.
    void select(const QString& playlistId, const QString& firstTrackId) {
        LKAppState::instance().setCurrentSelectedPlaylistDocID(playlistId);
        LKAppState::instance().setPlaybackStarted(false);
        LKAppState::instance().update();
        QTRY_VERIFY(player(firstTrackId));
    }
    // The mode lives in the app's shared state and outlasts a test, so each test sets its own
    // before the first press.
    void setMode(PlaylistAutoplayMode mode) {
        LKAppState::instance().setCurrentPlaylistAutoplayMode(mode);
    }
    // Call it before the press that starts playback, or the start of the first tone is missing and
    // its length comes out short.
    bool record() {
        m_recorder = std::make_unique<tc::test::MonitorRecorder>(
            tc::test::PulseAudioServer::monitorSource());
        return m_recorder->start();
    }
    // A recording with no tone in it gives an empty vector, which the case where nothing can play
    // expects.
    std::vector<ToneSegment> stopRecording() {
        m_recorder->stop();
        return tc::test::tonesOnly(tc::test::toneSegments(
            m_recorder->samples(), tc::test::MonitorRecorder::kRate, candidates()));
    }
    // The stored length is the same for every file, the broken ones included, so it gives no hint
    // of which tracks can play.
    tc::ValueMap
    track(const QString& playlistId, const QString& name, double order, const QString& audio) {
        tc::ValueMap data = trackData(playlistRef(playlistId), name, order, 1, url(audio));
        data.insert(QStringLiteral("timeline_duration_in_seconds_as_double"), Value(kToneSeconds));
        return data;
    }
    // The playing order follows the vector, not the names: orders are 10, 20, 30 and so on. Names
    // 1, 4, 3 therefore play as 1, then 4, then 3.
    void addPlaylist(tc::WriteBatch& batch,
                     const QString& id,
                     const std::vector<std::pair<QString, QString>>& tracks) {
        batch.set(playlistRef(id), playlistData(kSet, id));
        double order = 0;
        for (const auto& [name, audio] : tracks)
            batch.set(trackRef(id + QLatin1Char('_') + name),
                      track(id, QStringLiteral("Take ") + name, order += 10, audio));
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests, so a machine without an audio server reports no
        // failures.
        if (!pulse)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        installQmlWarningRecorder();
        for (int n = 1; n <= kLongListSize; ++n)
            QCOMPARE(
                tc::test::makeTone(file(QStringLiteral("t%1.wav").arg(n)), toneOf(n), kToneSeconds),
                QString());
        // Half a tone, then another: where it starts playing is heard.
        QCOMPARE(tc::test::makeToneSteps(file(QStringLiteral("steps.wav")),
                                         {{toneOf(2), 0.5}, {toneOf(4), 0.5}}),
                 QString());
        // A wave whose header is garbage, and an empty file.
        QFile good(file(QStringLiteral("t1.wav")));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QByteArray bytes = good.readAll();
        // The 13 characters repeated 5 times make 65, cut to 64, so exactly the first 64 bytes are
        // overwritten and the file keeps its size. The sound data behind them stays.
        bytes.replace(0, 64, QByteArray("not a header ").repeated(5).left(64));
        QFile corrupt(file(QStringLiteral("corrupt.wav")));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(bytes);
        corrupt.close();
        QFile empty(file(QStringLiteral("empty.wav")));
        // Opening for writing creates the file; closing it at once leaves it with zero bytes.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();

        m_app = std::make_unique<AppDriver>();
        QVERIFY(m_app->startAndSettle());
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("tunecrateWidget")));
        // Seeded after the sign-up, in one batch that holds the set, its playlists and all tracks.
        tc::WriteBatch batch;
        batch.set(kSet, setData(QStringLiteral("S")));
        std::vector<std::pair<QString, QString>> long_;
        for (int n = 1; n <= kLongListSize; ++n)
            long_.emplace_back(QString::number(n), QStringLiteral("t%1.wav").arg(n));
        addPlaylist(batch, QStringLiteral("long"), long_);
        // The unplayable track is named 4 here and in the next two playlists, because the skip
        // test builds its id as the playlist's name plus _4. It stands between two good tracks, so
        // playback must get past it.
        addPlaylist(batch,
                    QStringLiteral("header"),
                    {{QStringLiteral("1"), QStringLiteral("t1.wav")},
                     {QStringLiteral("4"), QStringLiteral("corrupt.wav")},
                     {QStringLiteral("3"), QStringLiteral("t3.wav")}});
        addPlaylist(batch,
                    QStringLiteral("empty"),
                    {{QStringLiteral("1"), QStringLiteral("t1.wav")},
                     {QStringLiteral("4"), QStringLiteral("empty.wav")},
                     {QStringLiteral("3"), QStringLiteral("t3.wav")}});
        addPlaylist(batch,
                    QStringLiteral("nothing"),
                    {{QStringLiteral("4"), QStringLiteral("corrupt.wav")},
                     {QStringLiteral("5"), QStringLiteral("empty.wav")}});
        // Track 2 changes its tone halfway, so the recording tells a start from the beginning from
        // a resumed one.
        addPlaylist(batch,
                    QStringLiteral("paused"),
                    {{QStringLiteral("1"), QStringLiteral("t1.wav")},
                     {QStringLiteral("2"), QStringLiteral("steps.wav")}});
        QVERIFY(commit(std::move(batch)));
        // The signal can also come when no message is showing, hence the check before the text is
        // kept.
        connect(&SnackBarController::instance(), &SnackBarController::currentChanged, this, [this] {
            if (SnackBarController::instance().isShowing())
                m_messages << SnackBarController::instance().text();
        });
    }
    void init() {
        // Also drops the warnings from the app's start and the sign-up, so cleanup holds against a
        // test only what came up during it.
        qmlWarnings.clear();
        m_messages.clear();
        SnackBarController::instance().clear();
    }
    // A looping playlist does not end by itself; without stopAll it would sound into the next
    // test's recording. The check for QML warnings comes last, since it returns on failure and
    // would skip the steps after it.
    void cleanup() {
        m_recorder.reset();
        AudioPlayback::instance().stopAll();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
    // Playback is shut down while the app still exists, and only then is the app destroyed.
    void cleanupTestCase() {
        AudioPlayback::instance().shutDown();
        m_app.reset();
    }

    // The scroll goes to the end far from the next track: starting at 3, track 4 is near the top,
    // so the list goes to its end; starting at 19, track 20 is at the bottom, so it goes to the
    // beginning.
    void theNextTrackPlaysWhenItsRowIsOutOfView_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");        // 1-based
        QTest::addColumn<bool>("scrollToEnd"); // else to the beginning
        QTest::addColumn<QList<int>>("heard"); // the first tones, in order
        QTest::addColumn<bool>("nothingMore");
        QTest::addColumn<int>("listenMs");
        // One tone takes 800 ms, so 1800 ms leave about a second in which a wrongly started second
        // track would be heard.
        QTest::addRow("play single track") << int(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP) << 3
                                           << true << QList<int>{toneOf(3)} << true << 1800;
        QTest::addRow("play playlist once")
            << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST) << 3
            << true << QList<int>{toneOf(3), toneOf(4), toneOf(5)} << false << 2700;
        // Covers both the step to the last track and the wrap from 20 to 1.
        QTest::addRow("loop playlist")
            << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST) << 19 << false
            << QList<int>{toneOf(19), toneOf(20), toneOf(1)} << false << 2700;
    }
    void theNextTrackPlaysWhenItsRowIsOutOfView() {
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(bool, scrollToEnd);
        QFETCH(QList<int>, heard);
        QFETCH(bool, nothingMore);
        QFETCH(int, listenMs);
        select(QStringLiteral("long"), QStringLiteral("long_1"));
        setMode(static_cast<PlaylistAutoplayMode>(mode));
        const QString first = QStringLiteral("long_%1").arg(start);
        // Wraps at the end: 3 gives 4, 19 gives 20, and 20 would give 1.
        const QString next = QStringLiteral("long_%1").arg(start % kLongListSize + 1);
        // The row has to exist before its button can be clicked.
        showRow(start - 1);
        QTRY_VERIFY(player(first));
        QVERIFY(record());
        press(first);
        // Scrolling before playback has begun could take the row away while the press is still
        // being handled.
        QTRY_VERIFY(playing(first));
        QMetaObject::invokeMethod(list(),
                                  scrollToEnd ? "positionViewAtEnd" : "positionViewAtBeginning");
        // This is the condition under test: with no delegate for the next track, autoplay cannot
        // depend on one.
        QTRY_VERIFY2(!row(next), "the next track's row is out of view");
        QTest::qWait(listenMs);
        const auto tones = stopRecording();
        // Only the beginning is compared, because after 2700 ms a fourth tone has usually begun.
        QVERIFY2(hertzOf(tones).mid(0, heard.size()) == heard,
                 qPrintable(tc::test::describe(tones)));
        if (nothingMore)
            QVERIFY2(tones.size() == size_t(heard.size()), qPrintable(tc::test::describe(tones)));
        // The last expected tone is left out, as the recording may cut it short. The others must
        // last 650 to 950 ms, so a track started midway or cut off is noticed. The indexes are
        // valid because the comparison above has already returned if tones were missing.
        for (qsizetype i = 0; i + 1 < heard.size(); ++i)
            QVERIFY2(std::abs(tones[size_t(i)].lengthMs - kToneSeconds * 1000) <= 150,
                     qPrintable(tc::test::describe(tones)));
        // The row of the track that plays shows it when it scrolls into view.
        const QString now = AudioPlayback::instance().playingTrackId();
        QCOMPARE(now.isEmpty(), nothingMore);
        if (!now.isEmpty()) {
            // Removes the 5 characters of "long_": long_6 gives 6, which is index 5.
            showRow(now.mid(5).toInt() - 1);
            QTRY_VERIFY(playing(now));
        }
    }

    void anUnplayableTrackIsSkippedWithAMessage_data() {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QList<int>>("heard");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("listenMs");
        QTest::addColumn<QStringList>("playable"); // their cards show no error
        // Tones 1 and 3 take 1600 ms, so at 2300 ms track 1 is sounding again and the loop has
        // usually not yet come back to the broken track.
        QTest::addRow("a corrupt header in a loop")
            << QStringLiteral("header") << QStringLiteral("1")
            << QList<int>{toneOf(1), toneOf(3), toneOf(1)}
            << QStringList{QStringLiteral("Skipped \"Take 4\": unsupported format")} << 2300
            << QStringList{QStringLiteral("1"), QStringLiteral("3")};
        QTest::addRow("an empty file in a loop")
            << QStringLiteral("empty") << QStringLiteral("1")
            << QList<int>{toneOf(1), toneOf(3), toneOf(1)}
            << QStringList{QStringLiteral("Skipped \"Take 4\": empty file")} << 2300
            << QStringList{QStringLiteral("1"), QStringLiteral("3")};
        // The second track gets no skip message of its own: once the round has found nothing, the
        // closing message takes its place.
        QTest::addRow("nothing that can play")
            << QStringLiteral("nothing") << QStringLiteral("4") << QList<int>{}
            << QStringList{QStringLiteral("Skipped \"Take 4\": unsupported format"),
                           QStringLiteral("Nothing in this playlist can be played")}
            << 1500 << QStringList{};
    }
    void anUnplayableTrackIsSkippedWithAMessage() {
        QFETCH(QString, playlist);
        QFETCH(QString, first);
        QFETCH(QList<int>, heard);
        QFETCH(QStringList, messages);
        QFETCH(int, listenMs);
        QFETCH(QStringList, playable);
        select(playlist, playlist + QStringLiteral("_") + first);
        setMode(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
        // Their lengths are read before anything plays; a broken track's
        // failed read must not spoil the next one.
        const QString broken = playlist + QStringLiteral("_4");
        QTRY_VERIFY(!errorText(broken).isEmpty());
        for (const QString& n : playable) {
            const QString id = playlist + QLatin1Char('_') + n;
            // Waits for either outcome, so that a failed read shows its error text in the
            // comparison below and not just a timeout.
            QTRY_VERIFY(player(id)->property("duration").toLongLong() > 0 ||
                        !errorText(id).isEmpty());
            QCOMPARE(errorText(id), QString());
        }
        QVERIFY(record());
        press(playlist + QStringLiteral("_") + first);
        QTest::qWait(listenMs);
        const auto tones = stopRecording();
        QVERIFY2(hertzOf(tones).mid(0, heard.size()) == heard,
                 qPrintable(tc::test::describe(tones)));
        // With nothing expected, the comparison above matches any recording, so silence needs its
        // own check.
        if (heard.isEmpty())
            QVERIFY2(tones.empty(), qPrintable(tc::test::describe(tones)));
        // Only the first messages are compared, since a loop that goes on reaches the broken track
        // again and may add another.
        QCOMPARE(m_messages.mid(0, messages.size()), messages);
        if (heard.isEmpty()) {
            // One round, then nothing more is tried.
            QTest::qWait(500);
            QCOMPARE(m_messages, messages);
            QVERIFY(AudioPlayback::instance().playingTrackId().isEmpty());
        }
    }

    void aPausedTrackReachedByAutoplayPlaysFromItsBeginning() {
        select(QStringLiteral("paused"), QStringLiteral("paused_2"));
        setMode(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
        // Take 2 was paused in its second half.
        press(QStringLiteral("paused_2"));
        // 650 ms is well past the change of tone at 500 ms and leaves 350 ms to press pause before
        // the file ends.
        QTRY_VERIFY(position(QStringLiteral("paused_2")) >= 650);
        press(QStringLiteral("paused_2"));
        QTRY_VERIFY(!playing(QStringLiteral("paused_2")));
        // Started only after the pause, so the first hearing of track 2 is not in the recording.
        QVERIFY(record());
        press(QStringLiteral("paused_1"));
        QTest::qWait(2300);
        const auto tones = stopRecording();
        // Expected are 800 ms of tone 1, then 500 ms each of tones 2 and 4, together 1800 of the
        // 2300 ms. Resumed from 650 ms, track 2 would give tone 4 alone. The whole list is
        // compared, so anything played after the last track fails too.
        QVERIFY2(hertzOf(tones) == (QList<int>{toneOf(1), toneOf(2), toneOf(4)}),
                 qPrintable(tc::test::describe(tones)));
        // Tone 2 must last 400 to 600 ms; a start at 200 ms would leave 300 and fail.
        QVERIFY2(std::abs(tones[1].lengthMs - 500) <= 100, qPrintable(tc::test::describe(tones)));
    }
};

// Locals are destroyed in reverse order, so the test goes first, then the application, and the
// server last, after its clients.
int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    if (server.start(&pulseProblem))
        pulse = &server;
    QGuiApplication application(argc, argv);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, which
    // happens when initTestCase starts the app.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AutoplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autoplay.moc"
