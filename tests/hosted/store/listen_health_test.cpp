// The live stream's health on the scripted gRPC server: reconnections back
// off and start again only after a healthy call, listeners learn when the
// stream is not live and when it is again, a connection cut silently is
// noticed, and a change of user closes the call that carries the previous
// user's token.

#include "hosted/store/hosted_document_store.h"
#include "listen_scripted_server.h"
#include "listen_test_support.h"
#include "support/fixed_token_source.h"
#include "support/loopback_tcp_proxy.h"
#include "support/store/store_harness.h"

#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>

namespace tc::hosted {
namespace {

using tc::testing::FixedTokenSource;
using tc::testing::waitFor;
using testing::ScriptedListenServer;
using Call = ScriptedListenServer::Call;

const QString kDocuments = QStringLiteral("projects/p/databases/(default)/documents");

Call snapshot(std::optional<grpc::StatusCode> endWith, const QByteArray& resumeToken = "token-1") {
    return {
        {ScriptedListenServer::targetChange(ScriptedListenServer::kCurrent),
         ScriptedListenServer::targetChange(ScriptedListenServer::kNoChange, resumeToken, true)},
        endWith};
}
// The service takes the target, then ends the call.
Call acknowledgedThenEnded(grpc::StatusCode code) {
    return {{ScriptedListenServer::targetChange(ScriptedListenServer::kAdd)}, code};
}

// A clock that moves only when told.
class ManualClock : public SteadyClock {
public:
    qint64 nowMs() const override { return m_now; }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now{0};
};

// The reconnection delays the stream chose, in order (from its thread).
class Delays {
public:
    std::function<void(int)> recorder() {
        return [this](int delay) {
            QMutexLocker lock(&m_mutex);
            m_delays.push_back(delay);
        };
    }
    std::vector<int> all() const {
        QMutexLocker lock(&m_mutex);
        return m_delays;
    }
    std::size_t count() const { return all().size(); }

private:
    mutable QMutex m_mutex;
    std::vector<int> m_delays;
};

ListenStream::Target documentTarget(const char* path) {
    return {{}, {}, kDocuments + QLatin1Char('/') + QLatin1String(path)};
}

struct StormCase {
    const char* name;
    grpc::StatusCode code;
    bool slowsDown; // every delay at the backoff's cap
};

void PrintTo(const StormCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenBackoffTest : public ::testing::TestWithParam<StormCase> {};

// Each call is answered and then ended: the answer must not start the
// backoff again, or the stream calls again at once, forever.
TEST_P(ListenBackoffTest, CallsThatEndAfterAnAnswerBackOff) {
    const StormCase& c = GetParam();
    constexpr int kInitial = 8;
    constexpr int kMax = 400;
    ScriptedListenServer server({acknowledgedThenEnded(c.code)});
    FixedTokenSource tokens;
    Delays delays;
    ListenOptions options;
    options.backoffInitialMs = kInitial;
    options.backoffMaxMs = kMax;
    options.reconnectScheduled = delays.recorder();
    Deliveries live;
    ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens, options);
    stream.add(documentTarget("c/d"), &live.context, live.callback());
    const std::size_t wanted = c.slowsDown ? 3 : 7;
    ASSERT_TRUE(waitFor([&] { return delays.count() >= wanted; }, 20000));

    const std::vector<int> chosen = delays.all();
    for (std::size_t n = 0; n < wanted; ++n) {
        SCOPED_TRACE(n);
        const int cap = c.slowsDown ? kMax : std::min(kMax, kInitial << n);
        EXPECT_GE(chosen[n], cap / 2);
        EXPECT_LE(chosen[n], cap);
    }
    EXPECT_LE(server.seen().size(), delays.count() + 1);
    EXPECT_EQ(live.count(), 0u) << "nothing final: the stream keeps trying";
}

INSTANTIATE_TEST_SUITE_P(
    Codes,
    ListenBackoffTest,
    ::testing::Values(StormCase{"resource_exhausted", grpc::StatusCode::RESOURCE_EXHAUSTED, true},
                      StormCase{"unavailable", grpc::StatusCode::UNAVAILABLE, false},
                      StormCase{"internal", grpc::StatusCode::INTERNAL, false},
                      StormCase{"aborted", grpc::StatusCode::ABORTED, false},
                      StormCase{"deadline_exceeded", grpc::StatusCode::DEADLINE_EXCEEDED, false}),
    [](const auto& param) { return std::string(param.param.name); });

// After three failed calls, a call that ends: the backoff starts again only
// if that call was healthy (consistent, and open long enough).
TEST(ListenHealthTest, TheBackoffStartsAgainOnlyAfterAHealthyCall) {
    struct Row {
        const char* name;
        bool consistent;
        qint64 openMs; // on the test's clock
        bool startsAgain;
    };
    for (const Row& row : {Row{"consistent and open long enough", true, 11'000, true},
                           Row{"consistent but brief", true, 5'000, false},
                           Row{"open long but never consistent", false, 11'000, false}}) {
        SCOPED_TRACE(row.name);
        const Call fourth =
            row.consistent ? snapshot(std::nullopt)
                           : Call{{ScriptedListenServer::targetChange(ScriptedListenServer::kAdd)},
                                  std::nullopt};
        ScriptedListenServer server({acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                     acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                     acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                     fourth,
                                     snapshot(std::nullopt)});
        FixedTokenSource tokens;
        ManualClock clock;
        Delays delays;
        ListenOptions options;
        options.backoffInitialMs = 8;
        options.backoffMaxMs = 4000;
        options.clock = &clock;
        options.reconnectScheduled = delays.recorder();
        Deliveries live;
        ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens, options);
        stream.add(documentTarget("c/d"), &live.context, live.callback());
        ASSERT_TRUE(waitFor(
            [&] {
                const auto seen = server.seen();
                return seen.size() == 4 && !seen[3].requests.empty() &&
                       (!row.consistent || live.count() == 1);
            },
            10000));
        clock.advance(row.openMs);
        ASSERT_TRUE(server.end(3, grpc::StatusCode::UNAVAILABLE));
        ASSERT_TRUE(waitFor([&] { return delays.count() == 4; }, 10000));
        const int after = delays.all()[3];
        if (row.startsAgain)
            EXPECT_LE(after, 8);
        else
            EXPECT_GE(after, 32) << "the fourth delay of a run: at least half of 8 * 2^3";
    }
}

// Listeners of the store learn that the stream is not live after repeated
// failures, and that it is live again once a consistent snapshot arrives.
TEST(ListenHealthTest, ListenersLearnWhenTheStreamIsNotLiveAndWhenItIsAgain) {
    ScriptedListenServer server({acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                 acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                 acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                 acknowledgedThenEnded(grpc::StatusCode::UNAVAILABLE),
                                 snapshot(std::nullopt)});
    FixedTokenSource tokens;
    ListenOptions options;
    options.backoffInitialMs = 5;
    options.backoffMaxMs = 20;
    options.failuresBeforeNotLive = 3;
    const HostedConfig config = emulatorConfig(server.host(), QStringLiteral("p"));
    ListenStream stream(config, tokens, options);
    ListenStreamTargets targets(stream);
    QNetworkAccessManager network;
    HostedDocumentStore store(config, tokens, network, &targets);
    QObject context;
    std::vector<bool> changes;
    Subscription liveness =
        store.watchLive(&context, [&changes](bool live) { changes.push_back(live); });
    std::vector<Result<DocumentSnapshot>> got;
    Subscription doc =
        store.watchDocument(DocumentReference(QStringLiteral("c/d")),
                            &context,
                            [&got](Result<DocumentSnapshot> r) { got.push_back(r); });
    EXPECT_TRUE(store.isLive());
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2 && got.size() == 1; }, 10000));
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(store.isLive());
    EXPECT_EQ(server.seen().size(), 5u);
    ASSERT_FALSE(got[0]);
    EXPECT_EQ(got[0].error().code, ErrorCode::NotFound) << "the missing document, once";
}

// A connection that goes silent without closing (a suspend, a NAT that
// forgot it) is noticed by the pings, and the targets resume on a new call
// with their resume tokens.
TEST(ListenHealthTest, ASilentlyCutConnectionIsNoticedAndResumed) {
    ScriptedListenServer server({snapshot(std::nullopt, "resume-here"), snapshot(std::nullopt)});
    tc::testing::LoopbackTcpProxy proxy(
        static_cast<quint16>(server.host().section(QLatin1Char(':'), -1).toUInt()));
    ASSERT_TRUE(proxy.listen());
    FixedTokenSource tokens;
    ListenOptions options;
    options.backoffInitialMs = 10;
    options.emulatorKeepaliveTimeMs = 300; // a loopback server: an emulator host
    options.keepaliveTimeoutMs = 300;
    Deliveries live;
    ListenStream stream(emulatorConfig(proxy.host(), QStringLiteral("p")), tokens, options);
    stream.add(documentTarget("c/d"), &live.context, live.callback());
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 10000));

    proxy.freezeOpenConnections();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto seen = server.seen();
            return seen.size() == 2 && !seen[1].requests.empty();
        },
        10000))
        << "the silent call was never given up";
    EXPECT_TRUE(server.seen()[1].requests[0].contains("resume-here"));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(live.count(), 1u) << "nothing changed, nothing delivered again";
}

std::string authorization(const ScriptedListenServer::Seen& seen) {
    auto it = seen.metadata.find("authorization");
    return it == seen.metadata.end() ? std::string() : it->second;
}

bool addsDocument(const ScriptedListenServer::Seen& seen, const char* path) {
    for (const QByteArray& request : seen.requests) {
        if (request.contains((kDocuments + QLatin1Char('/') + QLatin1String(path)).toUtf8()))
            return true;
    }
    return false;
}

// Alice signs out and Bob signs in: the call opened with Alice's token is
// closed, and Bob's targets (and any still open) go on a new call with his
// token, listened to afresh (not from Alice's resume tokens).
TEST(ListenUserChangeTest, AChangeOfUserClosesTheCallAndTheNewUsersTargetsCarryTheirToken) {
    ScriptedListenServer server({snapshot(std::nullopt, "alices-view"), snapshot(std::nullopt)});
    FixedTokenSource tokens(QStringLiteral("alice"));
    ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens);
    stream.setSignedInUser(QStringLiteral("alice"));
    Deliveries kept;
    Deliveries hers;
    stream.add(documentTarget("c/kept"), &kept.context, kept.callback());
    const int herTarget = stream.add(documentTarget("c/hers"), &hers.context, hers.callback());
    ASSERT_TRUE(waitFor([&] { return kept.count() == 1 && hers.count() == 1; }, 10000));

    stream.remove(herTarget);
    tokens.current = QStringLiteral("bob");
    stream.setSignedInUser(QString());
    stream.setSignedInUser(QStringLiteral("bob"));
    Deliveries his;
    stream.add(documentTarget("c/his"), &his.context, his.callback());

    ASSERT_TRUE(waitFor(
        [&] {
            const auto seen = server.seen();
            return seen.size() >= 2 && addsDocument(seen.back(), "c/his") &&
                   addsDocument(seen.back(), "c/kept");
        },
        10000));
    const auto seen = server.seen();
    EXPECT_EQ(authorization(seen.front()), "Bearer alice");
    EXPECT_FALSE(addsDocument(seen.front(), "c/his")) << "never on Alice's call";
    EXPECT_EQ(authorization(seen.back()), "Bearer bob");
    for (const QByteArray& request : seen.back().requests)
        EXPECT_FALSE(request.contains("alices-view"));
    EXPECT_FALSE(server.push(0, ScriptedListenServer::targetChange(0))) << "Alice's call is closed";
}

} // namespace
} // namespace tc::hosted

namespace tc::hosted {
namespace {

// Calls that end as soon as they start while targets keep coming: a request
// is never written on a call that gRPC has finished with.
TEST(ListenCallTest, CallsThatEndAtOnceWhileTargetsComeNeverBreakTheStream) {
    ScriptedListenServer server({Call{{}, grpc::StatusCode::UNAVAILABLE}});
    FixedTokenSource tokens;
    ListenOptions options;
    options.backoffInitialMs = 1;
    options.backoffMaxMs = 2;
    options.failuresBeforeNotLive = 1000;
    ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens, options);
    std::vector<std::unique_ptr<Deliveries>> live;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < 3000; ++round) {
        live.push_back(std::make_unique<Deliveries>());
        const QByteArray path = "c/d" + QByteArray::number(round);
        stream.add(
            documentTarget(path.constData()), &live.back()->context, live.back()->callback());
        waitFor([] { return false; }, 2);
    }
    EXPECT_GT(server.seen().size(), 10u);
}

} // namespace
} // namespace tc::hosted
