/*
 * Checks which locale names are accepted and how a name is kept and parsed. The static checks and
 * load() turn down unsupported names, while direct construction does not.
 */
#include "core/util/lk_localizations.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(LKLocalizations, SupportsEnglishWithoutCountryOnly) {
    EXPECT_EQ(LKLocalizations::languages(), QStringList{QStringLiteral("en")});
    EXPECT_TRUE(LKLocalizations::isSupportedLocale(QStringLiteral("en")));
    // An empty country after one underscore still counts as no country, but a second underscore
    // makes the name unsupported.
    EXPECT_TRUE(LKLocalizations::isSupportedLocale(QStringLiteral("en_")));
    EXPECT_FALSE(LKLocalizations::isSupportedLocale(QStringLiteral("en_US")));
    EXPECT_FALSE(LKLocalizations::isSupportedLocale(QStringLiteral("de")));
    EXPECT_FALSE(LKLocalizations::isSupportedLocale(QStringLiteral("en__")));
    EXPECT_FALSE(LKLocalizations::isSupportedLocale(QString()));
}

TEST(LKLocalizations, LoadsSupportedLocalesAndKeepsTheirTextForm) {
    const auto en = LKLocalizations::load(QStringLiteral("en"));
    ASSERT_TRUE(en.has_value());
    EXPECT_EQ(en->languageCode(), QStringLiteral("en"));
    EXPECT_EQ(en->locale().language(), QLocale::English);
    EXPECT_FALSE(LKLocalizations::load(QStringLiteral("en_US")).has_value());

    // The constructor accepts the name that load() has just refused, and keeps the full "en_US" as
    // its language code.
    const LKLocalizations us(QStringLiteral("en_US"));
    EXPECT_EQ(us.languageCode(), QStringLiteral("en_US"));
    EXPECT_EQ(us.locale().territory(), QLocale::UnitedStates);
}

} // namespace
} // namespace tc
