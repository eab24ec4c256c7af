/*
 * Checks that dates are turned into text by a pattern and a locale, for both QDateTime and
 * Timestamp input. One fixed local time feeds the table of locale cases, the conversion from UTC
 * and the fallback for an unsupported pattern, while absent dates must give empty text.
 */
#include "core/util/date_time_format.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace tc {
namespace {

// 5 March 2024, 16:07:30 local time.
QDateTime sample() {
    // Without a time zone argument QDateTime takes these values as local time, so the expected
    // texts hold in whatever zone the tests run.
    return QDateTime(QDate(2024, 3, 5), QTime(16, 7, 30));
}

TEST(DateTimeFormat, AbsentDateGivesEmptyTextForEveryPattern) {
    for (const QString& format :
         {QStringLiteral("yMMMd"), QStringLiteral("jm"), QStringLiteral("EEEE"), QString()}) {
        // The empty optional is typed explicitly because it selects the overload under test.
        EXPECT_EQ(dateTimeFormat(format, std::optional<QDateTime>(), QLocale(QStringLiteral("en"))),
                  QString());
        EXPECT_EQ(dateTimeFormat(format, std::optional<Timestamp>(), QLocale(QStringLiteral("en"))),
                  QString());
    }
}

struct SkeletonCase {
    const char* locale;
    const char* skeleton;
    const char* expected;
};

class SkeletonTest : public ::testing::TestWithParam<SkeletonCase> {};

TEST_P(SkeletonTest, FormatsInTheLocalesConvention) {
    const auto& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    const QString skeleton = QString::fromLatin1(c.skeleton);
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(dateTimeFormat(skeleton, std::optional<QDateTime>(sample()), locale), expected);
    // A Timestamp carries no zone, so this path has to return to local time to show the same hour
    // as the QDateTime.
    EXPECT_EQ(dateTimeFormat(
                  skeleton, std::optional<Timestamp>(Timestamp::fromDateTime(sample())), locale),
              expected);
}

INSTANTIATE_TEST_SUITE_P(DateTimeFormat,
                         SkeletonTest,
                         ::testing::Values(SkeletonCase{"en", "yMMMd", "Mar 5, 2024"},
                                           SkeletonCase{"en_US", "yMMMd", "Mar 5, 2024"},
                                           SkeletonCase{"en", "jm", "4:07 PM"},
                                           SkeletonCase{"en_GB", "yMMMd", "5 Mar 2024"},
                                           SkeletonCase{"de", "yMMMd", "5. März 2024"},
                                           SkeletonCase{"de", "jm", "16:07"}));

TEST(DateTimeFormat, ConvertsToLocalTime) {
    // toUTC() keeps the instant but usually changes the hour, so printing the hour as stored would
    // not give 4:07 in a zone away from UTC.
    const QDateTime utc = sample().toUTC();
    ASSERT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(dateTimeFormat(QStringLiteral("jm"),
                             std::optional<QDateTime>(utc),
                             QLocale(QStringLiteral("en"))),
              QStringLiteral("4:07 PM"));
}

TEST(DateTimeFormat, UnsupportedSkeletonFallsBackToShortDateAndTime) {
    const QLocale en(QStringLiteral("en"));
    // The expected text comes from QLocale itself, as the short format depends on the locale data.
    EXPECT_EQ(dateTimeFormat(QStringLiteral("EEEE"), std::optional<QDateTime>(sample()), en),
              en.toString(sample(), QLocale::ShortFormat));
}

} // namespace
} // namespace tc
