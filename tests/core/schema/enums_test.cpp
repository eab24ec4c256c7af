/*
 * Checks that enums travel as text equal to the enumerator's name. Values are serialized and
 * parsed back, and text from outside is matched exactly or read as none. Reading from a document
 * Value adds one more outcome: a value that is neither an enum, text nor null throws.
 */
#include "core/schema/enums/enums.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tc {
namespace {

// Walking enumValues means that enumerators listed there later are covered without changing the
// loops.
TEST(Enums, RoundTripEveryValueByName) {
    for (auto mode : enumValues<PlaylistAutoplayMode>()) {
        EXPECT_EQ(deserializeEnum<PlaylistAutoplayMode>(serializeEnum(mode)), mode);
    }
    for (auto type : enumValues<FieldType>()) {
        EXPECT_EQ(deserializeEnum<FieldType>(serializeEnum(type)), type);
    }
    EXPECT_EQ(serializeEnum(CollectionName::tracks_SUB_markers),
              QStringLiteral("tracks_SUB_markers"));
    // The text follows the enumerator's spelling letter for letter, so respelling one changes what
    // is written.
    EXPECT_EQ(serializeEnum(TrackSortingType::ALPHABETICALY), QStringLiteral("ALPHABETICALY"));
}

struct NameCase {
    std::optional<QString> name;
    std::optional<PlaylistAutoplayMode> expected;
    // The quotes make a trailing space visible in the output and set empty text apart from none.
    friend void PrintTo(const NameCase& c, std::ostream* os) {
        *os << (c.name ? '"' + c.name->toStdString() + '"' : std::string("none"));
    }
};

class AutoplayModeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(AutoplayModeName, MatchesExactly) {
    EXPECT_EQ(deserializeEnum<PlaylistAutoplayMode>(GetParam().name), GetParam().expected);
}

// Matching neither folds case nor trims: lower case or one trailing space already gives none.
INSTANTIATE_TEST_SUITE_P(
    Names,
    AutoplayModeName,
    ::testing::Values(NameCase{QStringLiteral("PLAY_TRACK_THEN_STOP"),
                               PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP},
                      NameCase{QStringLiteral("play_track_then_stop"), std::nullopt},
                      NameCase{QStringLiteral("PLAY_TRACK_THEN_STOP "), std::nullopt},
                      NameCase{QStringLiteral(""), std::nullopt},
                      NameCase{std::nullopt, std::nullopt},
                      NameCase{QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"),
                               PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST}));

TEST(Enums, ReadFromDocumentValues) {
    EXPECT_EQ(enumFromValue<TrackSortingType>(Value("CUSTOM")), TrackSortingType::CUSTOM);
    EXPECT_EQ(enumFromValue<TrackSortingType>(Value("SIZE")), std::nullopt);
    EXPECT_EQ(enumFromValue<TrackSortingType>(enumValue(TrackSortingType::NEWEST_FIRST)),
              TrackSortingType::NEWEST_FIRST);
    // An enum value of another type reads as none, like unknown text, whereas the number below
    // throws.
    EXPECT_EQ(enumFromValue<TrackSortingType>(enumValue(SearchResultType::SET)), std::nullopt);
    EXPECT_EQ(enumFromValue<TrackSortingType>(Value()), std::nullopt);
    EXPECT_THROW(enumFromValue<TrackSortingType>(Value(3)), ConversionError);
}

} // namespace
} // namespace tc
