/*
 * Checks the helpers around a playlist's tracks: the index to play next under each autoplay mode,
 * the neighbour that a step leads to, the document reference of a playlist, the place of a marker
 * dot, and the rounding and formatting of numbers. The functions are called with plain values and
 * the tests share no state, so each table can be read alone. Where there is no answer, the index
 * functions return -1 and the marker function returns -100, while a bad playlist id throws.
 */
#include "core/util/tracks/neighbour_track_index.h"
#include "core/util/tracks/next_track_index.h"
#include "core/util/tracks/playlist_ref.h"
#include "core/util/tracks/track_row_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tc {
namespace {

using Mode = PlaylistAutoplayMode;

// The unnamed namespace gives this type internal linkage, which keeps it apart from the NextCase
// of the search tests in the same outer namespace.
struct NextCase {
    std::optional<Mode> mode;
    int current;
    int count;
    int expected;
};

class NextTrackIndexTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextTrackIndexTest, FollowsTheAutoplayMode) {
    const auto& c = GetParam();
    // The function takes the mode last, whereas the rows list it first.
    EXPECT_EQ(getNextTrackIndex(c.current, c.count, c.mode), c.expected);
}

// Stopping is expressed by returning the current index: 2 of 3 stays 2 in both stopping modes,
// while the loop mode goes on to 0. Without a mode the answer is -1, even at 0 of 3 where a next
// track exists.
INSTANTIATE_TEST_SUITE_P(
    Tracks,
    NextTrackIndexTest,
    ::testing::Values(NextCase{Mode::PLAY_TRACK_THEN_STOP, 1, 3, 1},
                      NextCase{Mode::PLAY_TRACK_THEN_STOP, 2, 3, 2},
                      NextCase{Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST, 0, 3, 1},
                      NextCase{Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST, 2, 3, 2},
                      NextCase{Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 1, 3, 2},
                      NextCase{Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 2, 3, 0},
                      NextCase{Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 0, 1, 0},
                      NextCase{std::nullopt, 0, 3, -1},
                      NextCase{std::nullopt, 2, 3, -1}));

struct NeighbourCase {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::optional<Mode> mode;
    int current;
    int count;
    int step;
    int expected;
};

class NeighbourTrackIndexTest : public ::testing::TestWithParam<NeighbourCase> {};

// Unlike getNextTrackIndex, this one steps even in PLAY_TRACK_THEN_STOP and without a mode. The
// mode only decides what happens at the ends: the loop mode wraps, the others give -1.
TEST_P(NeighbourTrackIndexTest, WalksTheListAsAutoplayDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(neighbourTrackIndex(c.current, c.count, c.mode, c.step), c.expected);
}

// In the loop mode, 0 of 3 with step -1 wraps to 2. A single track would wrap onto itself and
// gives -1 instead, where getNextTrackIndex answers 0. A current index of 3 or -1 lies outside 0
// to 2 and gives -1 as well; it is not wrapped into the list.
INSTANTIATE_TEST_SUITE_P(
    Tracks,
    NeighbourTrackIndexTest,
    ::testing::Values(
        NeighbourCase{"NextInTheMiddle", Mode::PLAY_TRACK_THEN_STOP, 1, 3, +1, 2},
        NeighbourCase{"PreviousInTheMiddle", Mode::PLAY_TRACK_THEN_STOP, 1, 3, -1, 0},
        NeighbourCase{"NoNextAfterTheLastOnce",
                      Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                      2,
                      3,
                      +1,
                      -1},
        NeighbourCase{"NoPreviousBeforeTheFirstOnce",
                      Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                      0,
                      3,
                      -1,
                      -1},
        NeighbourCase{"NoNextAfterTheLastSingle", Mode::PLAY_TRACK_THEN_STOP, 2, 3, +1, -1},
        NeighbourCase{
            "LoopWrapsToTheFirst", Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 2, 3, +1, 0},
        NeighbourCase{
            "LoopWrapsBackToTheLast", Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 0, 3, -1, 2},
        NeighbourCase{"OneTrackIsNoNeighbourOfItself",
                      Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                      0,
                      1,
                      +1,
                      -1},
        NeighbourCase{"NoModeStopsAtTheEnd", std::nullopt, 2, 3, +1, -1},
        NeighbourCase{"NoModeStillSteps", std::nullopt, 0, 3, +1, 1},
        NeighbourCase{"OutsideTheList", Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, 3, 3, +1, -1},
        NeighbourCase{"NotListed", Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST, -1, 3, +1, -1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Tracks, PlaylistRefNamesTheDocumentInPlaylists) {
    const DocumentReference ref = getPlaylistRefFromPlaylistDocID(QStringLiteral("P1"));
    EXPECT_EQ(ref.path(), QStringLiteral("playlists/P1"));
    EXPECT_EQ(ref.id(), QStringLiteral("P1"));
}

TEST(Tracks, PlaylistRefRefusesIdsThatAreNotOneSegment) {
    // The id must be exactly one path segment. Joined to the collection, P1/markers/M1 would name
    // a document beneath playlists/P1 and not a playlist.
    for (const QString& id : {QString(),
                              QStringLiteral(".."),
                              QStringLiteral("a/b"),
                              QStringLiteral("P1/markers/M1")}) {
        EXPECT_THROW(getPlaylistRefFromPlaylistDocID(id), InvalidPathError) << id.toStdString();
    }
}

// Marker and track are a position and a length in the same unit.
struct MarkerCase {
    double marker;
    double track;
    double expected;
};

class MarkerXTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerXTest, PlacesTheDotOrHidesIt) {
    const auto& c = GetParam();
    // NaN compares unequal to everything, so a NaN that leaked into the result would fail here.
    EXPECT_DOUBLE_EQ(getMarkerStackXCoordinate(c.marker, c.track), c.expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Inside the track the coordinate is 2 * marker / track - 1, so 75 of 100 gives 0.5 and the ends
// give -1 and 1. The end has a small leeway, where 100.1 is held at 1, but the start has none:
// -0.01 is hidden. A length of zero or less, or NaN in either value, hides the dot too.
INSTANTIATE_TEST_SUITE_P(Tracks,
                         MarkerXTest,
                         ::testing::Values(MarkerCase{0, 100, -1},
                                           MarkerCase{50, 100, 0},
                                           MarkerCase{75, 100, 0.5},
                                           MarkerCase{100, 100, 1},
                                           MarkerCase{100.1, 100, 1},     // just past the end
                                           MarkerCase{100.11, 100, -100}, // further out
                                           MarkerCase{-0.01, 100, -100},
                                           MarkerCase{5, 0, -100},
                                           MarkerCase{0, 0, -100},
                                           MarkerCase{5, -3, -100},
                                           MarkerCase{kNaN, 100, -100},
                                           MarkerCase{5, kNaN, -100}));

struct MssCase {
    qint64 seconds;
    const char* expected;
};

class FormatSecondsTest : public ::testing::TestWithParam<MssCase> {};

TEST_P(FormatSecondsTest, WritesMinutesAndTwoDigitSeconds) {
    EXPECT_EQ(formatSecondsAsMSS(GetParam().seconds), QString::fromLatin1(GetParam().expected));
}

// Minutes are not carried into hours, so 3600 gives 60:00. The sign is written once, in front, and
// survives when the minutes are zero, as in -0:05. The smallest qint64 has no positive
// counterpart, so plain negation would overflow; its magnitude is 153722867280912930 * 60 + 8.
INSTANTIATE_TEST_SUITE_P(Tracks,
                         FormatSecondsTest,
                         ::testing::Values(MssCase{0, "0:00"},
                                           MssCase{5, "0:05"},
                                           MssCase{59, "0:59"},
                                           MssCase{60, "1:00"},
                                           MssCase{75, "1:15"},
                                           MssCase{3600, "60:00"},
                                           MssCase{-5, "-0:05"},
                                           MssCase{-75, "-1:15"},
                                           MssCase{std::numeric_limits<qint64>::min(),
                                                   "-153722867280912930:08"}));

TEST(Tracks, RoundsThroughFixedPointText) {
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(12.345678, 2), 12.35);
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(12.3, 2), 12.3);
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(2.675, 2), 2.67); // stored as 2.67499999...
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(-1.236, 2), -1.24);
    // An exact tie goes up to 3, not to the even neighbour 2.
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(2.5, 0), 3.0);
    // A negative number of places acts like 0; it does not round to tens, which would give 0.
    EXPECT_DOUBLE_EQ(roundDoubleToNDecimalPlaces(2.46, -1), 2.0);
    // NaN is unequal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(roundDoubleToNDecimalPlaces(kNaN, 2)));
    EXPECT_EQ(roundDoubleToNDecimalPlaces(std::numeric_limits<double>::infinity(), 2),
              std::numeric_limits<double>::infinity());
}

struct IntegerCase {
    std::optional<double> value;
    qint64 expected;
};

class DoubleToIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(DoubleToIntegerTest, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(doubleToInteger(GetParam().value), GetParam().expected);
}

// A missing value and NaN both give 0. 0.49999999999999994 is the largest double below one half:
// adding 0.5 and cutting off the fraction would wrongly give 1. Values beyond qint64 clamp to its
// ends, because casting such a double directly is undefined behaviour.
INSTANTIATE_TEST_SUITE_P(Tracks,
                         DoubleToIntegerTest,
                         ::testing::Values(IntegerCase{std::nullopt, 0},
                                           IntegerCase{0.0, 0},
                                           IntegerCase{2.4, 2},
                                           IntegerCase{2.5, 3},
                                           IntegerCase{-2.5, -3},
                                           IntegerCase{-2.4, -2},
                                           IntegerCase{0.49999999999999994, 0},
                                           IntegerCase{kNaN, 0},
                                           IntegerCase{1e300, std::numeric_limits<qint64>::max()},
                                           IntegerCase{-1e300,
                                                       std::numeric_limits<qint64>::min()}));

} // namespace
} // namespace tc
