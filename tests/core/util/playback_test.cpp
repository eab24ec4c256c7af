#include "core/util/playback/duration_text.h"
#include "core/util/playback/random_id.h"
#include "core/util/playback/streaming_proxy.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tc {
namespace {

using namespace std::chrono_literals;

TEST(DurationToString, DropsHoursAndPadsMinutesAndSeconds) {
    EXPECT_EQ(durationToString(0ms), QStringLiteral("00:00"));
    EXPECT_EQ(durationToString(65s), QStringLiteral("01:05"));
    EXPECT_EQ(durationToString(3725s), QStringLiteral("02:05"));
    EXPECT_EQ(durationToString(59'999ms), QStringLiteral("00:59"));
    EXPECT_EQ(durationToString(qint64{65'000}), QStringLiteral("01:05"));
    EXPECT_EQ(durationToString(std::chrono::microseconds(1'999'999)), QStringLiteral("00:01"));
    EXPECT_EQ(durationToString(-65s), QStringLiteral("-01:05"));
    EXPECT_EQ(playbackStateText(65s, 3725s), QStringLiteral("01:05/02:05"));
}

TEST(RandomAlphaNumericString, EightCharactersFromTheAlphabet) {
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234567890");
    QSet<QChar> seen;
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
    const QString url =
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                       "users%2FU1%2Fuploads%2F1700000000000000_2.wav?alt=media&token=abc");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(url, hosted),
              QStringLiteral("https://proxy.example/acct/users/U1/uploads/1700000000000000_2.wav"));
}

TEST_F(StreamingProxyTest, DecodesOnlySlashes) {
    const QString url =
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                       "a%2Fmy%20song.wav?alt=media");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(url, hosted),
              QStringLiteral("https://proxy.example/acct/a/my%20song.wav"));
}

TEST_F(StreamingProxyTest, OtherHostsKeepTheirHost) {
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(
                  QStringLiteral("https://cdn.example/x%2Fy.mp3?t=1"), hosted),
              QStringLiteral("https://cdn.example/x/y.mp3"));
}

TEST(StreamingProxy, DefaultSettingsPlayEveryUrlAsItIs) {
    const StreamingProxySettings none;
    const QString download = QStringLiteral("http://127.0.0.1:9000/o/users%2FU%2Fa.wav?token=t");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(download, none), download);
    const QString file = QStringLiteral("file:///home/me/My%20Music/100%25%20mix.wav");
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(file, none), file);
}

} // namespace
} // namespace tc
