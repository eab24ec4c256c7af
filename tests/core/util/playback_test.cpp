/*
 * Checks the small helpers behind playback: durations written as text, seconds turned into whole
 * milliseconds, random ids, and download URLs rewritten for a streaming proxy. The duration cases
 * run from a table through one parameterized test, and the rest are single tests with literal
 * expectations. Rounding differs on purpose between the helpers: text cuts a part of a second off,
 * while the conversion to milliseconds takes the nearest. The proxy tests share one set of hosted
 * settings, except for the one that checks settings left at their defaults.
 */
#include "core/util/playback/duration_text.h"
#include "core/util/playback/random_id.h"
#include "core/util/playback/streaming_proxy.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tc {
namespace {

using namespace std::chrono_literals;

struct TimeCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    qint64 milliseconds;
    const char* expected;
};

class DurationToStringTest : public ::testing::TestWithParam<TimeCase> {};

// Whole seconds, cut off; hours shown from the first hour on.
TEST_P(DurationToStringTest, WritesWholeSecondsWithHoursPastAnHour) {
    EXPECT_EQ(durationToString(GetParam().milliseconds), QString::fromLatin1(GetParam().expected));
}

// 3'725'000 ms is 3725 s: one hour leaves 125 s, which is 2 minutes and 5 seconds, so "1:02:05".
// Hours are not padded, and minutes carry over into them, so 100 minutes read "1:40:00". A
// negative duration is its positive text behind a minus sign.
INSTANTIATE_TEST_SUITE_P(Cases,
                         DurationToStringTest,
                         ::testing::Values(TimeCase{"Zero", 0, "00:00"},
                                           TimeCase{"AMinuteAndFive", 65'000, "01:05"},
                                           TimeCase{"APartOfASecondIsCutOff", 23'600, "00:23"},
                                           TimeCase{"JustBelowAnHour", 3'599'999, "59:59"},
                                           TimeCase{"AnHour", 3'600'000, "1:00:00"},
                                           TimeCase{"AnHourTwoMinutesFive", 3'725'000, "1:02:05"},
                                           TimeCase{"HundredMinutes", 6'000'000, "1:40:00"},
                                           TimeCase{"TenHours", 36'000'000, "10:00:00"},
                                           TimeCase{"Negative", -65'000, "-01:05"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DurationToString, TakesAnyDurationAndJoinsPositionAndLength) {
    // Just under two seconds still reads as one: finer units are cut off like milliseconds.
    EXPECT_EQ(durationToString(std::chrono::microseconds(1'999'999)), QStringLiteral("00:01"));
    // Each part is formatted by itself, so the position shows no hours although the length does.
    EXPECT_EQ(playbackStateText(65s, 6000s), QStringLiteral("01:05/1:40:00"));
}

// Seconds times 1000 can fall just short of a millisecond (1.005 s gives
// 1004.99...): it counts as that millisecond.
TEST(WholeMilliseconds, TakesTheNearestMillisecond) {
    EXPECT_EQ(wholeMilliseconds(1.005 * 1000), 1005);
    // Cut off instead, this would be 23'999 ms and show as "00:23" and not "00:24".
    EXPECT_EQ(wholeMilliseconds(23'999.6), 24'000);
    // NaN and values beyond qint64 need their own answers, because converting such a double to an
    // integer is undefined in C++.
    EXPECT_EQ(wholeMilliseconds(std::nan("")), 0);
    EXPECT_EQ(wholeMilliseconds(1e300), std::numeric_limits<qint64>::max());
}

TEST(RandomAlphaNumericString, EightCharactersFromTheAlphabet) {
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234567890");
    QSet<QChar> seen;
    // 500 ids of 8 characters make the 4000 draws counted on below; with far fewer, the check that
    // every character turns up could fail by chance.
    for (int i = 0; i < 500; ++i) {
        const QString id = generateRandomAlphaNumericString();
        ASSERT_EQ(id.size(), 8);
        for (const QChar c : id) {
            ASSERT_TRUE(alphabet.contains(c)) << id.toStdString();
            seen.insert(c);
        }
    }
    // 4000 draws from 36 characters: every one turns up (a miss has odds ~1e-47).
    EXPECT_EQ(seen.size(), 36);
}

class StreamingProxyTest : public ::testing::Test {
protected:
    const StreamingProxySettings hosted = StreamingProxySettings::hosted(
        QStringLiteral("tunecrate.appspot.com"), QStringLiteral("https://proxy.example/acct"));
};

TEST_F(StreamingProxyTest, HostedSettingsNameTheBucketsDownloadEndpoint) {
    EXPECT_EQ(
        hosted.bucketDownloadPrefix,
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o"));
}

TEST_F(StreamingProxyTest, RewritesADownloadUrlToTheProxyPath) {
    // The bucket prefix gives way to the proxy's base, each %2F becomes a slash, and everything
    // from the question mark on is dropped, the token included.
    const QString url =
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                       "users%2FU1%2Fuploads%2F1700000000000000_2.wav?alt=media&token=abc");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(url, hosted),
              QStringLiteral("https://proxy.example/acct/users/U1/uploads/1700000000000000_2.wav"));
}

TEST_F(StreamingProxyTest, DecodesOnlySlashes) {
    // The %20 must stay encoded, since a bare space would not be valid in the resulting URL.
    const QString url =
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                       "a%2Fmy%20song.wav?alt=media");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(url, hosted),
              QStringLiteral("https://proxy.example/acct/a/my%20song.wav"));
}

TEST_F(StreamingProxyTest, OtherHostsKeepTheirHost) {
    // Without the bucket prefix the base is not replaced, but the slashes are still decoded and
    // the query still dropped.
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(
                  QStringLiteral("https://cdn.example/x%2Fy.mp3?t=1"), hosted),
              QStringLiteral("https://cdn.example/x/y.mp3"));
}

TEST(StreamingProxy, DefaultSettingsPlayEveryUrlAsItIs) {
    // With no proxy set, nothing may be touched: the download keeps its %2F and token, and the
    // file URL keeps its %25, which would name another file if it were decoded.
    const StreamingProxySettings none;
    const QString download = QStringLiteral("http://127.0.0.1:9000/o/users%2FU%2Fa.wav?token=t");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(download, none), download);
    const QString file = QStringLiteral("file:///home/me/My%20Music/100%25%20mix.wav");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(file, none), file);
}

} // namespace
} // namespace tc
