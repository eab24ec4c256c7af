#include "listen_scripted_server.h"
#include "listen_test_support.h"
#include "support/fixed_token_source.h"
#include "support/store/store_harness.h"

#include <gtest/gtest.h>

namespace tc::hosted {
namespace {

using tc::testing::FixedTokenSource;
using tc::testing::waitFor;
using testing::ScriptedListenServer;
using Call = ScriptedListenServer::Call;

// Every target is current, then a consistent snapshot (with a resume token
// for every target): an empty set is delivered.
Call snapshot(std::optional<grpc::StatusCode> endWith, const QByteArray& resumeToken = "token-1") {
    return {
        {ScriptedListenServer::targetChange(ScriptedListenServer::kCurrent),
         ScriptedListenServer::targetChange(ScriptedListenServer::kNoChange, resumeToken, true)},
        endWith};
}
Call refused(grpc::StatusCode code) {
    return {{}, code};
}

std::string header(const ScriptedListenServer::Seen& seen, const std::string& key) {
    auto it = seen.metadata.find(key);
    return it == seen.metadata.end() ? std::string() : it->second;
}

// What the stream does with how a call ends: refresh the token once, give up,
// or reconnect with the resume token, and never deliver the same set twice.
struct ScriptCase {
    const char* name;
    std::vector<Call> calls;
    int expectedCalls;
    int expectedRefreshes;
    std::vector<std::string> expectedTokens;  // authorization per call
    std::optional<ErrorCode> expectedFailure; // else one empty set
    // What the token source answers first, one per request.
    std::deque<std::optional<ErrorCode>> tokenFailures = {};
    int expectedTokenRequests = -1; // -1: not checked
    bool signedIn = true;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenScriptedTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ListenScriptedTest, EndOfCall) {
    const ScriptCase& c = GetParam();
    ScriptedListenServer server(c.calls);
    FixedTokenSource tokens(QStringLiteral("stale"));
    tokens.refreshed = QStringLiteral("fresh");
    tokens.signedIn = c.signedIn;
    tokens.failures = c.tokenFailures;
    Deliveries live;
    {
        ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens);
        stream.add({QStringLiteral("projects/p/databases/(default)/documents"),
                    tc::testing::collectionQuery(QStringLiteral("c")),
                    {}},
                   &live.context,
                   live.callback());
        ASSERT_TRUE(waitFor(
            [&] {
                return server.seen().size() >= std::size_t(c.expectedCalls) && live.count() >= 1;
            },
            10000));
        waitFor([] { return false; }, 1500);
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), std::size_t(c.expectedCalls));
    EXPECT_EQ(tokens.refreshes, c.expectedRefreshes);
    if (c.expectedTokenRequests >= 0) {
        EXPECT_EQ(tokens.requests, c.expectedTokenRequests);
    }
    ASSERT_EQ(live.count(), 1u) << "delivered once";
    if (c.expectedFailure) {
        ASSERT_FALSE(live.all[0].ok());
        EXPECT_EQ(live.all[0].error().code, *c.expectedFailure);
    } else {
        EXPECT_EQ(live.ids(0), QStringList{});
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "/google.firestore.v1.Firestore/Listen");
        EXPECT_EQ(header(seen[i], "authorization"), c.expectedTokens.at(i));
        EXPECT_EQ(header(seen[i], "google-cloud-resource-prefix"),
                  "projects/p/databases/(default)");
        EXPECT_EQ(header(seen[i], "x-goog-request-params"),
                  "database=projects%2Fp%2Fdatabases%2F%28default%29");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls,
    ListenScriptedTest,
    ::testing::Values(
        ScriptCase{"unauthenticated_refreshes_once",
                   {refused(grpc::StatusCode::UNAUTHENTICATED), snapshot(std::nullopt)},
                   2,
                   1,
                   {"Bearer stale", "Bearer fresh"},
                   std::nullopt},
        ScriptCase{"unauthenticated_twice_gives_up",
                   {refused(grpc::StatusCode::UNAUTHENTICATED)},
                   2,
                   1,
                   {"Bearer stale", "Bearer fresh"},
                   ErrorCode::Unauthenticated},
        // An answer before the refusal does not count as the token taken:
        // the refreshed token refused too ends it, instead of refreshing on
        // and on without a pause.
        ScriptCase{"unauthenticated_after_an_answer_twice_gives_up",
                   {Call{{ScriptedListenServer::targetChange(ScriptedListenServer::kAdd)},
                         grpc::StatusCode::UNAUTHENTICATED}},
                   2,
                   1,
                   {"Bearer stale", "Bearer fresh"},
                   ErrorCode::Unauthenticated},
        ScriptCase{"permission_denied_is_final",
                   {refused(grpc::StatusCode::PERMISSION_DENIED)},
                   1,
                   0,
                   {"Bearer stale"},
                   ErrorCode::PermissionDenied},
        ScriptCase{"unavailable_reconnects",
                   {refused(grpc::StatusCode::UNAVAILABLE),
                    refused(grpc::StatusCode::UNAVAILABLE),
                    snapshot(std::nullopt)},
                   3,
                   0,
                   {"Bearer stale", "Bearer stale", "Bearer stale"},
                   std::nullopt},
        ScriptCase{"dropped_after_a_snapshot_resumes_without_redelivering",
                   {snapshot(grpc::StatusCode::UNAVAILABLE), snapshot(std::nullopt, "token-2")},
                   2,
                   0,
                   {"Bearer stale", "Bearer stale"},
                   std::nullopt},
        ScriptCase{"nobody_signed_in_fails_without_a_call",
                   {snapshot(std::nullopt)},
                   0,
                   0,
                   {},
                   ErrorCode::Unauthenticated,
                   {},
                   1,
                   false},
        // A token that cannot be had for now (the network is down after a
        // suspend) is asked for again after the backoff.
        ScriptCase{"token_unavailable_is_asked_for_again",
                   {snapshot(std::nullopt)},
                   1,
                   0,
                   {"Bearer stale"},
                   std::nullopt,
                   {ErrorCode::Unavailable, ErrorCode::Unavailable},
                   3},
        // A refresh after "unauthenticated" that fails for now is a refresh
        // again when asked again: the refused token is not sent once more.
        ScriptCase{"refresh_unavailable_refreshes_again",
                   {refused(grpc::StatusCode::UNAUTHENTICATED), snapshot(std::nullopt)},
                   2,
                   2,
                   {"Bearer stale", "Bearer fresh"},
                   std::nullopt,
                   {std::nullopt, ErrorCode::Unavailable},
                   3},
        // A final refusal ends the targets with its code, even after
        // passing failures.
        ScriptCase{"token_refused_after_an_outage_fails_the_targets",
                   {snapshot(std::nullopt)},
                   0,
                   0,
                   {},
                   ErrorCode::Unauthenticated,
                   {ErrorCode::Unavailable, ErrorCode::Unauthenticated},
                   2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ListenScriptedResumeTest, AReconnectionReAddsTheTargetWithItsResumeToken) {
    ScriptedListenServer server(
        {snapshot(grpc::StatusCode::UNAVAILABLE, "resume-me"), snapshot(std::nullopt)});
    FixedTokenSource tokens;
    Deliveries live;
    ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens);
    stream.add({{}, {}, QStringLiteral("projects/p/databases/(default)/documents/c/d")},
               &live.context,
               live.callback());
    ASSERT_TRUE(waitFor(
        [&] { return server.seen().size() == 2 && !server.seen()[1].requests.empty(); }, 10000));
    const auto seen = server.seen();
    ASSERT_FALSE(seen[0].requests.empty());
    EXPECT_FALSE(seen[0].requests[0].contains("resume-me"));
    EXPECT_TRUE(seen[1].requests[0].contains("resume-me"));
    EXPECT_TRUE(seen[1].requests[0].contains("projects/p/databases/(default)/documents/c/d"));
}

// However a target ends here, the service is told to remove it, once: else
// it stays open on the service for the stream's life, and the stream never
// goes idle. A delivery that finds the context gone must not swallow the
// removal that the subscription's cancel asks for later.
TEST(ListenScriptedRemoveTest, AnEndedTargetIsRemovedOnTheWireOnce) {
    struct Case {
        const char* name;
        bool destroyContext;
        bool changeAfterwards; // a change of the document reaches the stream
        bool removeAfterwards;
    };
    const QString document = QStringLiteral("projects/p/databases/(default)/documents/c/d");
    for (const Case& c : {Case{"remove()", false, false, true},
                          Case{"context destroyed", true, false, false},
                          Case{"context destroyed, a change, then remove()", true, true, true}}) {
        SCOPED_TRACE(c.name);
        ScriptedListenServer server({snapshot(std::nullopt)});
        FixedTokenSource tokens;
        ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens);
        auto context = std::make_unique<QObject>();
        int calls = 0;
        const int id = stream.add({{}, {}, document}, context.get(), [&calls](auto) { ++calls; });
        ASSERT_TRUE(waitFor([&] { return calls == 1; }, 10000));

        if (c.destroyContext)
            context.reset();
        if (c.changeAfterwards) {
            ASSERT_TRUE(server.push(0, ScriptedListenServer::documentChange(document, 1, 5)));
            ASSERT_TRUE(server.push(0,
                                    ScriptedListenServer::targetChange(
                                        ScriptedListenServer::kNoChange, "token-2", true)));
            waitFor([] { return false; }, 300);
        }
        if (c.removeAfterwards)
            stream.remove(id);

        const auto removals = [&] {
            int n = 0;
            const auto seen = server.seen();
            for (const QByteArray& request : seen.at(0).requests)
                n += ScriptedListenServer::removedTarget(request) == 1;
            return n;
        };
        EXPECT_TRUE(waitFor([&] { return removals() >= 1; }, 5000));
        waitFor([] { return false; }, 300);
        EXPECT_EQ(removals(), 1);
        EXPECT_EQ(calls, 1) << "nothing after the end";
    }
}

// A call that acknowledges the target and then says nothing more is given up
// after the stall limit and made again.
TEST(ListenScriptedStallTest, ACallThatStallsBeforeItsTargetsAreCurrentIsMadeAgain) {
    ScriptedListenServer server(
        {{{ScriptedListenServer::targetChange(ScriptedListenServer::kAdd)}, std::nullopt},
         snapshot(std::nullopt)});
    FixedTokenSource tokens;
    Deliveries live;
    ListenStream stream(emulatorConfig(server.host(), QStringLiteral("p")), tokens);
    stream.add({{}, {}, QStringLiteral("projects/p/databases/(default)/documents/c/d")},
               &live.context,
               live.callback());
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 30000));
    EXPECT_EQ(server.seen().size(), 2u);
    EXPECT_EQ(live.ids(0), QStringList{});
}

} // namespace
} // namespace tc::hosted
