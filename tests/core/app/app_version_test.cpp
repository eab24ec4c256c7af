/*
 * Checks that version and build number are joined with a plus sign, and pins the exact string that
 * this build reports.
 */
#include "core/app/app_version.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(AppVersion, JoinsVersionAndBuildNumberWithAPlus) {
    EXPECT_EQ(formatAppVersion(QStringLiteral("2.0.1"), QStringLiteral("7")),
              QStringLiteral("2.0.1+7"));
    EXPECT_EQ(formatAppVersion(QStringLiteral("1.4.0"), QStringLiteral("12")),
              QStringLiteral("1.4.0+12"));
}

// Has to be changed together with the application's version or build number.
TEST(AppVersion, ThisBuildIsOnePointZeroBuildOne) {
    EXPECT_EQ(getAppVersion(), QStringLiteral("1.0.0+1"));
}

} // namespace
} // namespace tc
