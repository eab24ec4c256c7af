// The signed-in user's own search key: fetched from the deployment's
// callable at sign-in, kept fresh, replaced when the service refuses it, and
// the only thing between a user and the others' records (the search host
// here checks its restrictions as the service does).

#include "core/search/lk_algolia_manager.h"
#include "hosted/search/hosted_search_service.h"
#include "hosted/search/search_key_source.h"
#include "support/fixed_token_source.h"
#include "support/log_capture.h"
#include "support/loopback_search_server.h"
#include "support/secured_search_key.h"
#include "support/store/store_harness.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tc::hosted {
namespace {

using testing::FixedTokenSource;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::LoopbackSearchServer;
using testing::waitFor;

const QString kAppId = QStringLiteral("APPID12345");
// The loopback search host is built with this key and KeyIssuer derives every user's key from it,
// so the host can check them. The configuration given to the service does not contain it.
const QString kParentKey = QStringLiteral("parent-search-only-key");

// Ages keys on the client's side only. The end date inside a key comes from the system clock, so
// moving this one makes a key stale for UserSearchKeys while the search host still accepts it.
class FakeClock : public SteadyClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 1000;
};

// The deployment's "searchKey" callable: a key for the uid of the caller's
// token ("token-<uid>"), restricted as the deployment restricts it, valid for
// the next entry of `validFor` seconds (an hour when empty; a negative one
// is already past, as from a server whose clock is wrong), claiming
// `expiresIn` seconds.
struct KeyIssuer {
    LoopbackHttpServer server;
    std::deque<qint64> validFor;
    qint64 expiresIn = 3600;
    // While set, it answers every request, and issuedFor does not grow.
    std::optional<HttpResponse> refusal;
    QStringList issuedFor; // the uid of every key made

    KeyIssuer() {
        // The handler keeps a pointer to this object, so the issuer has to stay where it was
        // built; the fixture holds it as a plain member.
        server.setHandler([this](const HttpRequest& request) { return answer(request); });
    }

    // Checks come before the side effects: a refused request neither adds to issuedFor nor uses up
    // an entry of validFor. A test may put its own handler in front and still call this for the
    // answer.
    HttpResponse answer(const HttpRequest& request) {
        if (refusal)
            return *refusal;
        const QByteArray auth = request.header("authorization");
        if (request.path() != QLatin1String("/searchKey") || !auth.startsWith("Bearer token-"))
            return HttpResponse::json(
                401, R"({"error":{"status":"UNAUTHENTICATED","message":"Sign in."}})");
        // "Bearer token-" has 13 characters, so "Bearer token-ann" leaves "ann".
        const QString uid = QString::fromUtf8(auth.mid(13));
        issuedFor << uid;
        qint64 valid = 3600;
        if (!validFor.empty()) {
            valid = validFor.front();
            validFor.pop_front();
        }
        // Real time, because the search host compares it with the present: -60 gives a key that
        // ended a minute ago.
        const qint64 until = QDateTime::currentSecsSinceEpoch() + valid;
        // (Joined by hand: "%2C" would be read as a placeholder of arg().)
        const QString restrictions =
            QStringLiteral("filters=") +
            QString::fromLatin1(
                QUrl::toPercentEncoding(QStringLiteral("read_allowed:\"%1\"").arg(uid))) +
            QStringLiteral("&restrictIndices=sets%2Cplaylists%2Ctracks&validUntil=") +
            QString::number(until);
        // expires_in is independent of valid_until. With validFor at -60 the answer still claims
        // 3600 seconds, so the client takes the key for fresh and learns otherwise only from the
        // search host.
        const QJsonObject result{
            {QStringLiteral("key"), testing::makeSecuredKey(kParentKey, restrictions)},
            {QStringLiteral("valid_until"), until},
            {QStringLiteral("expires_in"), expiresIn}};
        return HttpResponse::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson());
    }
};

// The readers decide who can find the record, as the issued key filters on read_allowed. Each name
// starts with "Intro", so the query matches all of the records and only the key tells them apart.
QJsonObject track(const QString& id, const QJsonArray& readers) {
    return QJsonObject{{QStringLiteral("objectID"), id},
                       {QStringLiteral("track_name"), QStringLiteral("Intro ") + id},
                       {QStringLiteral("is_deleted"), false},
                       {QStringLiteral("read_allowed"), readers}};
}

class UserSearchKeyTest : public ::testing::Test {
protected:
    // Both servers listen before their addresses are copied into the configuration, and the
    // configuration is complete before the key source and the service are built from it.
    void SetUp() override {
        ASSERT_TRUE(issuer.server.listen());
        search.applyAppSettings();
        search.addRecord(QStringLiteral("tracks"),
                         track(QStringLiteral("ann1"), {QStringLiteral("ann")}));
        search.addRecord(QStringLiteral("tracks"),
                         track(QStringLiteral("bob1"), {QStringLiteral("bob")}));
        search.addRecord(
            QStringLiteral("tracks"),
            track(QStringLiteral("both"), {QStringLiteral("ann"), QStringLiteral("bob")}));
        ASSERT_TRUE(search.listen());
        config.backend = BackendKind::Hosted;
        config.projectId = QStringLiteral("demo-test");
        config.searchAppId = kAppId;
        config.searchHosts = {search.baseUrl()};
        config.functionsBaseUrl = issuer.server.baseUrl();
        keys = std::make_unique<UserSearchKeys>(config, tokens, network, clock);
        // The service takes its keys from the object made just above, so the two are created in
        // this order and, by the order of the members, destroyed in the opposite one.
        service = std::make_unique<HostedSearchService>(config, *keys, &network, clock);
    }

    // The token is set first because userChanged starts the fetch that carries it; the other way
    // round, the issuer could see the previous user's token.
    void signIn(const QString& uid) {
        tokens.current = QStringLiteral("token-") + uid;
        keys->userChanged(uid);
    }

    // The ids found by a query of the tracks index that asks for no filter
    // at all (as someone who edits the app's queries would send it).
    Result<QStringList> unfilteredSearch() {
        SearchQuery query;
        query.indexName = QStringLiteral("tracks");
        query.query = QStringLiteral("intro");
        query.hitsPerPage = 10;
        std::optional<Result<SearchResponse>> answer;
        service->search(query, &context, [&](Result<SearchResponse> r) { answer = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
        if (!answer)
            return Error{ErrorCode::Unknown, QStringLiteral("no answer")};
        if (!answer->ok())
            return answer->error();
        QStringList ids;
        for (const SearchHit& hit : (*answer)->hits)
            ids << hit.objectID;
        // Sorted, so that the tests compare which records were found and not how the host ranked
        // them.
        ids.sort();
        return ids;
    }

    HostedConfig config;
    FakeClock clock;
    QNetworkAccessManager network;
    FixedTokenSource tokens;
    KeyIssuer issuer;
    LoopbackSearchServer search{kAppId, kParentKey};
    // Declared after the clock, network and tokens it was built with and before the service that
    // uses it, so that each is destroyed before what it depends on.
    std::unique_ptr<UserSearchKeys> keys;
    std::unique_ptr<HostedSearchService> service;
    QObject context;
};

TEST_F(UserSearchKeyTest, TheKeyFetchedAtSignInFindsOnlyTheUsersRecordsWhateverTheQuerySays) {
    signIn(QStringLiteral("ann"));
    // Waits for the fetch that sign-in started. The list of issued keys must still have one entry
    // after the search, which shows that the search used that key and asked for no other.
    ASSERT_TRUE(waitFor([&] { return issuer.issuedFor.size() == 1; }));
    const auto found = unfilteredSearch();
    ASSERT_TRUE(found.ok()) << found.error().toString().toStdString();
    EXPECT_EQ(*found, (QStringList{QStringLiteral("ann1"), QStringLiteral("both")}));
    EXPECT_EQ(issuer.issuedFor, QStringList{QStringLiteral("ann")}) << "fetched once, at sign-in";
}

TEST_F(UserSearchKeyTest, AnExpiredKeyIsReplacedAndTheSearchAnswersAsIfNothingHappened) {
    // One entry only: the first key ended a minute ago, and with the queue then empty the second
    // lasts an hour. Hence one refused query, two keys issued, and the two hits ann can read, ann1
    // and both.
    issuer.validFor = {-60}; // the first key is refused, the next is good
    signIn(QStringLiteral("ann"));
    LKAlgoliaManager manager;
    manager.setSearchService(service.get());
    manager.setCurrentUserUid([] { return QStringLiteral("ann"); });
    test::LogCapture log;
    std::optional<Result<std::vector<SearchHit>>> answer;
    manager.algoliaQueryReportingFailure(
        QStringLiteral("tracks"),
        QStringLiteral("intro"),
        &context,
        [&](Result<std::vector<SearchHit>> r) { answer = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->ok()) << answer->error().toString().toStdString();
    EXPECT_EQ((*answer)->size(), 2U);
    EXPECT_EQ(search.refusedQueries(), 1);
    EXPECT_EQ(issuer.issuedFor.size(), 2);
    const QString all = log.lines().join(QLatin1Char('\n'));
    // The refusal was overcome inside the service, so the manager has no error to log; the
    // identity token must not show up there either.
    EXPECT_FALSE(all.contains(QStringLiteral("Algolia error"))) << all.toStdString();
    EXPECT_FALSE(all.contains(tokens.current)) << all.toStdString();
}

TEST_F(UserSearchKeyTest, ASecondRefusalIsFinal) {
    // Three bad keys are ready but only two are taken: one from sign-in and one after the first
    // refusal. The third would be used only if the service kept on trying.
    issuer.validFor = {-60, -60, -60};
    signIn(QStringLiteral("ann"));
    const auto found = unfilteredSearch();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, ErrorCode::PermissionDenied);
    EXPECT_EQ(search.refusedQueries(), 2);
    EXPECT_EQ(issuer.issuedFor.size(), 2);
}

TEST_F(UserSearchKeyTest, TheKeyIsFetchedAgainBeforeItRunsOut) {
    // By the timer, without a search: a one-second key, renewed after 0.9 s.
    issuer.expiresIn = 1;
    signIn(QStringLiteral("ann"));
    ASSERT_TRUE(waitFor([&] { return issuer.issuedFor.size() == 2; }, 5000));

    // And by the next search when the timer is late (a computer that slept):
    // an hour's key counts as stale five minutes before its end.
    issuer.expiresIn = 3600;
    // The second key was still issued for one second, so the timer fires once more without a
    // search. The third key is the hour-long one that the rest of the test ages.
    ASSERT_TRUE(waitFor([&] { return issuer.issuedFor.size() == 3; }, 5000));
    ASSERT_TRUE(unfilteredSearch().ok());
    EXPECT_EQ(issuer.issuedFor.size(), 3);
    // 55 minutes less one millisecond is 3299999 ms, just short of the 3300000 ms at which an
    // hour's key is renewed. The next millisecond makes the search fetch a fourth key. Only the
    // fake clock moves, so the real timer has no part in it.
    clock.now += 55 * 60 * 1000 - 1;
    ASSERT_TRUE(unfilteredSearch().ok());
    EXPECT_EQ(issuer.issuedFor.size(), 3);
    clock.now += 1;
    ASSERT_TRUE(unfilteredSearch().ok());
    EXPECT_EQ(issuer.issuedFor.size(), 4);
}

// Checked before any sign-in and again after signing out, where a key had been in hand and must no
// longer be used.
TEST_F(UserSearchKeyTest, NobodySignedInGetsNoKeyAndSendsNoQuery) {
    const auto before = unfilteredSearch();
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().code, ErrorCode::Unauthenticated);

    signIn(QStringLiteral("ann"));
    ASSERT_TRUE(unfilteredSearch().ok());
    keys->userChanged(std::nullopt);
    const auto after = unfilteredSearch();
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().code, ErrorCode::Unauthenticated);
    EXPECT_EQ(issuer.issuedFor.size(), 1);
    // Only the search made while signed in reached the host; the other two failed before anything
    // was sent.
    EXPECT_EQ(search.server.requestCount(), 1);
}

TEST_F(UserSearchKeyTest, TheNextUserNeverSearchesWithThePreviousUsersKey) {
    // Wraps the issuer's usual answer and delays it for one user only, so that the two keys arrive
    // in the opposite order to the sign-ins.
    issuer.server.setHandler([this](const HttpRequest& request) {
        HttpResponse response = issuer.answer(request);
        if (request.header("authorization").endsWith("ann"))
            response.delayMs = 300; // Ann's key arrives after Bob has signed in
        return response;
    });
    signIn(QStringLiteral("ann"));
    // The first request must have reached the issuer with ann's token before the user changes;
    // otherwise there would be no late answer to drop.
    ASSERT_TRUE(waitFor([&] { return issuer.server.requestCount() == 1; }));
    signIn(QStringLiteral("bob"));
    const auto found = unfilteredSearch();
    ASSERT_TRUE(found.ok()) << found.error().toString().toStdString();
    EXPECT_EQ(*found, (QStringList{QStringLiteral("bob1"), QStringLiteral("both")}));
    waitFor([] { return false; }, 400); // Ann's late answer comes and is dropped
    // Searches once more after the late key has come in: had it replaced bob's, this would find
    // ann1 instead of bob1.
    EXPECT_EQ(*unfilteredSearch(), (QStringList{QStringLiteral("bob1"), QStringLiteral("both")}));
}

// The text in says need only occur somewhere in the error message, which leaves the rest of the
// wording free to change.
struct RefusalCase {
    const char* name;
    HttpResponse answer;
    ErrorCode code;
    const char* says;
};

class SearchKeyRefusalTest : public UserSearchKeyTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SearchKeyRefusalTest, TheSearchFailsWithTheReasonAndSendsNoQuery) {
    // Set before signing in, because the fetch starts there and the search reports how it ended.
    issuer.refusal = GetParam().answer;
    signIn(QStringLiteral("ann"));
    const auto found = unfilteredSearch();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, GetParam().code);
    EXPECT_TRUE(found.error().message.contains(QLatin1String(GetParam().says)))
        << found.error().message.toStdString();
    EXPECT_EQ(search.server.requestCount(), 0);
}

// A message sent by the callable is passed on, as with "Sign in." and "INTERNAL". The 404 body is
// not JSON, so the message is the client's own and names the script to run. A 200 without a key
// still counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Answers,
    SearchKeyRefusalTest,
    ::testing::Values(
        RefusalCase{"NotSignedIn",
                    HttpResponse::json(
                        401, R"({"error":{"status":"UNAUTHENTICATED","message":"Sign in."}})"),
                    ErrorCode::Unauthenticated,
                    "Sign in."},
        RefusalCase{"NoSuchFunction",
                    HttpResponse::json(404, "Not Found"),
                    ErrorCode::NotFound,
                    "deploy-hosted.sh"},
        RefusalCase{
            "FunctionFails",
            HttpResponse::json(500, R"({"error":{"status":"INTERNAL","message":"INTERNAL"}})"),
            ErrorCode::Unavailable,
            "INTERNAL"},
        RefusalCase{"NoKeyInTheAnswer",
                    HttpResponse::json(200, R"({"result":{}})"),
                    ErrorCode::Internal,
                    "holds none"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(UserSearchKeyTest, ARefusedIdentityTokenIsRefreshedOnce) {
    // The current token lacks the "token-" prefix, so the issuer answers 401 before it notes any
    // key; the refreshed one is accepted. That is why one refresh and a single issued key are
    // expected. The fields are set by hand because signIn would put in a good token at once.
    tokens.refreshed = QStringLiteral("token-ann");
    tokens.current = QStringLiteral("expired");
    keys->userChanged(QStringLiteral("ann"));
    ASSERT_TRUE(unfilteredSearch().ok());
    EXPECT_EQ(tokens.refreshes, 1);
    EXPECT_EQ(issuer.issuedFor, QStringList{QStringLiteral("ann")});
}

// The figures fit the later of the two moments. For an hour, 3600000 - 300000 = 3300000 is later
// than nine tenths, 3240000. For a minute, five minutes before the end would be negative, so 0.9 *
// 60000 = 54000 counts. A lifetime of zero gives 0, not a negative delay.
TEST(SearchKeyLifetimeTest, ARefreshComesFiveMinutesBeforeTheEndOrAtNineTenths) {
    EXPECT_EQ(UserSearchKeys::refreshAfterMs(3600'000), 3300'000);
    EXPECT_EQ(UserSearchKeys::refreshAfterMs(60'000), 54'000);
    EXPECT_EQ(UserSearchKeys::refreshAfterMs(0), 0);
}

// Settings are added without clearing the earlier ones, so each step also shows which one wins: a
// base address over the emulator, and the emulator over the public address. Project and region are
// part of the emulator's path, while a base address gets only the function's name appended. With
// no region set, us-central1 is used.
TEST(HostedConfigFunctionsTest, TheCallablesAddressFollowsTheDeployment) {
    HostedConfig config;
    config.projectId = QStringLiteral("band-project");
    EXPECT_EQ(config.functionUrl(QStringLiteral("searchKey")).toString(),
              QStringLiteral("https://us-central1-band-project.cloudfunctions.net/searchKey"));
    config.functionsRegion = QStringLiteral("europe-west1");
    config.functionsEmulatorHost = QStringLiteral("127.0.0.1:5001");
    EXPECT_EQ(config.functionUrl(QStringLiteral("searchKey")).toString(),
              QStringLiteral("http://127.0.0.1:5001/band-project/europe-west1/searchKey"));
    config.functionsBaseUrl = QUrl(QStringLiteral("https://functions.example/base"));
    EXPECT_EQ(config.functionUrl(QStringLiteral("searchKey")).toString(),
              QStringLiteral("https://functions.example/base/searchKey"));
}

} // namespace
} // namespace tc::hosted
