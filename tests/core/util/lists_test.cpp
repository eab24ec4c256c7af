/*
 * Checks list helpers that insert separators, add an element at either end or pair elements with
 * their positions. They run on both std::vector and QList, and the helpers that build longer lists
 * must return a new list and leave their input as it was.
 */
#include "core/util/lists.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tc {
namespace {

using Strings = std::vector<std::string>;

struct DivideCase {
    Strings input;
    Strings expected;
};

class DivideTest : public ::testing::TestWithParam<DivideCase> {};

// A list of n elements gains n - 1 separators, so "a", "b", "c" becomes five elements, while lists
// of none or one come back unchanged.
TEST_P(DivideTest, PutsTheSeparatorBetweenNeighboursOnly) {
    const Strings input = GetParam().input;
    EXPECT_EQ(divide(input, std::string("t")), GetParam().expected);
    EXPECT_EQ(input, GetParam().input) << "the input list must not change";
}

INSTANTIATE_TEST_SUITE_P(Lists,
                         DivideTest,
                         ::testing::Values(DivideCase{{}, {}},
                                           DivideCase{{"a"}, {"a"}},
                                           DivideCase{{"a", "b"}, {"a", "t", "b"}},
                                           DivideCase{{"a", "b", "c"}, {"a", "t", "b", "t", "c"}}));

TEST(Lists, DivideWorksOnQList) {
    const QList<int> input{1, 2, 3};
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(divide(input, 0), (QList<int>{1, 0, 2, 0, 3}));
}

TEST(Lists, AddToStartAndEndOfEmptyListGiveTheElementAlone) {
    EXPECT_EQ(addToStart(Strings{}, std::string("t")), Strings{"t"});
    EXPECT_EQ(addToEnd(Strings{}, std::string("t")), Strings{"t"});
}

TEST(Lists, AddToStartAndEndKeepTheInput) {
    const QList<QString> input{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(addToStart(input, QStringLiteral("t")),
              (QList<QString>{QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("b")}));
    // This reuses the input after addToStart, so a change made by that call would show up here as
    // an extra "t".
    EXPECT_EQ(addToEnd(input, QStringLiteral("t")),
              (QList<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t")}));
    EXPECT_EQ(input.size(), 2);
}

TEST(Lists, EnumerateCountsFromZero) {
    const Strings input{"a", "b"};
    const auto pairs = enumerate(input);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(std::size_t{0}, std::string("a")));
    EXPECT_EQ(pairs[1], std::make_pair(std::size_t{1}, std::string("b")));

    const auto qpairs = enumerate(QList<QString>{QStringLiteral("x")});
    // QList has a signed size and std::vector an unsigned one, hence 1 here and 2u above.
    ASSERT_EQ(qpairs.size(), 1);
    EXPECT_EQ(qpairs.at(0).first, 0);
    EXPECT_EQ(qpairs.at(0).second, QStringLiteral("x"));
    EXPECT_TRUE(enumerate(Strings{}).empty());
}

} // namespace
} // namespace tc
