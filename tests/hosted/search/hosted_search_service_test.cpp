/*
 * Runs the search service against HTTP servers on the loopback interface and checks what it sends,
 * how hits turn into records, when it moves on to another host and when it must stay silent. A
 * test calls startHosts, which builds the servers and then the service over them, sets records and
 * faults on the servers, and sends a query whose callback it waits for. The servers count their
 * requests, and most tests read those counts to see which host was asked. How long a host stays
 * down follows the fake clock, which moves only when a test moves it, while the connect and read
 * limits pass in real time. The order of hosts is also checked on the pool alone, with a range of
 * seeds.
 */
#include "core/search/algolia_records.h"
#include "core/search/lk_algolia_manager.h"
#include "hosted/search/hosted_search_service.h"
#include "support/log_capture.h"
#include "support/loopback_search_server.h"
#include "support/store/store_harness.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace tc::hosted {
namespace {

using testing::HttpResponse;
using testing::LoopbackSearchServer;
using testing::waitFor;

const QString kAppId = QStringLiteral("APPID12345");
// The loopback hosts and the service's key source both get this value, so the two sides agree; one
// test also looks for this very text in the log.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Time stands still until a test adds to now, so a two-minute wait costs nothing and can be
// checked to the millisecond.
class FakeClock : public SteadyClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 1000;
};

// Search hosts on the loopback interface, the first as the read host, and a
// service over them with short time limits.
class HostedSearchTest : public ::testing::Test {
protected:
    // Call it once, before the first search and after any change to timeouts, because the service
    // is built here from the fixture's values. It returns void because ASSERT_TRUE can only be
    // used in such a function.
    void startHosts(int count) {
        HostedConfig config;
        config.backend = BackendKind::Hosted;
        config.searchAppId = kAppId;
        for (int i = 0; i < count; ++i) {
            hosts.push_back(std::make_unique<LoopbackSearchServer>(kAppId, kKey));
            hosts.back()->applyAppSettings();
            ASSERT_TRUE(hosts.back()->listen());
            // The address is read after listen(), once the server is bound. The order of appending
            // counts: the first host is the read host, which is asked first.
            config.searchHosts.append(hosts.back()->baseUrl());
        }
        service = std::make_unique<HostedSearchService>(config, key, &network, clock, timeouts, 7);
    }

    // Turns the callback into a return value by waiting for it. The 20 seconds are far above the
    // fixture's limits of 500 and 700 ms, so running out means that the callback never came, not
    // that a host was slow.
    Result<SearchResponse> search(SearchQuery query) {
        std::optional<Result<SearchResponse>> answer;
        service->search(query, &context, [&](Result<SearchResponse> r) { answer = std::move(r); });
        // EXPECT rather than ASSERT, since this function returns a value; the error below then
        // stands in for the missing answer.
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }, 20000));
        return answer.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }

    static SearchQuery tracksQuery(const QString& term = QStringLiteral("intro")) {
        SearchQuery query;
        query.indexName = QStringLiteral("tracks");
        query.query = term;
        query.hitsPerPage = 10;
        return query;
    }

    // Counts what reached the server, including a request that Qt sent again by itself, so a test
    // that drops connections cannot ask for an exact number.
    int requestsTo(int host) const {
        return hosts.at(static_cast<size_t>(host))->server.requestCount();
    }

    // Members are destroyed in reverse order: context first, then the service, and only then the
    // hosts, network, key and clock the service was built with. Keep the service below them.
    FakeClock clock;
    ConfiguredSearchKey key{kKey};
    SearchTimeouts timeouts{500, 700};
    QNetworkAccessManager network;
    std::vector<std::unique_ptr<LoopbackSearchServer>> hosts;
    std::unique_ptr<HostedSearchService> service;
    QObject context;
};

// The reader becomes both the owner and the sole entry of read_allowed. The time is in
// milliseconds and the duration has a fraction, so that the conversions into a TracksRecord have
// something to show.
QJsonObject
trackRecord(const QString& id, const QString& name, const QString& reader, bool deleted) {
    return QJsonObject{
        {QStringLiteral("objectID"), id},
        {QStringLiteral("track_name"), name},
        {QStringLiteral("created_at"), 1700000000123LL},
        {QStringLiteral("order"), 3},
        {QStringLiteral("timeline_duration_in_seconds"), 182.6},
        {QStringLiteral("owner_ref"), QStringLiteral("users/") + reader},
        {QStringLiteral("playlist_ref"), QStringLiteral("playlists/p1")},
        {QStringLiteral("is_deleted"), deleted},
        {QStringLiteral("read_allowed"), QJsonArray{reader}},
    };
}

// All three records match the word, but t2 is deleted and t3 can be read by u2 only, so exactly t1
// may come back. The test passes no filter itself: the user comes from the function given to the
// manager.
TEST_F(HostedSearchTest, HitsBecomeRecordsOfTheSignedInUserOnly) {
    startHosts(1);
    hosts[0]->addRecord(
        QStringLiteral("tracks"),
        trackRecord(QStringLiteral("t1"), QStringLiteral("Intro"), QStringLiteral("u1"), false));
    hosts[0]->addRecord(
        QStringLiteral("tracks"),
        trackRecord(
            QStringLiteral("t2"), QStringLiteral("Intro (old)"), QStringLiteral("u1"), true));
    hosts[0]->addRecord(
        QStringLiteral("tracks"),
        trackRecord(QStringLiteral("t3"), QStringLiteral("Intro"), QStringLiteral("u2"), false));
    LKAlgoliaManager manager;
    manager.setSearchService(service.get());
    manager.setCurrentUserUid([] { return QStringLiteral("u1"); });

    std::optional<std::vector<TracksRecord>> found;
    tc::search<TracksRecord>(
        QStringLiteral("intro"),
        &context,
        [&](std::vector<TracksRecord> r) { found = std::move(r); },
        manager);
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }));
    ASSERT_EQ(found->size(), 1U);
    const TracksRecord& track = found->front();
    EXPECT_EQ(track.reference().path(), QStringLiteral("tracks/t1"));
    EXPECT_EQ(track.trackName(), QStringLiteral("Intro"));
    ASSERT_TRUE(track.createdAt().has_value());
    // Milliseconds become microseconds: 1700000000123 * 1000 = 1700000000123000.
    EXPECT_EQ(track.createdAt()->microseconds(), 1700000000123000LL);
    EXPECT_EQ(track.order(), 3.0);
    // 182.6 is rounded to the nearest second; cutting off the fraction would give 182.
    EXPECT_EQ(track.timelineDurationInSeconds(), 183);
    ASSERT_TRUE(track.ownerRef().has_value());
    EXPECT_EQ(track.ownerRef()->path(), QStringLiteral("users/u1"));
    EXPECT_EQ(track.readAllowed(), std::vector<QString>{QStringLiteral("u1")});
}

TEST_F(HostedSearchTest, TheRequestCarriesTheKeyParametersAndAgent) {
    startHosts(1);
    hosts[0]->addRecord(QStringLiteral("sets"),
                        QJsonObject{{QStringLiteral("objectID"), QStringLiteral("s1")}});
    // The spaces around the term must arrive as typed, and the facet filters as a list within a
    // list, since Algolia reads the outer list as "and" and the inner one as "or".
    SearchQuery query;
    query.indexName = QStringLiteral("sets");
    query.query = QStringLiteral(" a ");
    query.hitsPerPage = 10;
    query.filters = QStringLiteral("is_deleted=0");
    query.facetFilters = {{QStringLiteral("read_allowed:u1")}};
    ASSERT_TRUE(search(query).ok());

    // value(0) gives an empty request when none was recorded, so the checks below fail instead of
    // reading out of range.
    const testing::HttpRequest sent = hosts[0]->server.requests().value(0);
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.path(), QStringLiteral("/1/indexes/sets/query"));
    EXPECT_EQ(sent.header("x-algolia-application-id"), kAppId.toUtf8());
    EXPECT_EQ(sent.header("x-algolia-api-key"), kKey.toUtf8());
    // The agent holds spaces and a semicolon, which travel percent-encoded in the address, so it
    // is fully decoded before it is compared.
    const QString agent =
        sent.query().queryItemValue(QStringLiteral("x-algolia-agent"), QUrl::FullyDecoded);
    EXPECT_EQ(agent, HostedSearchService::userAgent());
    EXPECT_TRUE(agent.startsWith(QStringLiteral("Tunecrate (")));
    EXPECT_TRUE(agent.endsWith(QStringLiteral("; Loomkit_3.1.0")));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QStringLiteral("query")).toString(), QStringLiteral(" a "));
    EXPECT_EQ(body.value(QStringLiteral("hitsPerPage")).toInt(), 10);
    EXPECT_EQ(body.value(QStringLiteral("filters")).toString(), QStringLiteral("is_deleted=0"));
    EXPECT_EQ(body.value(QStringLiteral("facetFilters")).toArray(),
              (QJsonArray{QJsonArray{QStringLiteral("read_allowed:u1")}}));
}

struct FailoverCase {
    const char* name;
    HttpResponse firstHost;
};

// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SearchFailoverTest : public HostedSearchTest,
                           public ::testing::WithParamInterface<FailoverCase> {};

// A first host that fails as a host answers through the second, within the
// time limits, and is marked down.
TEST_P(SearchFailoverTest, TheNextHostAnswers) {
    startHosts(2);
    // Both hosts hold the record, so the single hit below can come from the second host.
    for (auto& host : hosts)
        host->addRecord(
            QStringLiteral("tracks"),
            trackRecord(
                QStringLiteral("t1"), QStringLiteral("Intro"), QStringLiteral("u1"), false));
    hosts[0]->fault = GetParam().firstHost;
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<SearchResponse> answer = search(tracksQuery());
    ASSERT_TRUE(answer.ok()) << answer.error().toString().toStdString();
    EXPECT_EQ(answer->hits.size(), 1U);
    // Qt itself sends a request again once when a kept-alive connection
    // closes before the answer.
    EXPECT_GE(requestsTo(0), 1);
    EXPECT_EQ(requestsTo(1), 1);
    // 500 + 700 + 2000 = 3200 ms: one connect and one read limit for the stalled host, and slack
    // for a slow machine.
    EXPECT_LT(elapsed.elapsed(), timeouts.connectMs + timeouts.readMs + 2000);
    // The clock has not moved, so the failed host is still left out and only the second remains to
    // be tried.
    EXPECT_EQ(service->hostPool().hostsToTry(), QList<QUrl>{hosts[1]->baseUrl()});
}

// Two failures without any answer, a stall that only a time limit ends and a closed connection,
// and two server statuses. In each case another host may still do better, so the query goes on.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    SearchFailoverTest,
    ::testing::Values(FailoverCase{"Stalls", HttpResponse::stalled()},
                      FailoverCase{"DropsTheConnection", HttpResponse::dropped()},
                      FailoverCase{
                          "ServiceUnavailable",
                          HttpResponse::json(503, "{\"message\":\"down\",\"status\":503}")},
                      FailoverCase{"InternalError", HttpResponse::json(500, "{}")}),
    [](const auto& param) { return std::string(param.param.name); });

// Once the request is out, the answer has the read limit, not the connect
// limit.
TEST_F(HostedSearchTest, AnAnswerSlowerThanTheConnectLimitButWithinTheReadLimitIsTaken) {
    // Set before startHosts, which hands them to the service. The delay of 800 ms lies between the
    // two: a connect limit that kept running after the request was sent would end it at 200 ms and
    // turn to the second host.
    timeouts = SearchTimeouts{200, 3000};
    startHosts(2);
    for (auto& host : hosts)
        host->addRecord(
            QStringLiteral("tracks"),
            trackRecord(
                QStringLiteral("t1"), QStringLiteral("Intro"), QStringLiteral("u1"), false));
    hosts[0]->delayMs = 800;
    ASSERT_TRUE(search(tracksQuery()).ok());
    EXPECT_EQ(requestsTo(0), 1);
    EXPECT_EQ(requestsTo(1), 0);
}

struct FinalCase {
    const char* name;
    int status;
    ErrorCode code;
};

class SearchFinalAnswerTest : public HostedSearchTest,
                              public ::testing::WithParamInterface<FinalCase> {};

// A 4xx answer is about the query or the key, and another host would say the same, so the second
// host must get no request at all. This holds for 429 too.
TEST_P(SearchFinalAnswerTest, AClientErrorIsFinal) {
    startHosts(2);
    // The body claims status 0 while the HTTP status is the row's, so the expected code can only
    // come from the HTTP status; the message comes from the body.
    hosts[0]->fault =
        HttpResponse::json(GetParam().status, "{\"message\":\"refused here\",\"status\":0}");
    const Result<SearchResponse> answer = search(tracksQuery());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, GetParam().code);
    EXPECT_EQ(answer.error().message, QStringLiteral("refused here"));
    EXPECT_EQ(requestsTo(0), 1);
    EXPECT_EQ(requestsTo(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses,
                         SearchFinalAnswerTest,
                         ::testing::Values(FinalCase{"BadRequest", 400, ErrorCode::InvalidArgument},
                                           FinalCase{"WrongKey", 403, ErrorCode::PermissionDenied},
                                           FinalCase{"NoIndex", 404, ErrorCode::NotFound},
                                           FinalCase{"TooMany", 429, ErrorCode::ResourceExhausted}),
                         [](const auto& param) { return std::string(param.param.name); });

// The first host fails with the clock at 1000, so it is down until 1000 + 120000 = 121000. At
// 120999 it is still skipped, and at 121000 it is asked first again.
TEST_F(HostedSearchTest, AFailedHostIsSkippedForTwoMinutesThenTriedAgain) {
    startHosts(2);
    for (auto& host : hosts)
        host->addRecord(
            QStringLiteral("tracks"),
            trackRecord(
                QStringLiteral("t1"), QStringLiteral("Intro"), QStringLiteral("u1"), false));
    hosts[0]->fault = HttpResponse::json(502, "{}");
    ASSERT_TRUE(search(tracksQuery()).ok());
    ASSERT_EQ(requestsTo(0), 1);

    // The host is well again from here on, so if it is not asked, that is due to the time alone
    // and not to a new failure.
    hosts[0]->fault.reset();
    clock.now += 2 * 60 * 1000 - 1;
    ASSERT_TRUE(search(tracksQuery()).ok());
    EXPECT_EQ(requestsTo(0), 1) << "still down";
    EXPECT_EQ(requestsTo(1), 2);

    clock.now += 1;
    ASSERT_TRUE(search(tracksQuery()).ok());
    EXPECT_EQ(requestsTo(0), 2) << "up again after two minutes";
    // Unchanged: once the read host is back it answers by itself, and the fallback gets nothing.
    EXPECT_EQ(requestsTo(1), 2);
}

// An empty result would look like "nothing found" to the user, so a complete outage has to arrive
// as an error, and the log line about it must not show the key.
TEST_F(HostedSearchTest, EveryHostFailingIsAFailureNotNoHitsAndTheKeyStaysOutOfTheLog) {
    startHosts(3);
    for (auto& host : hosts)
        host->fault = HttpResponse::json(503, "{}");
    LKAlgoliaManager manager;
    manager.setSearchService(service.get());
    manager.setCurrentUserUid([] { return QStringLiteral("u1"); });
    // Starts before the query, so that whatever is logged on the way to the error is captured.
    test::LogCapture log;
    std::optional<Result<std::vector<SearchHit>>> answer;
    manager.algoliaQueryReportingFailure(
        QStringLiteral("tracks"),
        QStringLiteral("intro"),
        &context,
        [&](Result<std::vector<SearchHit>> r) { answer = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, ErrorCode::Unavailable);
    // One request per host: the query goes through the list once and does not start over.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requestsTo(i), 1);
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Algolia error: unavailable"))) << all.toStdString();
    EXPECT_FALSE(all.contains(kKey));

    // All hosts down: the next query tries them all again rather than fail untried.
    for (auto& host : hosts) {
        host->fault.reset();
        host->addRecord(QStringLiteral("tracks"),
                        QJsonObject{{QStringLiteral("objectID"), QStringLiteral("t1")}});
    }
    // The fake clock was not moved, so the two minutes are not over for any host. The read host
    // answers first, which makes its count 2.
    EXPECT_TRUE(search(tracksQuery()).ok());
    EXPECT_EQ(requestsTo(0), 2);
}

// Three fallbacks have 3! = 6 orders. Twenty seeds have to give more than one of them, while the
// first place stays with the read host for every seed.
TEST(SearchHostPoolTest, TheReadHostComesFirstAndTheFallbacksAreShuffled) {
    const QList<QUrl> configured{QUrl(QStringLiteral("https://r")),
                                 QUrl(QStringLiteral("https://f1")),
                                 QUrl(QStringLiteral("https://f2")),
                                 QUrl(QStringLiteral("https://f3"))};
    FakeClock clock;
    QSet<QString> orders;
    for (quint32 seed = 0; seed < 20; ++seed) {
        const SearchHostPool pool(configured, clock, seed);
        const QList<QUrl> order = pool.hostsToTry();
        ASSERT_EQ(order.size(), 4);
        EXPECT_EQ(order.front(), configured.front());
        // Together with the size of 4, equal sets prove that no host is lost and none is listed
        // twice.
        EXPECT_EQ(QSet<QUrl>(order.begin(), order.end()),
                  QSet<QUrl>(configured.begin(), configured.end()));
        QStringList names;
        for (const QUrl& url : order)
            names << url.host();
        orders.insert(names.join(QLatin1Char(',')));
    }
    EXPECT_GT(orders.size(), 1) << "the fallbacks are not shuffled";
}

// Two endings with a query still open: first its context object dies, then the service itself. The
// stalled host keeps both queries pending, so an answer could only come from a time limit running
// out later.
TEST_F(HostedSearchTest, NoAnswerAfterTheServiceOrTheContextIsGone) {
    startHosts(1);
    hosts[0]->fault = HttpResponse::stalled();
    bool answered = false;
    {
        QObject shortLived;
        service->search(
            tracksQuery(), &shortLived, [&](Result<SearchResponse>) { answered = true; });
        // The request has to be at the host before shortLived dies at the closing brace; otherwise
        // the test would cover a query that was never sent.
        waitFor([&] { return requestsTo(0) == 1; });
    }
    service->search(tracksQuery(), &context, [&](Result<SearchResponse>) { answered = true; });
    waitFor([&] { return requestsTo(0) == 2; });
    service.reset();
    // Lets 500 + 700 + 300 = 1500 ms pass, longer than both limits together, so that a timer left
    // behind would have fired by now. The condition is never true, which makes this a plain wait.
    waitFor([] { return false; }, timeouts.connectMs + timeouts.readMs + 300);
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace tc::hosted
