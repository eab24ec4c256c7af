/*
 * Pins the widths at which responsiveVisibility switches from one flag to the next. Each table row
 * is checked with one flag false at a time, which shows which flag that width consults.
 */
#include "core/util/responsive_visibility.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

struct WidthCase {
    double width;
    // The value expected when only phone, only tablet or only desktop is false.
    bool phoneFalse;
    bool tabletFalse;
    bool desktopFalse;
};

class ResponsiveVisibilityTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ResponsiveVisibilityTest, PicksTheFlagOfTheWidthsClass) {
    const auto& c = GetParam();
    // With a single flag false, a false result can only come from that flag, so the three calls
    // together identify the class.
    EXPECT_EQ(responsiveVisibility(c.width, false, true, true), c.phoneFalse);
    EXPECT_EQ(responsiveVisibility(c.width, true, false, true), c.tabletFalse);
    EXPECT_EQ(responsiveVisibility(c.width, true, true, false), c.desktopFalse);
    EXPECT_TRUE(responsiveVisibility(c.width));
}

// Phone ends below 479, tablet below 767 and desktop starts at 991. From 767 to 990 none of the
// three flags hides anything. The 766.5 row shows that fractional widths still count as tablet
// right up to 767.
INSTANTIATE_TEST_SUITE_P(Breakpoints,
                         ResponsiveVisibilityTest,
                         ::testing::Values(WidthCase{0, false, true, true},
                                           WidthCase{478.9, false, true, true},
                                           WidthCase{479, true, false, true},
                                           WidthCase{766, true, false, true},
                                           WidthCase{766.5, true, false, true},
                                           WidthCase{767, true, true, true},
                                           WidthCase{990, true, true, true},
                                           WidthCase{991, true, true, false},
                                           WidthCase{1920, true, true, false}));

TEST(ResponsiveVisibility, SidebarRuleHidesBelow767) {
    // The desktop flag is left out and defaults to true, as the visible result at 1200 shows.
    EXPECT_FALSE(responsiveVisibility(766, false, false));
    EXPECT_TRUE(responsiveVisibility(767, false, false));
    EXPECT_TRUE(responsiveVisibility(1200, false, false));
}

} // namespace
} // namespace tc
