/*
 * Checks how a stored download address becomes the one that is streamed, and how an audio source
 * becomes a URL to open. The two settings go through streamingProxySettings() into the rewriting
 * function, which moves addresses under the configured prefix to the proxy. A second test builds
 * local and network sources and compares the URLs they yield.
 */
#include "core/playback/audio_source.h"
#include "core/playback/streaming_settings.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// Ends without a slash; one of the cases adds it to both settings and expects the same kind of
// result, with no doubled slash.
const char* const kPrefix = "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o";
const char* const kProxy = "https://proxy.example/tunecrate";

struct UrlCase {
    const char* name;
    const char* prefix; // the settings as configured
    const char* proxy;
    const char* stored; // the track's stored download URL
    const char* streamed;
};

class StreamingUrlTest : public ::testing::TestWithParam<UrlCase> {};

// With both settings present, the prefix is swapped for the proxy, %2F becomes a slash and the
// query is dropped. If either is empty the address is returned untouched, since the token in its
// query is still needed.
TEST_P(StreamingUrlTest, TheConfiguredProxyServesTheBucketsDownloadUrls) {
    const UrlCase& c = GetParam();
    AppConfig config;
    config.storageDownloadPrefix = QString::fromUtf8(c.prefix);
    config.audioProxyBaseUrl = QString::fromUtf8(c.proxy);
    EXPECT_EQ(imageKitAsFirebaseStorageProxyAudioFiles(QString::fromUtf8(c.stored),
                                                       streamingProxySettings(config)),
              QString::fromUtf8(c.streamed));
}

// Other escapes must survive: a decoded %23 would be a # and cut the rest of the name off as a
// fragment. An address from another bucket keeps its host, yet still loses its query and has its
// slashes decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    StreamingUrlTest,
    ::testing::Values(
        UrlCase{"BucketObject",
                kPrefix,
                kProxy,
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "users%2FU1%2Fuploads%2F1700000000000000_2.wav?alt=media&token=abc",
                "https://proxy.example/tunecrate/users/U1/uploads/1700000000000000_2.wav"},
        UrlCase{"OnlySlashesAreDecoded",
                kPrefix,
                kProxy,
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "users%2FU1%2Fmy%20take%231.mp3?alt=media",
                "https://proxy.example/tunecrate/users/U1/my%20take%231.mp3"},
        UrlCase{"FinalSlashesInTheSettings",
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/",
                "https://proxy.example/tunecrate/",
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "a%2Fb.aac?alt=media",
                "https://proxy.example/tunecrate/a/b.aac"},
        UrlCase{"AnotherBucketKeepsItsHost",
                kPrefix,
                kProxy,
                "https://firebasestorage.googleapis.com/v0/b/other.appspot.com/o/x%2Fy.wav?t=1",
                "https://firebasestorage.googleapis.com/v0/b/other.appspot.com/o/x/y.wav"},
        // Without a proxy the download URL plays itself, token and all.
        UrlCase{"ProxyNotConfigured",
                kPrefix,
                "",
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "x%2Fy.wav?alt=media&token=abc",
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "x%2Fy.wav?alt=media&token=abc"},
        UrlCase{"PrefixNotConfigured",
                "",
                kProxy,
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "x%2Fy.wav?alt=media&token=abc",
                "https://firebasestorage.googleapis.com/v0/b/tunecrate.appspot.com/o/"
                "x%2Fy.wav?alt=media&token=abc"},
        UrlCase{"EmbeddedStoreFileUrl",
                "",
                "",
                "file:///home/ann/.local/share/tunecrate/storage/users/U1/uploads/1_take%20one.wav",
                "file:///home/ann/.local/share/tunecrate/storage/users/U1/uploads/"
                "1_take%20one.wav"},
        UrlCase{
            "NoQuery", kPrefix, kProxy, "https://cdn.example/a.mp3", "https://cdn.example/a.mp3"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AudioSource, LocalFilesOpenAsFileUrlsAndNetworkAudioAsGiven) {
    // The space and the # make this path a real check: parsed as a URL string, everything from the
    // # on would be taken for a fragment and the file would not be found.
    const auto local = AudioSource::localFile(
        QStringLiteral("/music/a b#1.wav"), QStringLiteral("T"), QStringLiteral("Take"));
    EXPECT_EQ(local.url(), QUrl::fromLocalFile(QStringLiteral("/music/a b#1.wav")));
    EXPECT_EQ(local.url().toLocalFile(), QStringLiteral("/music/a b#1.wav"));
    const auto network = AudioSource::network(
        QStringLiteral("https://x.example/a%20b.wav"), QStringLiteral("T"), QStringLiteral("Take"));
    // The address is already encoded, so it must not be encoded again: %20 may not turn into
    // %2520.
    EXPECT_EQ(network.url(), QUrl(QStringLiteral("https://x.example/a%20b.wav")));
    // A default source yields an empty URL, so a caller can tell that there is nothing to open.
    EXPECT_TRUE(AudioSource{}.url().isEmpty());
    EXPECT_FALSE(local.sameAudio(network));
}

} // namespace
} // namespace tc
