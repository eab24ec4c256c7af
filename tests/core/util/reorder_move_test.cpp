/*
 * Runs one table of moves through moveReorderedEntry, which changes the vector in place, and
 * compares the whole list afterwards.
 */
#include "core/util/tracks/reorder_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tc {
namespace {

struct MoveCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<std::string> list;
    int oldIndex;
    int newIndex; // counted before the entry is taken out
    std::vector<std::string> expected;
};

// newIndex names a gap in the list as it was before the move. Moving a from 0 to 2 in a b c aims
// at the gap before c, which is position 1 once a is out, giving b a c. A newIndex equal to
// oldIndex or one above it therefore changes nothing.
const MoveCase kMoves[] = {
    {"FirstToEnd", {"a", "b", "c"}, 0, 3, {"b", "c", "a"}},
    {"LastToTop", {"a", "b", "c"}, 2, 0, {"c", "a", "b"}},
    {"InPlace", {"a", "b", "c"}, 1, 1, {"a", "b", "c"}},
    {"JustBelowItselfStays", {"a", "b", "c"}, 1, 2, {"a", "b", "c"}},
    {"DownOne", {"a", "b", "c"}, 0, 2, {"b", "a", "c"}},
    {"UpOne", {"a", "b", "c"}, 2, 1, {"a", "c", "b"}},
    {"OneEntry", {"a"}, 0, 1, {"a"}},
    {"NewIndexPastTheEndIsTheEnd", {"a", "b", "c"}, 0, 9, {"b", "c", "a"}},
    {"NegativeNewIndexIsTheTop", {"a", "b", "c"}, 2, -4, {"c", "a", "b"}},
    {"OldIndexOutsideChangesNothing", {"a", "b"}, 2, 0, {"a", "b"}},
    {"NegativeOldIndexChangesNothing", {"a", "b"}, -1, 0, {"a", "b"}},
    {"Empty", {}, 0, 0, {}},
};

class MoveReorderedEntry : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveReorderedEntry, MovesByThePositionBeforeTheEntryIsTakenOut) {
    std::vector<std::string> list = GetParam().list;
    moveReorderedEntry(list, GetParam().oldIndex, GetParam().newIndex);
    EXPECT_EQ(list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Moves,
                         MoveReorderedEntry,
                         ::testing::ValuesIn(kMoves),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tc
