// Practice settings through the engine: speed, loop and the gain of loudness
// matching, per track for the run, on the pipeline of the track that plays.
#include "core/app/lk_app_state.h"
#include "core/playback/playback_engine.h"
#include "core/playback/practice.h"
#include "fake_audio_platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace tc {
namespace {

using test::FakeAudioPlatform;
using Loop = std::pair<qint64, qint64>;

class PracticeTest : public ::testing::Test {
protected:
    FakeAudioPlatform platform;
    Observable<QString> current{QString()};
    LKAppState state;
    PlaybackEngine engine{platform, current, state};

    // A card of a 60 s track whose pipeline knows its length once it plays.
    TrackSession* card(const QString& id) {
        // The local path is empty, so these tests play from the network address. The stored 60 s
        // equals the length that play() loads.
        TrackSession* session = engine.acquire(id);
        session->setStoredDuration(60);
        session->setAudio(AudioSource::network(QStringLiteral("https://p.example/") + id, id, id),
                          AudioSource::localFile(QString(), id, id));
        return session;
    }
    // Loading the length right after the play matters for the loop tests, which check regions
    // against the end at 60,000 ms.
    void play(TrackSession* session) {
        session->play();
        player().load(60'000);
    }
    test::FakeAudioBackend& player() { return platform.player(); }
};

// Speeds lie between 0.5 and 1.5 on steps of 0.05, so 0.77 becomes 0.75 and 1.049 becomes 1.05.
// Values beyond the range go to its nearer end, and NaN, which no comparison would catch, becomes
// normal speed.
TEST(PracticeSpeed, StaysInItsRangeOnItsSteps) {
    const struct {
        double asked;
        double speed;
        const char* text;
    } cases[] = {
        {1, 1, "1\u00D7"},
        {0.75, 0.75, "0.75\u00D7"},
        {0.77, 0.75, "0.75\u00D7"},
        {0.2, 0.5, "0.5\u00D7"},
        {9, 1.5, "1.5\u00D7"},
        {1.049, 1.05, "1.05\u00D7"},
        {std::nan(""), 1, "1\u00D7"},
    };
    for (const auto& c : cases) {
        // Compared with a tolerance because most multiples of 0.05 have no exact binary form.
        EXPECT_NEAR(normalisedSpeed(c.asked), c.speed, 1e-9) << c.asked;
        EXPECT_EQ(speedText(c.asked), QString::fromUtf8(c.text)) << c.asked;
    }
    EXPECT_NEAR(steppedSpeed(1, -10), 0.5, 1e-9);
    EXPECT_NEAR(steppedSpeed(0.5, -1), 0.5, 1e-9);
    // Three steps up from 1.45 would be 1.6, so the result stops at 1.5.
    EXPECT_NEAR(steppedSpeed(1.45, 3), 1.5, 1e-9);
    // Twenty steps down from 1.5 lands exactly on 0.5: no drift.
    double speed = 1.5;
    for (int i = 0; i < 20; ++i)
        speed = steppedSpeed(speed, -1);
    EXPECT_EQ(speedText(speed), QStringLiteral("0.5\u00D7"));
}

// A speed set on a track that does not hold the pipeline is stored and applied when that track
// plays. Changing B at once and A later on the same player shows that the two don't leak into each
// other.
TEST_F(PracticeTest, ASpeedIsKeptPerTrackAndGoesOnThePipelineOfTheTrackThatPlays) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    a->setSpeed(0.5);
    EXPECT_EQ(a->speed(), 0.5);
    EXPECT_EQ(b->speed(), 1.0);
    play(a);
    EXPECT_EQ(player().speed, 0.5);
    b->setSpeed(1.25);
    EXPECT_EQ(player().speed, 0.5) << "B does not play";
    play(b);
    EXPECT_EQ(player().speed, 1.25);
    a->setSpeed(0.75);
    EXPECT_EQ(player().speed, 1.25);
    b->setSpeed(1);
    EXPECT_EQ(player().speed, 1.0) << "a change while playing applies at once";
    // The session goes when its card does; the speed stays for the run.
    engine.release(a);
    // Released while idle, A loses its session, so this is a new one for the same id. The speed
    // must therefore be kept outside the session.
    EXPECT_EQ(card(QStringLiteral("A"))->speed(), 0.75);
}

TEST_F(PracticeTest, ALoopOutsideThePlayPositionMovesPlaybackToItsStart) {
    TrackSession* a = card(QStringLiteral("A"));
    play(a);
    player().advanceTo(5'000);
    ASSERT_TRUE(a->setLoop(10'000, 20'000));
    EXPECT_EQ(player().loop, (Loop{10'000, 20'000}));
    EXPECT_EQ(a->position(), 10'000);
    EXPECT_EQ(player().seeks.back(), 10'000);
    // One around the play position leaves it where it is.
    player().advanceTo(12'000);
    // The position 12,000 lies inside 11,000 to 14,000, so the number of seeks must stay the same;
    // a needless seek would be heard as a jump.
    const size_t seeks = player().seeks.size();
    ASSERT_TRUE(a->setLoop(11'000, 14'000));
    EXPECT_EQ(player().seeks.size(), seeks);
    EXPECT_EQ(a->position(), 12'000);
    // Cleared, playback goes on from where it is.
    a->clearLoop();
    EXPECT_EQ(player().loop, (Loop{0, 0}));
    EXPECT_TRUE(a->loop().isEmpty());
    EXPECT_EQ(player().seeks.size(), seeks);
}

TEST_F(PracticeTest, ALoopFollowsItsTrackOntoThePipelineAndOffIt) {
    TrackSession* a = card(QStringLiteral("A"));
    TrackSession* b = card(QStringLiteral("B"));
    // Set while another track plays: A waits at the loop's start.
    play(b);
    // A does not hold the pipeline, so its loop must not reach the player while B sounds. Only A's
    // own position moves, and its next open starts there.
    ASSERT_TRUE(a->setLoop(3'000, 4'000));
    EXPECT_EQ(player().loop, (Loop{0, 0}));
    EXPECT_EQ(a->position(), 3'000);
    play(a);
    EXPECT_EQ(player().opens.back().startMs, 3'000);
    EXPECT_EQ(player().loop, (Loop{3'000, 4'000}));
    play(b);
    EXPECT_EQ(player().loop, (Loop{0, 0})) << "B has no loop";
    EXPECT_EQ(a->loop(), (LoopRegion{3'000, 4'000}));
}

TEST_F(PracticeTest, LoopsThatCannotBeAreRefused) {
    TrackSession* a = card(QStringLiteral("A"));
    play(a);
    player().advanceTo(2'000);
    // The order of the rows matters, as the loop carries over from one to the next. A refused one
    // leaves the earlier loop alone: 59,950 to 70,000 is cut at 60,000, leaves 50 ms, and 59,000
    // to 60,000 stays.
    const struct {
        const char* name;
        qint64 start;
        qint64 end;
        bool kept;
        LoopRegion region;
    } cases[] = {
        {"shorter than 100 ms", 1'000, 1'099, false, {}},
        {"backwards", 5'000, 4'000, true, {}}, // no loop: clears
        {"before the start", -1, 2'000, false, {}},
        {"from the end on", 60'000, 61'000, false, {}},
        {"past the end", 59'000, 65'000, true, {59'000, 60'000}},
        {"to the very end, too short", 59'950, 70'000, false, {59'000, 60'000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a->setLoop(c.start, c.end), c.kept) << c.name;
        EXPECT_EQ(a->loop(), c.region) << c.name;
    }
}

TEST_F(PracticeTest, MatchingGivesEachTrackItsGainAndFollowsTheSetting) {
    TrackSession* quiet = card(QStringLiteral("Q"));
    TrackSession* loud = card(QStringLiteral("L"));
    // Both gains bring the track to the same level: -30 + 14 and -9 - 7 are -16. The peaks don't
    // interfere, since -20 + 14 = -6 leaves headroom.
    engine.setLoudness(QStringLiteral("Q"), Loudness{-30, -20});
    engine.setLoudness(QStringLiteral("L"), Loudness{-9, -0.2});
    play(quiet);
    EXPECT_EQ(player().gainDb, 0) << "matching is off";
    state.setMatchLoudness(true);
    // Changing the setting does not touch the player by itself here; this call makes the engine
    // work out the gain again for the playing track.
    engine.loudnessMatchingChanged();
    EXPECT_DOUBLE_EQ(player().gainDb, 14);
    EXPECT_DOUBLE_EQ(quiet->gainDb(), 14);
    play(loud);
    EXPECT_DOUBLE_EQ(player().gainDb, -7);
    state.setMatchLoudness(false);
    engine.loudnessMatchingChanged();
    EXPECT_EQ(player().gainDb, 0);
    EXPECT_EQ(loud->gainDb(), 0);
}

TEST_F(PracticeTest, ALoudnessMeasuredWhileTheTrackPlaysAppliesAtOnce) {
    state.setMatchLoudness(true);
    TrackSession* a = card(QStringLiteral("A"));
    play(a);
    EXPECT_EQ(player().gainDb, 0) << "not measured yet";
    EXPECT_FALSE(a->loudness());
    // Quiet, with a clipped peak: the ceiling caps the gain.
    engine.setLoudness(QStringLiteral("A"), Loudness{-30, 0.5});
    // Loudness alone would ask for +14, but the peak of 0.5 may come out no higher than -1, so the
    // gain is -1 - 0.5 = -1.5. A quiet track can thus be turned down.
    EXPECT_DOUBLE_EQ(player().gainDb, -1.5);
    EXPECT_EQ(a->loudness(), (Loudness{-30, 0.5}));
    // Taking the measurement away returns the playing track to no gain at once.
    engine.setLoudness(QStringLiteral("A"), std::nullopt);
    EXPECT_EQ(player().gainDb, 0);
}

} // namespace
} // namespace tc
