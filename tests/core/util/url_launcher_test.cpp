/*
 * Checks which addresses launchURL hands on and how it reports failure. A fake opener records the
 * URLs it receives in place of a browser, so the tests can tell an address refused beforehand from
 * one the opener itself couldn't open. Accepted and refused addresses each have a table, run
 * through a fixture that holds the fake.
 */
#include "core/util/url_launcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tc {
namespace {

class FakeOpener : public UrlOpener {
public:
    Status openUrl(const QUrl& url) override {
        // Recorded before the failure check, so a call that fails still counts as a call.
        opened.push_back(url);
        if (failure) {
            return *failure;
        }
        return Done{};
    }

    std::vector<QUrl> opened;
    // When set, openUrl returns this error; by default it succeeds.
    std::optional<Error> failure;
};

class LaunchUrlTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no recorded URL or failure carries over.
    FakeOpener opener;
};

// Takes its parameter through WithParamInterface because the shared fixture has none, which lets
// TEST_F use that fixture directly.
class OpensTest : public LaunchUrlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpensTest, HandsWebAndMailAddressesToTheOpener) {
    const QString url = QString::fromUtf8(GetParam());
    const Status status = launchURL(url, opener);
    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    // Guards the call to front() below, which is undefined on an empty vector.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened.front(), QUrl(url));
}

// The scheme matches in any case, and a mailto address needs no host. Non-ASCII hosts, characters
// such as | and a stray percent sign are accepted as well, and the opener must get the same QUrl
// that the text itself gives.
INSTANTIATE_TEST_SUITE_P(LaunchUrl,
                         OpensTest,
                         ::testing::Values("https://example.com/support?a=1#x",
                                           "http://example.com",
                                           "HTTPS://Example.com/Path",
                                           "mailto:help@example.com",
                                           "https://example.com/a%20b",
                                           "https://bücher.example/",
                                           "https://example.com/a|b?q=[1]",
                                           "https://example.com/100%zz"));

class RefusesTest : public LaunchUrlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusesTest, RefusesOtherAddressesWithoutAskingTheOpener) {
    const QString url = QString::fromUtf8(GetParam());
    const Status status = launchURL(url, opener);
    ASSERT_FALSE(status.ok());
    // Refusal has to come before the opener is called, not from its answer.
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(status.error().code, ErrorCode::InvalidArgument);
    // The address appears exactly as it was given, followed by a reason whose wording is left
    // open.
    EXPECT_TRUE(status.error().message.startsWith(QStringLiteral("Could not launch ") + url +
                                                  QStringLiteral(": ")))
        << status.error().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(LaunchUrl,
                         RefusesTest,
                         ::testing::Values("",
                                           "javascript:alert(1)",
                                           "JaVaScRiPt:alert(1)",
                                           " javascript:alert(1)",
                                           "java\tscript:alert(1)",
                                           "java\nscript:alert(1)",
                                           "\x01javascript:alert(1)",
                                           "https://example.com/\x7f",
                                           "https://exa mple.com",
                                           "https://example.com\xe2\x80\x8b", // zero-width space
                                           "javascript&#58;alert(1)",
                                           "&#106;avascript:alert(1)",
                                           "&#x6A;avascript:alert(1)",
                                           "java%73cript:alert(1)",
                                           "%6Aavascript:alert(1)",
                                           "data:text/html,<script>alert(1)</script>",
                                           "file:///etc/passwd",
                                           "FILE:///etc/passwd",
                                           "smb://server/share",
                                           "vbscript:msgbox(1)",
                                           "example.com/page",
                                           "//example.com/page",
                                           ":no-scheme",
                                           "1http://example.com",
                                           "http:javascript:alert(1)",
                                           "https://",
                                           "https://[::1",
                                           "mailto:"));

// The opener's error code is kept, so Unavailable stays distinct from the InvalidArgument of a
// refused address. Its message becomes the reason after the address.
TEST_F(LaunchUrlTest, ReportsTheOpenersFailureWithTheAddress) {
    opener.failure = Error{ErrorCode::Unavailable, QStringLiteral("no browser")};
    const Status status = launchURL(QStringLiteral("https://example.com"), opener);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, ErrorCode::Unavailable);
    EXPECT_EQ(status.error().message,
              QStringLiteral("Could not launch https://example.com: no browser"));
}

} // namespace
} // namespace tc
