/*
 * Checks the short codes that name a search hit, a section letter followed by a position counted
 * from 0: stepping from one code to its neighbour, reading a code into letter and number, and
 * parsing it into a typed item. The sequence visits S, P, T and then N, and wraps at both ends.
 * Tables hold the single steps and the refused texts. Two further tests feed each answer back in
 * as the next current code, and one of them also parses every code it gets, which ties stepping
 * and parsing to the same order.
 */
#include "core/util/search/search_result_code.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace tc {
namespace {

// The sizes stand in the order in which the sequence visits the sections, except that notes comes
// last with a default of 0, so rows without notes can leave it out.
struct NextCase {
    qsizetype sets;
    qsizetype playlists;
    qsizetype tracks;
    // An empty value means that nothing is selected: a forward step then enters at the first code
    // and a backward step at the last.
    std::optional<QString> current;
    bool forward;
    // Empty when there is no hit at all, which is a successful answer and not an error.
    std::optional<QString> expected;
    qsizetype notes = 0;
};

std::optional<QString> code(const char* text) {
    return QString::fromLatin1(text);
}

class NextSearchResultCodeTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextSearchResultCodeTest, StepsThroughTheSectionsAndWraps) {
    const auto& c = GetParam();
    const auto next =
        getNextSearchResultCode(c.sets, c.playlists, c.tracks, c.current, c.forward, c.notes);
    // The dereference below needs a value, so an error has to end the test here.
    ASSERT_TRUE(next.ok()) << next.error().message.toStdString();
    // The result wraps an optional, so one dereference yields the optional itself and the rows
    // without hits can compare equal to std::nullopt.
    EXPECT_EQ(*next, c.expected) << "from "
                                 << c.current.value_or(QStringLiteral("(none)")).toStdString();
}

constexpr bool kForward = true;
constexpr bool kBack = false;

// Sizes 2, 0, 3 give the sequence S0 S1 T0 T1 T2, so a step back from S0 wraps to T2. A code is
// looked up by its exact letter and its number: s0 and X0 can be read but match no place, and P+1
// reads as position 1, so the step back from it gives P0. Positions are ordered as numbers and not
// as text, which is why S9 leads to S10.
INSTANTIATE_TEST_SUITE_P(
    Search,
    NextSearchResultCodeTest,
    ::testing::Values(
        // s = 2, p = 0, t = 3.
        NextCase{2, 0, 3, std::nullopt, kForward, code("S0")},
        NextCase{2, 0, 3, std::nullopt, kBack, code("T2")},
        NextCase{2, 0, 3, code("S0"), kForward, code("S1")},
        NextCase{2, 0, 3, code("S1"), kForward, code("T0")}, // empty section skipped
        NextCase{2, 0, 3, code("T0"), kBack, code("S1")},
        NextCase{2, 0, 3, code("T2"), kForward, code("S0")},
        NextCase{2, 0, 3, code("S0"), kBack, code("T2")},
        // A code no longer in the sequence counts as no selection.
        NextCase{1, 1, 1, code("T5"), kForward, code("S0")},
        NextCase{1, 1, 1, code("T5"), kBack, code("T0")},
        NextCase{1, 1, 1, code("P0"), kForward, code("T0")},
        NextCase{1, 1, 1, code("P0"), kBack, code("S0")},
        NextCase{1, 1, 1, code("X0"), kForward, code("S0")},
        NextCase{1, 1, 1, code("s0"), kForward, code("S0")},
        NextCase{1, 1, 1, code("S-1"), kBack, code("T0")},
        // Notes come last: s = 1, p = 0, t = 1, n = 2.
        NextCase{1, 0, 1, code("T0"), kForward, code("N0"), 2},
        NextCase{1, 0, 1, code("N1"), kForward, code("S0"), 2},
        NextCase{1, 0, 1, std::nullopt, kBack, code("N1"), 2},
        NextCase{1, 0, 1, code("S0"), kBack, code("N1"), 2},
        NextCase{0, 0, 0, std::nullopt, kForward, code("N0"), 1},
        // Leading zeros and a sign name the same position.
        NextCase{0, 3, 0, code("P01"), kForward, code("P2")},
        NextCase{0, 3, 0, code("P+1"), kBack, code("P0")},
        // One hit: both directions stay on it.
        NextCase{0, 0, 1, code("T0"), kForward, code("T0")},
        NextCase{0, 0, 1, code("T0"), kBack, code("T0")},
        // Large sections.
        NextCase{12, 0, 0, code("S9"), kForward, code("S10")},
        NextCase{12, 0, 0, code("S11"), kForward, code("S0")},
        // No hits: no code.
        NextCase{0, 0, 0, std::nullopt, kForward, std::nullopt},
        NextCase{0, 0, 0, code("S0"), kBack, std::nullopt}));

TEST(SearchResultCode, WalksTheWholeSequenceForward) {
    std::optional<QString> current;
    QStringList walked;
    // Sizes 2, 1, 2 make five codes, so the sixth step must arrive at S0 again.
    for (int i = 0; i < 6; ++i) {
        current = *getNextSearchResultCode(2, 1, 2, current, true);
        walked << *current;
    }
    EXPECT_EQ(walked.join(QLatin1Char(' ')), QStringLiteral("S0 S1 P0 T0 T1 S0"));
}

class UnreadableCodeTest : public ::testing::TestWithParam<const char*> {};

// The stepping function has to pass the refusal on. It must not treat an unreadable code as no
// selection, as it does with a readable code that has no place in the sequence.
TEST_P(UnreadableCodeTest, IsAnInvalidArgument) {
    const QString text = QString::fromLatin1(GetParam());
    const auto read = readSearchResultCode(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::InvalidArgument);
    EXPECT_TRUE(read.error().message.contains(text));
    // Every section holds a hit here, so the error can only stem from the text.
    const auto next = getNextSearchResultCode(1, 1, 1, text, true);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().code, ErrorCode::InvalidArgument);
}

// After the letter comes a whole decimal number with at most one sign, and nothing else: no blank,
// hex prefix or fraction. The last two rows lie one beyond either end of qint64 and must be
// refused, not clamped or wrapped.
INSTANTIATE_TEST_SUITE_P(Search,
                         UnreadableCodeTest,
                         ::testing::Values("",
                                           "S",
                                           "S-",
                                           "S+",
                                           "Sx",
                                           "S 1",
                                           "S1 ",
                                           "S0x1",
                                           "S1.0",
                                           "S--1",
                                           "S9223372036854775808",
                                           "S-9223372036854775809"));

TEST(SearchResultCode, ReadsLetterAndNumber) {
    EXPECT_EQ(*readSearchResultCode(QStringLiteral("P3")),
              (SearchResultCodeParts{QLatin1Char('P'), 3}));
    // A negative number is readable. Whether it names a place is decided later, by the function
    // that uses the parts.
    EXPECT_EQ(*readSearchResultCode(QStringLiteral("T-1")),
              (SearchResultCodeParts{QLatin1Char('T'), -1}));
    // Both ends of the qint64 range still read, the counterpart of the two rows above that
    // overshoot them by one.
    EXPECT_EQ(readSearchResultCode(QStringLiteral("S9223372036854775807"))->number,
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(readSearchResultCode(QStringLiteral("S-9223372036854775808"))->number,
              std::numeric_limits<qint64>::min());
}

struct ParseCase {
    std::optional<QString> code;
    SearchResultType type;
    // The value -1 marks the fallback for a code that names no known section.
    qint64 index;
};

class ParseSearchResultCodeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSearchResultCodeTest, NamesSectionAndIndex) {
    const auto& c = GetParam();
    const auto item = parseSearchResultCode(c.code);
    ASSERT_TRUE(item.ok()) << item.error().message.toStdString();
    EXPECT_EQ(item->type(), std::optional<SearchResultType>(c.type));
    EXPECT_EQ(item->index(), c.index);
    // This holds for the fallback rows too, so hasIndex() does not tell a real hit from index -1.
    EXPECT_TRUE(item->hasIndex());
}

// No code, and a readable code with an unknown letter, both give SET with index -1 and no error.
// Letters are case-sensitive: P3 is playlist 3, while p3 falls back.
INSTANTIATE_TEST_SUITE_P(Search,
                         ParseSearchResultCodeTest,
                         ::testing::Values(ParseCase{code("P3"), SearchResultType::PLAYLIST, 3},
                                           ParseCase{code("N2"), SearchResultType::NOTE, 2},
                                           ParseCase{code("S0"), SearchResultType::SET, 0},
                                           ParseCase{code("T12"), SearchResultType::TRACK, 12},
                                           ParseCase{std::nullopt, SearchResultType::SET, -1},
                                           ParseCase{code("X1"), SearchResultType::SET, -1},
                                           ParseCase{code("p3"), SearchResultType::SET, -1}));

TEST(SearchResultCode, ParseRefusesUnreadableCodes) {
    // X? is refused although X1 is accepted above: an unknown letter does not excuse an unreadable
    // number.
    for (const char* text : {"", "P", "Pthree", "X?"}) {
        const auto item = parseSearchResultCode(QString::fromLatin1(text));
        ASSERT_FALSE(item.ok()) << text;
        EXPECT_EQ(item.error().code, ErrorCode::InvalidArgument);
    }
}

TEST(SearchResultCode, EveryCodeOfTheSequenceParsesBackToItsPlace) {
    std::optional<QString> current;
    // Listed in walking order for sizes 1, 2, 1, that is S0 P0 P1 T0. The loop takes one step for
    // each entry, so the order matters.
    const std::vector<std::pair<SearchResultType, qint64>> expected{{SearchResultType::SET, 0},
                                                                    {SearchResultType::PLAYLIST, 0},
                                                                    {SearchResultType::PLAYLIST, 1},
                                                                    {SearchResultType::TRACK, 0}};
    for (const auto& [type, index] : expected) {
        current = *getNextSearchResultCode(1, 2, 1, current, true);
        const auto item = parseSearchResultCode(current);
        ASSERT_TRUE(item.ok());
        EXPECT_EQ(item->type(), std::optional<SearchResultType>(type));
        EXPECT_EQ(item->index(), index);
    }
}

} // namespace
} // namespace tc
