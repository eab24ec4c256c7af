/*
 * Checks the media session that desktop media controls talk to: its status, track, position,
 * volume and loop status, and the steps to the next and previous track. The fixture joins a
 * MediaSession to a real engine, autoplay and app state over a fake audio platform. Most tests
 * call playTo to get a track running, act through the session or the engine, and then compare what
 * the session reports with what the pipeline was told. The signals seeked and changed are
 * collected in the fixture, apart from the pipeline's own record of seeks.
 */
#include "core/app/lk_app_state.h"
#include "core/playback/autoplay.h"
#include "core/playback/media_session.h"
#include "core/playback/playback_engine.h"
#include "fake_audio_platform.h"
#include "support/recording_message_sink.h"

#include <gtest/gtest.h>

#include <memory>

namespace tc {
namespace {

using Mode = PlaylistAutoplayMode;
using Status = MediaSession::Status;

TEST(LoopStatus, EveryModeReadsAsOneStatusAndBack) {
    // The table is read in both directions, so the mapping has to be one to one. A missing mode is
    // the exception: it reads as Track, like PLAY_TRACK_THEN_STOP, but Track never leads back to
    // it.
    const std::pair<Mode, LoopStatus> table[] = {
        {Mode::PLAY_TRACK_THEN_STOP, LoopStatus::Track},
        {Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST, LoopStatus::None},
        {Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, LoopStatus::Playlist},
    };
    for (const auto& [mode, status] : table) {
        EXPECT_EQ(loopStatusOf(mode), status) << serializeEnum(mode).toStdString();
        EXPECT_EQ(autoplayModeOf(status), mode) << serializeEnum(mode).toStdString();
    }
    EXPECT_EQ(loopStatusOf(std::nullopt), LoopStatus::Track) << "no mode stops after the track";
}

// Tracks "A", "B", "C" listed (no cards), each 10 s long, the session
// following the engine; autoplay on as in the app.
class MediaSessionTest : public ::testing::Test {
protected:
    test::FakeAudioPlatform platform;
    Observable<QString> announced{QString()};
    LKAppState state;
    testing::RecordingMessageSink messages;
    // Held by pointer so that a test can destroy the engine while the session lives on. It is
    // declared before autoplay and session, which are therefore destroyed first at the end of a
    // normal test.
    std::unique_ptr<PlaybackEngine> engine =
        std::make_unique<PlaybackEngine>(platform, announced, state);
    Autoplay autoplay{*engine, announced, state, messages};
    MediaSession session{state};
    // Positions announced by the session's seeked signal. What the pipeline was told is in
    // player().seeks, and the two can differ.
    std::vector<qint64> seeks;
    int changed = 0; // changed() signals so far

    int changesSoFar() const { return changed; }

    void SetUp() override {
        QList<PlaylistEntry> entries;
        // The length is given in seconds here, while the session reports it as 10000 ms.
        for (const QString& id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            const QString title = QStringLiteral("Take ") + id;
            entries.append(
                {AudioSource::network(QStringLiteral("https://p.example/") + id, id, title),
                 AudioSource::localFile(QString(), id, title),
                 10});
        }
        engine->setPlaylist(entries);
        session.setEngine(engine.get());
        session.setFocusedTrackIndex(0);
        // Connected last, so signals raised while the fixture is being set up are not recorded.
        QObject::connect(
            &session, &MediaSession::seeked, &session, [this](qint64 ms) { seeks.push_back(ms); });
        QObject::connect(&session, &MediaSession::changed, &session, [this] { ++changed; });
    }
    test::FakeAudioBackend& player() { return platform.player(); }
    QString currentId() const {
        const auto track = session.currentTrack();
        // An empty id means that there is no current track.
        return track ? track->id : QString();
    }
    // Plays `id` from the session as the media keys do, and lets it run to
    // `ms`.
    void playTo(const QString& id, qint64 ms) {
        // play() starts the focused track when none is current, which holds for the first call in
        // a test. With a paused track it would resume that one, whatever the focus.
        session.setFocusedTrackIndex(engine->indexInPlaylist(id));
        session.play();
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_EQ(currentId(), id);
        // The same length as in the playlist, so the limits don't depend on which of the two the
        // session uses.
        player().load(10000);
        player().advanceTo(ms);
    }
};

TEST_F(MediaSessionTest, NothingPlayedYetShowsNoTrackAndPlayStartsTheFocusedOne) {
    // The focus alone makes no track current: it only decides what play() would start, so canPlay
    // is true while canSeek and canGoNext are false.
    EXPECT_EQ(session.currentTrack(), std::nullopt);
    EXPECT_EQ(session.status(), Status::Stopped);
    EXPECT_FALSE(session.canGoNext());
    EXPECT_FALSE(session.canSeek());
    EXPECT_TRUE(session.canPlay()) << "the focused track can play";
    session.setFocusedTrackIndex(-1);
    EXPECT_FALSE(session.canPlay());
    session.play();
    EXPECT_EQ(session.currentTrack(), std::nullopt) << "nothing focused, nothing plays";

    session.setFocusedTrackIndex(1);
    session.setNames(QStringLiteral("Takes"), QStringLiteral("Rehearsals"));
    session.playPause();
    EXPECT_EQ(session.status(), Status::Playing);
    // The pipeline has reported no length at this point, so the 10000 ms come from the playlist
    // entry. The last two names are those passed to setNames.
    EXPECT_EQ(session.currentTrack(),
              (MediaSession::Track{QStringLiteral("B"),
                                   QStringLiteral("Take B"),
                                   QStringLiteral("Takes"),
                                   QStringLiteral("Rehearsals"),
                                   10000}));
    EXPECT_TRUE(state.PlaybackStarted()) << "autoplay goes on from it";
    EXPECT_TRUE(session.canGoNext());
    EXPECT_TRUE(session.canGoPrevious());
}

TEST_F(MediaSessionTest, PauseKeepsThePositionAndPlayResumesThere) {
    playTo(QStringLiteral("A"), 4000);
    // Resuming must not open the track again: a single open in the record shows that the pipeline
    // kept it, and with it the position of 4000.
    session.playPause();
    EXPECT_EQ(session.status(), Status::Paused);
    EXPECT_EQ(session.positionMs(), 4000);
    session.setFocusedTrackIndex(2); // the focus moved: the paused track resumes all the same
    session.play();
    EXPECT_EQ(session.status(), Status::Playing);
    EXPECT_EQ(currentId(), QStringLiteral("A"));
    EXPECT_EQ(platform.opens().size(), 1u) << "resumed in the open pipeline";
}

TEST_F(MediaSessionTest, StopGoesBackToTheBeginningAndPlayStartsThere) {
    playTo(QStringLiteral("B"), 4000);
    // Stopping is more than pausing: the position goes back to 0 and that jump is announced, yet
    // the track stays current. Playing again is expected to start from a pipeline that was sent to
    // 0.
    session.stop();
    EXPECT_EQ(session.status(), Status::Stopped);
    EXPECT_EQ(currentId(), QStringLiteral("B")) << "the stopped track stays current";
    EXPECT_EQ(session.positionMs(), 0);
    EXPECT_EQ(seeks, std::vector<qint64>{0});
    session.play();
    EXPECT_EQ(session.status(), Status::Playing);
    EXPECT_EQ(player().seeks.back(), 0);
}

struct StepCase {
    const char* name;
    Mode mode;
    QString from;
    int direction;
    Status before; // Playing, Paused or Stopped (by stop())
    // When this is empty, the matching canGoNext or canGoPrevious must be false too.
    QString to;    // "" = nothing changes
};

class MediaSessionStepTest : public MediaSessionTest,
                             public ::testing::WithParamInterface<StepCase> {};

TEST_P(MediaSessionStepTest, WalksTheListAndKeepsWhetherItPlays) {
    const StepCase& c = GetParam();
    state.setCurrentPlaylistAutoplayMode(c.mode);
    playTo(c.from, 3000);
    // The track always starts out playing and is then brought into the wanted state, so a paused
    // case begins at 3000 ms and a stopped one at 0.
    if (c.before == Status::Paused)
        session.pause();
    if (c.before == Status::Stopped)
        session.stop();
    const QString expected = c.to.isEmpty() ? c.from : c.to;
    // Asked before the step, because afterwards the answer would concern the new track.
    EXPECT_EQ(c.direction > 0 ? session.canGoNext() : session.canGoPrevious(), !c.to.isEmpty());

    c.direction > 0 ? session.next() : session.previous();
    EXPECT_EQ(currentId(), expected);
    // A step changes the track but not the status: from a paused A it leads to a paused B.
    EXPECT_EQ(session.status(), c.before);
    if (c.to.isEmpty())
        return;
    EXPECT_EQ(session.positionMs(), 0);
    // A track reached while paused or stopped is opened as well, so a later play() has it ready.
    EXPECT_EQ(player().url(), QUrl(QStringLiteral("https://p.example/") + c.to))
        << "the new track holds the pipeline, playing or not";
    EXPECT_EQ(player().isPlaying(), c.before == Status::Playing);
}

// Stepping by hand is not bound by PLAY_TRACK_THEN_STOP: Next goes from A to B there too. The mode
// matters at the ends of the list, where the loop mode wraps from C to A and from A to C, and the
// mode that stops at the end offers no Next after C.
INSTANTIATE_TEST_SUITE_P(
    MediaSession,
    MediaSessionStepTest,
    ::testing::Values(StepCase{"NextWhilePlaying",
                               Mode::PLAY_TRACK_THEN_STOP,
                               QStringLiteral("A"),
                               +1,
                               Status::Playing,
                               QStringLiteral("B")},
                      StepCase{"PreviousWhilePlaying",
                               Mode::PLAY_TRACK_THEN_STOP,
                               QStringLiteral("B"),
                               -1,
                               Status::Playing,
                               QStringLiteral("A")},
                      StepCase{"NextWhilePausedIsCued",
                               Mode::PLAY_TRACK_THEN_STOP,
                               QStringLiteral("A"),
                               +1,
                               Status::Paused,
                               QStringLiteral("B")},
                      StepCase{"NextWhileStoppedStaysStopped",
                               Mode::PLAY_TRACK_THEN_STOP,
                               QStringLiteral("A"),
                               +1,
                               Status::Stopped,
                               QStringLiteral("B")},
                      StepCase{"NoNextAfterTheLastOnce",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                               QStringLiteral("C"),
                               +1,
                               Status::Playing,
                               QString()},
                      StepCase{"LoopGoesOnToTheFirst",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                               QStringLiteral("C"),
                               +1,
                               Status::Playing,
                               QStringLiteral("A")},
                      StepCase{"LoopGoesBackToTheLast",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                               QStringLiteral("A"),
                               -1,
                               Status::Paused,
                               QStringLiteral("C")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MediaSessionTest, ATrackNextChoseIsFollowedByAutoplay) {
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
    playTo(QStringLiteral("A"), 3000);
    // Next moves from A to B, and the end of B must then lead to C. If autoplay still went by A,
    // it would choose B again.
    session.next();
    player().load(10000);
    player().advanceTo(9000);
    player().reachEnd();
    EXPECT_EQ(currentId(), QStringLiteral("C")) << "autoplay followed the track Next chose";
    EXPECT_EQ(session.status(), Status::Playing);
}

TEST_F(MediaSessionTest, SeekingByAnOffset) {
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
    playTo(QStringLiteral("B"), 4000);
    // 4000 + 2500 is 6500, and 6500 - 9000 would be -2500, which is held at 0. The seeked signal
    // carries the position after that limit, not the offset asked for.
    session.seekBy(2500);
    EXPECT_EQ(session.positionMs(), 6500);
    session.seekBy(-9000);
    EXPECT_EQ(session.positionMs(), 0) << "not before the beginning";
    EXPECT_EQ(seeks, (std::vector<qint64>{6500, 0}));

    // 20000 ms is beyond the 10000 of the track, so the request turns into a step to C. On C the
    // mode allows no further track, and the same request ends playback instead.
    session.seekBy(20000);
    EXPECT_EQ(currentId(), QStringLiteral("C")) << "past the end is Next";
    EXPECT_EQ(session.status(), Status::Playing);

    // C runs in a pipeline that has not reported a length yet, so it is given one before the
    // second jump.
    player().load(10000);
    session.seekBy(20000);
    EXPECT_EQ(session.status(), Status::Stopped) << "no next track: the end of this one";
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(MediaSessionTest, SetPositionIgnoresAStaleTrackAndAPositionOutside) {
    playTo(QStringLiteral("A"), 1000);
    // The caller names the track it means, so a request made for a track that is no longer current
    // is refused. Positions outside 0 to 10000 are refused rather than clamped, unlike in seekBy,
    // and a refusal moves nothing and sends no signal.
    EXPECT_FALSE(session.setPosition(QStringLiteral("B"), 5000)) << "stale";
    EXPECT_FALSE(session.setPosition(QStringLiteral("A"), -1));
    EXPECT_FALSE(session.setPosition(QStringLiteral("A"), 10001));
    EXPECT_EQ(session.positionMs(), 1000);
    EXPECT_TRUE(seeks.empty());

    EXPECT_TRUE(session.setPosition(QStringLiteral("A"), 5000));
    EXPECT_EQ(player().seeks.back(), 5000);
    EXPECT_EQ(seeks, std::vector<qint64>{5000});
}

TEST_F(MediaSessionTest, AJumpOfTheCurrentTrackFromACardIsSeekedAndAnotherTracksIsNot) {
    playTo(QStringLiteral("A"), 1000);
    // acquire gives the session of the track already playing, so this jump bypasses MediaSession,
    // which still has to announce it.
    engine->acquire(QStringLiteral("A"))->seekTo(7000); // the card's seek bar
    TrackSession* other = engine->acquire(QStringLiteral("C"));
    // C was never played and gets a source of its own here. Its jump must stay silent, as
    // listeners would take the 3000 for a position in A.
    other->setAudio(AudioSource::network(QStringLiteral("https://p.example/C"),
                                         QStringLiteral("C"),
                                         QStringLiteral("Take C")),
                    {});
    other->seekTo(3000);
    EXPECT_EQ(seeks, std::vector<qint64>{7000});
}

TEST_F(MediaSessionTest, AStoppedTrackMovedBySeekingStandsPaused) {
    playTo(QStringLiteral("A"), 4000);
    session.stop();
    // Stopped stands for a track at its beginning, so moving it to 2000 turns the status into
    // Paused, without starting playback.
    session.seekBy(2000);
    EXPECT_EQ(session.status(), Status::Paused);
    EXPECT_EQ(session.positionMs(), 2000);
}

TEST_F(MediaSessionTest, TheLoopStatusSetsTheAutoplayModeAndSaysSo) {
    // Counting starts here, so that changes caused by the setup are left out.
    const int changes = changesSoFar();
    session.setLoopStatus(LoopStatus::Playlist);
    // The session's loop status and the app state's mode are two views of one setting. Whichever
    // side changes it, the other follows, and each change is announced exactly once.
    EXPECT_EQ(state.CurrentPlaylistAutoplayMode(), Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    EXPECT_EQ(changed - changes, 1);
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
    EXPECT_EQ(session.loopStatus(), LoopStatus::None);
    EXPECT_EQ(changed - changes, 2) << "a mode chosen in the drawer shows too";
}

TEST_F(MediaSessionTest, TheVolumeIsClampedAndKeptForANewPipeline) {
    // Set while no pipeline exists, so the session side has to remember it. The fake starts at -1,
    // which shows that the 0.25 was really passed on.
    session.setVolume(0.25);
    playTo(QStringLiteral("A"), 100);
    EXPECT_DOUBLE_EQ(player().volume, 0.25) << "set on the pipeline when it is made";
    // Volumes are held within 0 to 1: 3 becomes 1 and -1 becomes 0, both in the session and in
    // what the pipeline receives.
    session.setVolume(3);
    EXPECT_DOUBLE_EQ(session.volume(), 1.0);
    EXPECT_DOUBLE_EQ(player().volume, 1.0);
    session.setVolume(-1);
    EXPECT_DOUBLE_EQ(player().volume, 0.0);
}

TEST_F(MediaSessionTest, AnEngineThatGoesAwayLeavesNothingToShow) {
    playTo(QStringLiteral("A"), 1000);
    const int changes = changesSoFar();
    // Destroys the engine without telling the session through setEngine, so the session must
    // notice by itself. At least one changed signal is required, and how many come is left open.
    engine.reset();
    EXPECT_EQ(session.currentTrack(), std::nullopt);
    EXPECT_EQ(session.status(), Status::Stopped);
    EXPECT_FALSE(session.canPlay());
    EXPECT_GE(changed - changes, 1);
    session.play(); // no engine: nothing to do, and no crash
}

} // namespace
} // namespace tc
