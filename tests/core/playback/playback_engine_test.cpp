/*
 * Drives one playback engine over a fake audio platform and checks which track may sound, where it
 * starts and when its end counts. Cards acquire a session per track id; a press on a session, or
 * an id set on the shared current-track observable, moves the single pipeline to that track. The
 * tests then play the decoder's part by telling the fake player to load, advance, end or fail.
 * Results are read from the session signals the fixture collects and from the opens and seeks the
 * fake records. A flag in the app state decides whether an announced id may start, and length
 * probes run beside the player on a fake of their own.
 */
#include "core/app/lk_app_state.h"
#include "core/playback/playback_engine.h"
#include "fake_audio_platform.h"
#include "support/log_capture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tc {
namespace {

using test::FakeAudioPlatform;

QString urlOf(const QString& id) {
    return QStringLiteral("https://proxy.example/acct/") + id + QStringLiteral(".wav");
}
QString pathOf(const QString& id) {
    return QStringLiteral("/music/") + id + QStringLiteral(".wav");
}

// A listed track, as the track list gives it (with no audio at all when
// `withAudio` is false).
PlaylistEntry entry(const QString& id, bool withAudio = true) {
    // card() builds the same title and locations for an id, so a card that joins a track started
    // from the list hands over identical audio and nothing has to be opened again.
    const QString title = QStringLiteral("Take ") + id;
    // An entry without audio still carries its id and title; just the two locations are empty. The
    // 120 equals the default stored length in card().
    return {AudioSource::network(withAudio ? urlOf(id) : QString(), id, title),
            AudioSource::localFile(withAudio ? pathOf(id) : QString(), id, title),
            120};
}
QList<PlaylistEntry> entries(const QStringList& ids) {
    QList<PlaylistEntry> list;
    for (const QString& id : ids)
        list.append(entry(id));
    return list;
}

// Two or three cards of one playlist, each with a session of the engine.
class PlaybackEngineTest : public ::testing::Test {
protected:
    // The platform, the current id and the state come before the engine, which is built from them
    // and reacts to them while it lives. Members are destroyed in reverse order, so these three
    // outlast it.
    FakeAudioPlatform platform;
    Observable<QString> current{QString()};
    LKAppState state;
    PlaybackEngine engine{platform, current, state};
    std::vector<QString> finished; // ids whose card reported the end
    // Reports are kept in order and with repeats, so a test can count them as well as look at the
    // last one.
    std::vector<std::pair<QString, qint64>> durations;

    // Call this once per live session: acquire() hands back the session an id already has, and a
    // second call would connect both recorders again and note each report twice.
    TrackSession* card(const QString& id, double storedSeconds = 120) {
        TrackSession* session = engine.acquire(id);
        // With the engine as context object the connection ends when either the session or the
        // engine is destroyed.
        QObject::connect(
            session, &TrackSession::audioFinished, &engine, [this, id] { finished.push_back(id); });
        QObject::connect(session, &TrackSession::durationReported, &engine, [this, id](qint64 ms) {
            durations.emplace_back(id, ms);
        });
        // In seconds, while positions and reported lengths are in milliseconds. The probe tests
        // pass 0 or 1, which count as a length still to be found; 95 does not.
        session->setStoredDuration(storedSeconds);
        const QString title = QStringLiteral("Take ") + id;
        session->setAudio(AudioSource::network(urlOf(id), id, title),
                          AudioSource::localFile(pathOf(id), id, title));
        return session;
    }
    test::FakeAudioBackend& player() { return platform.player(); }
    // Objects given to deleteLater() go when an event loop handles their deferred delete, and no
    // loop runs inside a test. Posting the events through by hand lets a test check that something
    // is really gone.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The pipeline changes hands twice, from A to B and back. The position therefore has to live in
// the session, since the pipeline forgets A as soon as it opens B.
TEST_F(PlaybackEngineTest, PlayOnTheSecondPausesTheFirstAndLendsItThePipeline) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    EXPECT_FALSE(engine.hasPipeline()) << "no decoder before anything plays";

    a->playOrPause();
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(current.value(), QStringLiteral("A"));
    // A press by the user sets this flag as a side effect; the next test shows that announcements
    // depend on it.
    EXPECT_TRUE(state.PlaybackStarted());
    player().advanceTo(1500);

    b->playOrPause();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(current.value(), QStringLiteral("B"));
    EXPECT_EQ(a->position(), 1500) << "the paused track keeps where it stood";
    EXPECT_FALSE(a->holdsPipeline());
    ASSERT_EQ(platform.players.size(), 1u) << "one pipeline for every card";
    EXPECT_EQ(player().url(), QUrl(urlOf(QStringLiteral("B"))));

    // The pipeline now has B's address open, so A needs a fresh open, and the 1500 ms kept by its
    // session goes in as the start position.
    a->playOrPause();
    EXPECT_TRUE(a->isPlaying());
    EXPECT_FALSE(b->isPlaying());
    EXPECT_EQ(player().opens.back().startMs, 1500) << "A resumes where it was paused";
}

// Pausing the others and starting the announced track are two separate effects of a new current
// id. The flag gates just the second, so with it off A falls silent and B stays silent too.
TEST_F(PlaybackEngineTest, AnAnnouncedTrackStartsOnlyOncePlaybackWasStarted) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    a->playOrPause();
    ASSERT_TRUE(a->isPlaying());

    // Another playlist was chosen in the sidebar meanwhile (without a
    // rebuild, so the engine does not see a new selection).
    state.setPlaybackStarted(false);
    current.set(QStringLiteral("B"));
    EXPECT_FALSE(a->isPlaying()) << "the others still pause";
    EXPECT_FALSE(b->isPlaying()) << "the announced track waits for the user";

    // With the flag back on, an announcement is enough to start a track; no session is pressed
    // from here on.
    state.setPlaybackStarted(true);
    current.set(QStringLiteral("A"));
    EXPECT_TRUE(a->isPlaying());
    current.set(QStringLiteral("B"));
    EXPECT_TRUE(b->isPlaying());
    EXPECT_FALSE(a->isPlaying());
}

struct EndCase {
    const char* name;
    qint64 lastPosition;
    // How often the backend signals the end without a new play in between, as against how many of
    // those the card should hear about.
    int endsInARow;
    int expectedReports;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class EndOfTrackTest : public PlaybackEngineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfTrackTest, ReportsOnlyARealEndOncePerPlayThrough) {
    const EndCase& c = GetParam();
    TrackSession* a = card(QStringLiteral("A"));
    // Set up before the play so that the lines written at the end of the track are captured.
    test::LogCapture log;
    a->playOrPause();
    // The value serves as the loaded length, and half of it as the position reached: 3000 gives
    // 1500. With 0 nothing advances, and the end arrives at position zero, as from a track that
    // never sounded.
    player().load(c.lastPosition);
    if (c.lastPosition > 0)
        player().advanceTo(c.lastPosition / 2);
    for (int i = 0; i < c.endsInARow; ++i)
        player().reachEnd();
    EXPECT_EQ(static_cast<int>(finished.size()), c.expectedReports);
    // Expected in all three cases, also where no report is: the log line says that the backend
    // signalled an end, not that the engine accepted it.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("-----------------AUDIO FINISHED Take A")));
    EXPECT_FALSE(a->isPlaying());
}

// The last argument names each case after its first field. GoogleTest wants these names unique
// within the suite and free of spaces and punctuation, so keep them to letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases,
                         EndOfTrackTest,
                         ::testing::Values(EndCase{"PlayedThrough", 3000, 1, 1},
                                           EndCase{"AtPositionZero", 0, 1, 0},
                                           EndCase{"RepeatedEvent", 3000, 3, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// After its end A still holds the pipeline, so playing again shows up as a seek to 0 on it. The
// new play also rearms the report: a second end is heard although the first one was already
// counted.
TEST_F(PlaybackEngineTest, APlayAfterTheEndStartsOverAndReportsAgain) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().load(2000);
    player().reachEnd();
    ASSERT_EQ(finished.size(), 1u);
    a->playOrPause();
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(player().seeks.back(), 0);
    player().advanceTo(1000);
    player().reachEnd();
    EXPECT_EQ(finished.size(), 2u);
}

// Three ways to stop that must not look like an end: a pause at 1900 of 2000 ms, another track
// taking over, and stopAll(). Autoplay built on the end report would skip tracks if one of them
// counted.
TEST_F(PlaybackEngineTest, APauseOrStopIsNoEnd) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    a->playOrPause();
    player().load(2000);
    player().advanceTo(1900);
    a->playOrPause();
    b->playOrPause();
    engine.stopAll();
    EXPECT_TRUE(finished.empty());
}

TEST_F(PlaybackEngineTest, AFailureShowsItsReasonAndNeverEndsTheTrack) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().advanceTo(200);
    player().fail(PlaybackFailure::UnsupportedFormat);
    EXPECT_EQ(a->errorText(), QStringLiteral("Unsupported format"));
    EXPECT_FALSE(a->isPlaying());
    player().reachEnd(); // a late event of the failed pipeline
    EXPECT_TRUE(finished.empty());
    // The failed pipeline is deleted later, not inside its own failure callback, so it is gone
    // only after this flush. Until then it can still deliver events, like the late end above.
    flushDeletes();
    EXPECT_TRUE(platform.players.at(0).isNull()) << "the failed pipeline is let go";

    // Trying again clears the error text and needs a second pipeline; the list of players keeps
    // its entry for the first, hence the size of 2.
    a->playOrPause(); // try again
    EXPECT_TRUE(a->errorText().isEmpty());
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(platform.players.size(), 2u) << "a new pipeline";
}

struct SourceCase {
    const char* name;
    bool fileExists;
    bool expectLocal;
};

class FirstSourceTest : public PlaybackEngineTest,
                        public ::testing::WithParamInterface<SourceCase> {};

TEST_P(FirstSourceTest, PrefersTheLocalFileWhenItExists) {
    const SourceCase& c = GetParam();
    // The file has to exist before card() runs, because the source is chosen when the session gets
    // its audio, not at the first play.
    if (c.fileExists)
        platform.existingFiles.insert(pathOf(QStringLiteral("A")));
    TrackSession* a = card(QStringLiteral("A"));
    EXPECT_EQ(a->source().kind,
              c.expectLocal ? AudioSourceKind::LocalFile : AudioSourceKind::Network);
    EXPECT_FALSE(engine.hasPipeline()) << "opening does not start anything";
    a->playOrPause();
    EXPECT_EQ(player().url(),
              c.expectLocal ? QUrl::fromLocalFile(pathOf(QStringLiteral("A")))
                            : QUrl(urlOf(QStringLiteral("A"))));
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         FirstSourceTest,
                         ::testing::Values(SourceCase{"FileOnDisk", true, true},
                                           SourceCase{"NoFile", false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// setAudio() compares what it is given with what it was given last, not with what is open. That is
// why the address skipped during playback is not picked up by the pause or by a repeat of the same
// call, but only by a call with different audio.
TEST_F(PlaybackEngineTest, ANewAudioWhilePlayingIsIgnoredUntilTheNextChange) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().advanceTo(700);
    const auto other = AudioSource::network(
        QStringLiteral("https://x.example/2.wav"), QStringLiteral("A"), QStringLiteral("Renamed"));
    const auto local = AudioSource::localFile(
        pathOf(QStringLiteral("A")), QStringLiteral("A"), QStringLiteral("Renamed"));
    a->setAudio(other, local);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(player().opens.size(), 1u);
    // The title is taken over at once, even though the address that plays stays the old one.
    EXPECT_EQ(a->source().title, QStringLiteral("Renamed"));

    a->playOrPause();
    a->setAudio(other, local); // same input as before: nothing to open
    EXPECT_EQ(a->source().location, urlOf(QStringLiteral("A")));

    const auto third = AudioSource::network(
        QStringLiteral("https://x.example/3.wav"), QStringLiteral("A"), QStringLiteral("Renamed"));
    a->setAudio(third, local);
    EXPECT_EQ(a->source().location, third.location);
    // Audio opened through setAudio() starts from the beginning: the 700 ms reached in the old one
    // is dropped. switchAudio() keeps the position instead.
    EXPECT_EQ(a->position(), 0);
    a->playOrPause();
    EXPECT_EQ(player().url(), QUrl(third.location));
}

// Another version of the track: opened at once where playback had got to,
// playing on if it played, its local file first.
struct SwitchCase {
    const char* name;
    bool playing;
    bool fileExists;
};

class SwitchAudioTest : public PlaybackEngineTest,
                        public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchAudioTest, KeepsThePositionAndThePlaying) {
    const SwitchCase& c = GetParam();
    const QString v2Path = QStringLiteral("/music/A v2.wav");
    // Known to the platform before the switch, since switchAudio() picks between file and network
    // at that moment.
    if (c.fileExists)
        platform.existingFiles.insert(v2Path);
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().advanceTo(42'500);
    if (!c.playing)
        a->playOrPause();
    const auto v2 = AudioSource::network(
        QStringLiteral("https://x.example/v2.wav"), QStringLiteral("A"), QStringLiteral("Take A"));
    a->switchAudio(v2,
                   AudioSource::localFile(v2Path, QStringLiteral("A"), QStringLiteral("Take A")));

    EXPECT_EQ(a->source().kind,
              c.fileExists ? AudioSourceKind::LocalFile : AudioSourceKind::Network);
    EXPECT_EQ(a->position(), 42'500);
    EXPECT_EQ(a->isPlaying(), c.playing);
    const QUrl expected = c.fileExists ? QUrl::fromLocalFile(v2Path) : QUrl(v2.location);
    // While playing, the switch itself is the second open, after the one of the first play. When
    // paused, the address and start position are checked after the next play, which must still
    // begin at 42,500 ms.
    if (c.playing) {
        ASSERT_EQ(player().opens.size(), 2u);
        EXPECT_EQ(player().opens.back().url, expected);
        EXPECT_EQ(player().opens.back().startMs, 42'500);
    } else {
        a->playOrPause();
        EXPECT_EQ(player().url(), expected);
        EXPECT_EQ(player().opens.back().startMs, 42'500);
    }
    // The track's own update that follows (the same audio) changes nothing.
    const size_t opens = player().opens.size();
    a->setAudio(v2, AudioSource::localFile(v2Path, QStringLiteral("A"), QStringLiteral("Take A")));
    EXPECT_EQ(player().opens.size(), opens);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SwitchAudioTest,
                         ::testing::Values(SwitchCase{"Playing", true, false},
                                           SwitchCase{"PlayingWithTheFileOnDisk", true, true},
                                           SwitchCase{"Paused", false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Without a pipeline a seek just moves the position kept by the session and creates no decoder;
// the next play opens at 1200. With the track on the pipeline the seek goes straight to the
// backend. A negative target leaves the position as it was.
TEST_F(PlaybackEngineTest, SeeksIgnoreNegativeTargetsAndWaitForThePlayWhenIdle) {
    TrackSession* a = card(QStringLiteral("A"));
    a->seekTo(-5);
    EXPECT_EQ(a->position(), 0);
    a->seekTo(1200);
    EXPECT_FALSE(engine.hasPipeline());
    a->playOrPause();
    EXPECT_EQ(player().opens.back().startMs, 1200);
    a->seekTo(2500);
    EXPECT_EQ(player().seeks.back(), 2500);
}

// A session outlives its row as long as its track plays and is listed. The release while playing
// keeps it, the first list still has A and changes nothing, and the second list without A stops
// the sound, empties the pipeline and drops the session.
TEST_F(PlaybackEngineTest, ARowOutOfViewPlaysOnUntilItsTrackIsNoLongerListed) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().load(3000);
    engine.release(a);
    EXPECT_TRUE(player().isPlaying());
    // Each acquire is paired with a release; this one gives back what the check just took, so that
    // A is out of view again for the lists below.
    EXPECT_EQ(engine.acquire(QStringLiteral("A")), a) << "back in view: the same session";
    engine.release(a);

    engine.setPlaylist(entries({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(player().isPlaying());
    engine.setPlaylist(entries({QStringLiteral("B")}));
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(player().url().isEmpty());
    EXPECT_EQ(engine.find(QStringLiteral("A")), nullptr);
}

// The end goes out on two paths: audioFinished of the session for its card, and trackFinished of
// the engine whether a card is shown or not. Whoever moves on to the next track should listen to
// the engine.
TEST_F(PlaybackEngineTest, EveryEndIsReportedOnceWithOrWithoutACard) {
    TrackSession* a = card(QStringLiteral("A"));
    std::vector<QString> ended;
    QObject::connect(
        &engine, &PlaybackEngine::trackFinished, [&](const QString& id) { ended.push_back(id); });
    a->playOrPause();
    player().load(3000);
    player().reachEnd();
    EXPECT_EQ(finished, std::vector<QString>{QStringLiteral("A")}) << "the card hears its end";
    EXPECT_EQ(ended, std::vector<QString>{QStringLiteral("A")});

    a->playOrPause();
    player().advanceTo(2900);
    engine.release(a); // out of view
    player().reachEnd();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(ended, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("A")}));
    // With neither a row nor playback to keep it, the session goes once its end has been reported.
    EXPECT_EQ(engine.find(QStringLiteral("A")), nullptr);
}

// The next track's row was never built (or has scrolled away): the listed
// track plays all the same, and its card shows it when it comes into view.
TEST_F(PlaybackEngineTest, AnAnnouncedTrackWithoutACardPlaysFromTheList) {
    engine.setPlaylist(entries({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    card(QStringLiteral("A"))->playOrPause();
    current.set(QStringLiteral("C"));
    // Fatal on purpose, since the next line dereferences the result. The engine made this session
    // itself from the listed entry, as no card asked for C.
    ASSERT_NE(engine.find(QStringLiteral("C")), nullptr);
    EXPECT_TRUE(engine.find(QStringLiteral("C"))->isPlaying());
    EXPECT_EQ(player().url(), QUrl(urlOf(QStringLiteral("C"))));
    EXPECT_EQ(engine.playingTrack(), QStringLiteral("C"));

    TrackSession* shown = card(QStringLiteral("C"));
    EXPECT_TRUE(shown->isPlaying());
    // One open for A and one for C. A third would mean that the card's setAudio() had restarted
    // the track that was already playing.
    EXPECT_EQ(player().opens.size(), 2u) << "the card joins the playing session";

    // An unlisted id still pauses the track that plays, so afterwards no track is playing at all.
    current.set(QStringLiteral("D")); // not listed: nothing starts
    EXPECT_EQ(engine.find(QStringLiteral("D")), nullptr);
    EXPECT_TRUE(engine.playingTrack().isEmpty());
}

// A track started by an announcement (autoplay) plays from its beginning,
// not from where the user paused it earlier.
TEST_F(PlaybackEngineTest, AnAnnouncedTrackPlaysFromItsBeginning) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    b->playOrPause();
    player().advanceTo(1500);
    b->playOrPause();
    a->playOrPause();
    current.set(QStringLiteral("B"));
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(player().opens.back().startMs, 0);
    EXPECT_EQ(b->position(), 0);

    // Paused while holding the pipeline, then announced again.
    player().advanceTo(800);
    b->playOrPause();
    // A takes the pipeline away from B, which stood at 800 ms. Announcing B again therefore has to
    // open it anew, and the kept 800 must not be used as the start.
    current.set(QStringLiteral("A"));
    a->playOrPause();
    a->playOrPause();
    player().seeks.clear();
    current.set(QStringLiteral("B"));
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(player().opens.back().startMs, 0);
}

struct PastTheEndCase {
    const char* name;
    bool playing;
    qint64 targetMs;
    int expectedEnds;
};

// The length is the loaded 4000 ms, not the stored 120 s: a target of 4000 already counts as the
// end, and 31,000 is held to 4000.
class SeekPastTheEndTest : public PlaybackEngineTest,
                           public ::testing::WithParamInterface<PastTheEndCase> {};

// A seek at or past the end of a playing track is its end, at once and once;
// the pipeline is not sent there (its own end would come on top).
TEST_P(SeekPastTheEndTest, IsTheTracksEndOnce) {
    const PastTheEndCase& c = GetParam();
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().load(4000);
    player().advanceTo(1000);
    if (!c.playing)
        a->playOrPause();
    // A playing track reports its end from within this call. A paused one just moves to its last
    // position and reports nothing, as nobody was listening to it.
    a->seekTo(c.targetMs);
    EXPECT_EQ(static_cast<int>(finished.size()), c.expectedEnds);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(a->position(), 4000);
    EXPECT_TRUE(player().seeks.empty());
    // Both calls arrive after the track has ended or while it is paused, and neither may add a
    // report.
    a->seekTo(c.targetMs + 1000); // pressed again
    player().reachEnd();          // a late end of the pipeline
    EXPECT_EQ(static_cast<int>(finished.size()), c.expectedEnds);

    a->playOrPause(); // the next play starts over
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(a->position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SeekPastTheEndTest,
                         ::testing::Values(PastTheEndCase{"PlayingToTheEnd", true, 4000, 1},
                                           PastTheEndCase{"PlayingPastTheEnd", true, 31'000, 1},
                                           PastTheEndCase{"PausedPastTheEnd", false, 31'000, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// Out of view, A was kept by its playback alone. As soon as another track becomes current its
// session is dropped, not merely paused.
TEST_F(PlaybackEngineTest, AnotherTrackStopsARowOutOfView) {
    TrackSession* a = card(QStringLiteral("A"));
    card(QStringLiteral("B"));
    a->playOrPause();
    engine.release(a);
    current.set(QStringLiteral("B"));
    EXPECT_EQ(engine.find(QStringLiteral("A")), nullptr);
    EXPECT_TRUE(engine.find(QStringLiteral("B"))->isPlaying());
}

// The engine notices a new selection on state.update(), so the id and the flag are set first. An
// update with the same selection must leave playback alone, or each rebuild would cut the sound.
TEST_F(PlaybackEngineTest, SelectingAnotherPlaylistStopsPlayback) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    state.update(); // a rebuild without a new selection changes nothing
    EXPECT_TRUE(a->isPlaying());
    state.setCurrentSelectedPlaylistDocID(QStringLiteral("other"));
    state.setPlaybackStarted(false);
    state.update();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(player().url().isEmpty());
}

// Play and pause leave A holding the pipeline without sounding. On release nothing is left to keep
// it for, so both the decoder's audio and the session go.
TEST_F(PlaybackEngineTest, AReleasedIdleCardKeepsNothing) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    a->playOrPause();
    engine.release(a);
    EXPECT_TRUE(player().url().isEmpty()) << "the paused card's decoder is released";
    EXPECT_EQ(engine.sessionCount(), 0);
    flushDeletes();
}

TEST_F(PlaybackEngineTest, PlayingInformationReportsTheLengthAndAnnouncesTheTrack) {
    TrackSession* a = card(QStringLiteral("A"));
    a->playOrPause();
    player().load(4000);
    player().advanceTo(100);
    player().advanceTo(200);
    // The load and both advances each report the length, so a listener must cope with the same
    // value arriving again.
    ASSERT_EQ(durations.size(), 3u);
    EXPECT_EQ(durations.back(), std::make_pair(QStringLiteral("A"), qint64{4000}));
    // Whole seconds are shown, rounded down: 200 ms is still 00:00, and 4000 ms is 00:04.
    EXPECT_EQ(a->stateText(), QStringLiteral("00:00/00:04"));
    current.set(QString()); // someone else clears it; the playing track pauses
    EXPECT_FALSE(a->isPlaying());
}

// The length of a track with the placeholder duration, found one track at a
// time while its card exists.
TEST_F(PlaybackEngineTest, ProbesRunOneAtATimeForShownPlaceholderTracks) {
    card(QStringLiteral("A"), 1);
    TrackSession* b = card(QStringLiteral("B"), 0);
    card(QStringLiteral("C"), 0);
    card(QStringLiteral("D"), 95);
    EXPECT_EQ(engine.probes().running(), QStringLiteral("A"));
    EXPECT_EQ(engine.probes().waiting(), 2);

    platform.probe().answer(61'000);
    // A probed length comes through the same signal as one learned by playing, so a card handles
    // both alike.
    EXPECT_EQ(durations.back(), std::make_pair(QStringLiteral("A"), qint64{61'000}));
    EXPECT_EQ(engine.probes().running(), QStringLiteral("B"));

    engine.release(b); // out of view: its probe is abandoned
    EXPECT_EQ(engine.probes().running(), QStringLiteral("C"));
    platform.probe().fail(PlaybackFailure::FileNotFound);
    EXPECT_EQ(engine.find(QStringLiteral("C"))->errorText(), QStringLiteral("File not found"));
    EXPECT_EQ(engine.probes().running(), QString());
    EXPECT_EQ(platform.probesStarted,
              (QList<QUrl>{QUrl(urlOf(QStringLiteral("A"))),
                           QUrl(urlOf(QStringLiteral("B"))),
                           QUrl(urlOf(QStringLiteral("C")))}));
    EXPECT_EQ(platform.probesCreated, 1);
    // The probe is let go through a deferred delete once the queue is empty, so the events must be
    // flushed before looking.
    flushDeletes();
    EXPECT_FALSE(engine.probes().hasProbe()) << "the idle probe is released";
}

// A broken file's probe fails; the same probe goes on with the next track.
TEST_F(PlaybackEngineTest, AProbeGoesOnAfterAFailure) {
    card(QStringLiteral("A"), 1);
    TrackSession* b = card(QStringLiteral("B"), 1);
    platform.probe().fail(PlaybackFailure::UnsupportedFormat);
    EXPECT_EQ(engine.probes().running(), QStringLiteral("B"));
    EXPECT_EQ(platform.probesCreated, 1);
    platform.probe().answer(5000);
    EXPECT_EQ(b->duration(), 5000);
    EXPECT_FALSE(b->hasError());
}

// A's probe was first in line. Playing A gives its length anyway, so the probe is taken off it and
// B moves up, leaving nobody waiting.
TEST_F(PlaybackEngineTest, APlayingTrackNeedsNoProbe) {
    TrackSession* a = card(QStringLiteral("A"), 0);
    card(QStringLiteral("B"), 0);
    a->playOrPause();
    EXPECT_EQ(engine.probes().running(), QStringLiteral("B"));
    EXPECT_EQ(engine.probes().waiting(), 0);
}

} // namespace
} // namespace tc
