/*
 * Checks the pauses that Backoff hands out, and sendHttp against a server on the loopback
 * interface. An HTTP test first installs a handler that plays one server behaviour, then sends,
 * then waits for the callback to deliver an HttpReply. The reply is judged in steps: whether an
 * answer came at all, whether its status means success, and which Error transportError() makes of
 * a failure. The last test turns this round and waits to see that no callback comes.
 */
#include "hosted/net/backoff.h"
#include "hosted/net/http_call.h"
#include "support/loopback_http_server.h"
#include "support/store/store_harness.h"

#include <gtest/gtest.h>

namespace tc::hosted {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

TEST(BackoffTest, DelaysDoubleUpToTheCapWithJitter) {
    Backoff backoff(100, 1000, 7);
    // The n-th delay lies in [cap / 2, cap] with cap = min(1000, 100 * 2^n). The fifth would have
    // a cap of 1600, so it is held at 1000 and gives 500 to 1000, as does the sixth. Ranges are
    // checked, not exact values, because of the jitter.
    const std::vector<std::pair<int, int>> bounds = {
        {50, 100}, {100, 200}, {200, 400}, {400, 800}, {500, 1000}, {500, 1000}};
    for (const auto& [low, high] : bounds) {
        const int delay = backoff.nextDelayMs();
        EXPECT_GE(delay, low);
        EXPECT_LE(delay, high);
    }
    backoff.reset();
    // Without the reset the next delay would be at least 500, so a value up to 100 proves that the
    // doubling started over.
    EXPECT_LE(backoff.nextDelayMs(), 100);
    // Asked to slow down: at the cap at once, until reset.
    backoff.toMax();
    // Three draws, since asking for a delay must not leave the cap either.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(backoff.nextDelayMs(), 500);
    backoff.reset();
    EXPECT_LE(backoff.nextDelayMs(), 100);
}

class HttpCallTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test sends to a server that
    // is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    HttpReply send(const QByteArray& verb,
                   const QByteArray& body,
                   int timeoutMs = 5000,
                   qint64 maxReplyBytes = HttpOptions::kDefaultMaxReplyBytes) {
        std::optional<HttpReply> reply;
        sendHttp(network,
                 jsonRequest(server.baseUrl().resolved(QUrl(QStringLiteral("/x?a=1")))),
                 verb,
                 body,
                 HttpOptions{timeoutMs, maxReplyBytes},
                 &context,
                 [&](HttpReply r) { reply = std::move(r); });
        // This wait is longer than the default request timeout of 5000 ms, so a silent server is
        // reported by the call itself. If no callback comes, the test is marked failed and goes on
        // with an empty reply.
        EXPECT_TRUE(tc::testing::waitFor([&] { return reply.has_value(); }, 10000));
        return reply.value_or(HttpReply{});
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QObject context;
};

TEST_F(HttpCallTest, AnAnswerCarriesStatusHeadersAndBody) {
    server.setHandler([](const HttpRequest& request) {
        HttpResponse response = HttpResponse::json(201, "{\"got\":\"" + request.body + "\"}");
        response.headers.append(
            {"X-Thing", request.query().queryItemValue(QStringLiteral("a")).toLatin1()});
        return response;
    });
    const HttpReply reply = send("POST", "abc");
    EXPECT_EQ(reply.status, 201);
    EXPECT_TRUE(reply.success());
    // The handler set "X-Thing" from the query a=1 that send() puts in the URL; asking in lower
    // case shows that header names are matched without regard to case.
    EXPECT_EQ(reply.header("x-thing"), QByteArray("1"));
    EXPECT_EQ(reply.json()[QStringLiteral("got")].toString(), QStringLiteral("abc"));
    EXPECT_EQ(server.requests().value(0).method, QByteArray("POST"));
}

TEST_F(HttpCallTest, AnErrorStatusIsAnAnswerNotATransportFailure) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(503, "{}"); });
    const HttpReply reply = send("GET", {});
    // answered() holds for a 503 while success() does not, so a caller can tell a refusing server
    // from an unreachable one.
    EXPECT_TRUE(reply.answered());
    EXPECT_FALSE(reply.success());
    EXPECT_EQ(reply.status, 503);
}

TEST_F(HttpCallTest, ADroppedConnectionAndASilentServerFailAsUnavailable) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::dropped(); });
    const HttpReply dropped = send("POST", "x");
    EXPECT_FALSE(dropped.answered());
    EXPECT_EQ(transportError(dropped).code, ErrorCode::Unavailable);

    server.setHandler([](const HttpRequest&) { return HttpResponse::stalled(); });
    // A short timeout of 300 ms ends the stalled request; timedOut then tells it from other
    // failures, though the error code is the same as for a dropped connection.
    const HttpReply silent = send("GET", {}, 300);
    EXPECT_FALSE(silent.answered());
    EXPECT_TRUE(silent.timedOut);
    EXPECT_EQ(transportError(silent).code, ErrorCode::Unavailable);
}

// An answer longer than the limit is abandoned, whether its length is
// announced or only shows as it arrives, and fails saying why.
TEST_F(HttpCallTest, AnAnswerOverTheSizeLimitFailsClearly) {
    struct Row {
        qint64 bodyBytes;
        qint64 limit;
        bool announced; // with a Content-Length
        bool fits;
    };
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. A limit of 0 means
    // none, so the last row's 4 MiB arrive whole. Chunked rows have no announced length, so there
    // the excess shows only while the body is read.
    for (const Row& row : {Row{1000, 1000, true, true},
                           Row{1001, 1000, true, false},
                           Row{4 << 20, 1 << 20, true, false},
                           Row{4 << 20, 1 << 20, false, false},
                           Row{4 << 20, 0, false, true}}) {
        SCOPED_TRACE(row.bodyBytes);
        SCOPED_TRACE(row.announced);
        server.setHandler([&row](const HttpRequest&) {
            HttpResponse response = HttpResponse::json(200, QByteArray(row.bodyBytes, 'x'));
            response.chunked = !row.announced;
            return response;
        });
        const HttpReply reply = send("GET", {}, 5000, row.limit);
        EXPECT_EQ(reply.success(), row.fits);
        EXPECT_EQ(reply.tooLarge, !row.fits);
        if (row.fits) {
            EXPECT_EQ(reply.body.size(), row.bodyBytes);
            continue;
        }
        // The server did send a 200, but an oversized reply counts as unanswered and keeps no
        // partial body, so a caller cannot take a cut-off body for a whole one.
        EXPECT_FALSE(reply.answered());
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_FALSE(reply.timedOut);
        const Error error = transportError(reply);
        EXPECT_EQ(error.code, ErrorCode::ResourceExhausted);
        EXPECT_TRUE(error.message.contains(QString::number(row.limit)))
            << error.message.toStdString();
    }
}

// Qt's client sends a request again when the connection closes before any
// answer; a request that must not be applied twice is sent once.
TEST_F(HttpCallTest, ARequestThatMustNotBeResentIsSentOnce) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::dropped(); });
    for (const bool mayResend : {true, false}) {
        SCOPED_TRACE(mayResend);
        // The count below must cover this round only; sends left from the first round would make
        // the second look resent.
        server.clearRequests();
        std::optional<HttpReply> reply;
        HttpOptions options;
        options.transportMayResend = mayResend;
        sendHttp(network,
                 jsonRequest(server.baseUrl()),
                 "POST",
                 "{\"writes\":[]}",
                 options,
                 &context,
                 [&](HttpReply r) { reply = std::move(r); });
        ASSERT_TRUE(tc::testing::waitFor([&] { return reply.has_value(); }, 10000));
        EXPECT_FALSE(reply->answered());
        EXPECT_EQ(transportError(*reply).code, ErrorCode::Unavailable);
        // With resending allowed more than one request must arrive, otherwise at most one; reading
        // the first request's body below needs at least one.
        EXPECT_EQ(server.requestCount() > 1, mayResend) << server.requestCount();
        EXPECT_EQ(server.requests().first().body, QByteArray("{\"writes\":[]}"));
    }
}

TEST_F(HttpCallTest, NoAnswerReachesAContextThatIsGone) {
    server.setHandler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::json(200, "{}");
        response.delayMs = 100;
        return response;
    });
    bool called = false;
    {
        // The context dies at the end of this block, before the answer that the server holds back
        // for 100 ms. The flag lives outside it, so a late callback could still be seen.
        QObject shortLived;
        sendHttp(
            network, jsonRequest(server.baseUrl()), "GET", {}, {}, &shortLived, [&](HttpReply) {
                called = true;
            });
    }
    tc::testing::waitFor([&] { return server.requestCount() == 1; });
    // The condition is never true, so this waits the full 300 ms, well past the delayed answer,
    // before the flag is checked.
    tc::testing::waitFor([] { return false; }, 300);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace tc::hosted
