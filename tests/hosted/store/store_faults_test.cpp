// The hosted store against a loopback server standing in for the service:
// failures keep the service's code, an unreachable service is unavailable,
// and an "unauthenticated" answer refreshes the token once.

#include "hosted/store/hosted_document_store.h"
#include "support/fixed_token_source.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/store/store_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tc::hosted {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Serves both as the answer to a single read and as an element spliced into query results. The
// test of an undecodable document makes its bad copy by replacing pieces of this exact text, so a
// change of spelling here must be followed there.
const char* const documentJson = R"({"name":"projects/p/databases/(default)/documents/users/alice",
    "fields":{"a":{"integerValue":"1"}},
    "createTime":"2024-05-01T00:00:00Z","updateTime":"2024-05-01T00:00:00Z"})";

// The HTTP code and the status are separate arguments so that a test can make them disagree. The
// message goes into the JSON unescaped, so it must hold no quotes or backslashes.
HttpResponse errorAnswer(int http, const char* status, const char* message) {
    return HttpResponse::json(http,
                              QByteArray(R"({"error":{"code":)") + QByteArray::number(http) +
                                  R"(,"message":")" + message + R"(","status":")" + status +
                                  R"("}})");
}

// Retries a few milliseconds apart, so that a test waits for none.
const StoreRetryPolicy fastRetries{1, 4, 10, 3, 4};

// The store works on the fixture's own token source: tests change the tokens after the store is
// made and read the count of refreshes back from it.
class StoreFaults : public ::testing::Test {
protected:
    // The port is known only once the server listens, so this has to come before storeOnServer().
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Replaces any store made earlier, which leaves references from a previous call dangling. The
    // retry policy and the timeout are set before the harness gets the store, so they hold from
    // its first call.
    HostedDocumentStore& storeAt(const QString& host) {
        HostedConfig config;
        config.backend = BackendKind::Hosted;
        config.projectId = q("p");
        config.firestoreEmulatorHost = host;
        store = std::make_unique<HostedDocumentStore>(config, tokens, network);
        store->setRequestTimeoutMs(5000);
        store->setRetryPolicy(fastRetries);
        harness.attach(store.get(), 0);
        return *store;
    }
    HostedDocumentStore& storeOnServer() {
        return storeAt(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }

    // Members are destroyed in reverse order: the harness goes before the store it is attached to,
    // and the store before the tokens, network and server it works with. Keep the order when
    // adding members.
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    testing::FixedTokenSource tokens;
    std::unique_ptr<HostedDocumentStore> store;
    testing::StoreHarness harness;
};

TEST_F(StoreFaults, AnUnreachableServiceIsUnavailableForEveryCall) {
    // A port that was free a moment ago and has nobody listening.
    QTcpServer probe;
    // With no port given, the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before closing, since a closed QTcpServer reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    storeAt(QStringLiteral("127.0.0.1:%1").arg(port));

    const DocumentReference ref(q("users/alice"));
    const Status set = harness.set(ref, {{q("a"), 1}});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, ErrorCode::Unavailable) << set.error().toString().toStdString();
    const Status update = harness.update(ref, {{q("a"), 2}}); // reads first, then commits
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().code, ErrorCode::Unavailable);
    auto get = harness.get(ref);
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error().code, ErrorCode::Unavailable);
    auto query = harness.query(Query(CollectionReference(q("sets"))));
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().code, ErrorCode::Unavailable);
}

TEST_F(StoreFaults, ServiceStatusesMapToTheirCodesKeepingTheMessage) {
    struct Row {
        int http;
        const char* status;
        ErrorCode code;
    };
    // The HTTP code alone could not tell these apart: 409 comes with both ALREADY_EXISTS and
    // ABORTED, and 400 with three different statuses.
    const std::vector<Row> rows{
        {403, "PERMISSION_DENIED", ErrorCode::PermissionDenied},
        {404, "NOT_FOUND", ErrorCode::NotFound},
        {400, "FAILED_PRECONDITION", ErrorCode::FailedPrecondition},
        {409, "ALREADY_EXISTS", ErrorCode::AlreadyExists},
        {409, "ABORTED", ErrorCode::Aborted},
        {429, "RESOURCE_EXHAUSTED", ErrorCode::ResourceExhausted},
        {503, "UNAVAILABLE", ErrorCode::Unavailable},
        {400, "INVALID_ARGUMENT", ErrorCode::InvalidArgument},
        {401, "UNAUTHENTICATED", ErrorCode::Unauthenticated},
        // The status wins over the HTTP code and over the message's words.
        {400, "PERMISSION_DENIED", ErrorCode::PermissionDenied},
    };
    storeOnServer();
    for (const Row& row : rows) {
        // The row is captured by reference, which holds because the vector outlives the calls and
        // each pass installs its own handler.
        server.setHandler([&row](const HttpRequest&) {
            // The message starts with another status's name in all rows, so a store that searched
            // the text would report NotFound for the 403 row.
            return errorAnswer(row.http, row.status, "NOT_FOUND mentioned in passing");
        });
        auto get = harness.get(DocumentReference(q("users/alice")));
        ASSERT_FALSE(get) << row.status;
        EXPECT_EQ(get.error().code, row.code) << row.status;
        EXPECT_EQ(get.error().message, q("NOT_FOUND mentioned in passing")) << row.status;
        // Writes go through a commit rather than a document read, so the mapping is checked on
        // that path too.
        const Status commit = harness.set(DocumentReference(q("users/alice")), {{q("a"), 1}});
        ASSERT_FALSE(commit) << row.status;
        EXPECT_EQ(commit.error().code, row.code) << row.status;
    }
}

TEST_F(StoreFaults, AnswersWithoutAStatusFallBackOnTheHttpCode) {
    storeOnServer();
    // Four ways to lack a status: a body that is not JSON, an empty body, an error object without
    // the field, and a connection dropped before any HTTP answer. The last has no code to fall
    // back on and counts as unavailable.
    const std::vector<std::pair<HttpResponse, ErrorCode>> rows{
        {HttpResponse::json(403, "<html>Forbidden</html>"), ErrorCode::PermissionDenied},
        {HttpResponse::json(503, ""), ErrorCode::Unavailable},
        {HttpResponse::json(500, R"({"error":{"code":500,"message":"boom"}})"),
         ErrorCode::Internal},
        {HttpResponse::dropped(), ErrorCode::Unavailable},
    };
    for (const auto& [response, code] : rows) {
        // The init-capture gives the handler its own copy; before C++20 a lambda cannot capture a
        // structured binding by its plain name.
        server.setHandler([response = response](const HttpRequest&) { return response; });
        auto get = harness.get(DocumentReference(q("users/alice")));
        ASSERT_FALSE(get);
        EXPECT_EQ(get.error().code, code) << get.error().toString().toStdString();
    }
}

TEST_F(StoreFaults, QueryFailuresInTheResultArrayKeepTheirCodeAndMessage) {
    storeOnServer();
    const QByteArray indexMessage = "The query requires an index. You can create it here: "
                                    "https://console.example/index?create=1";
    // A query is answered with an array, so its error sits inside the first element instead of at
    // the top level as for a read.
    server.setHandler([&](const HttpRequest&) {
        return HttpResponse::json(400,
                                  R"([{"error":{"code":400,"message":")" + indexMessage +
                                      R"(","status":"FAILED_PRECONDITION"}}])");
    });
    auto result = harness.query(Query(CollectionReference(q("tracks"))).orderBy(q("order")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::FailedPrecondition);
    // The message must arrive whole, because it holds the link for creating the index.
    EXPECT_EQ(result.error().message, QString::fromUtf8(indexMessage));

    // A failure after some documents still fails the whole query.
    server.setHandler([](const HttpRequest&) {
        // The HTTP code is 200 here, so success cannot be judged from it: the error is found only
        // by looking at the elements after the first document.
        return HttpResponse::json(
            200,
            QByteArray(R"([{"document":)") + documentJson +
                R"(},{"error":{"code":503,"message":"gone","status":"UNAVAILABLE"}}])");
    });
    result = harness.query(Query(CollectionReference(q("users"))));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::Unavailable);
}

TEST_F(StoreFaults, AnUndecodableDocumentIsLeftOutOfAQueryAndLogged) {
    storeOnServer();
    QByteArray bad(documentJson);
    // Gives the copy another name and a timestamp that does not parse. QByteArray::replace edits
    // in place and does nothing when the text is not found; the document would then stay decodable
    // and the path check below would fail.
    bad.replace("users/alice", "users/bob")
        .replace(R"({"integerValue":"1"})", R"({"timestampValue":"soon"})");
    // The bad document comes first, so that finding alice in the result shows decoding went on
    // past it.
    server.setHandler([&bad](const HttpRequest&) {
        return HttpResponse::json(200,
                                  QByteArray(R"([{"document":)") + bad + R"(},{"document":)" +
                                      documentJson + R"(,"readTime":"2024-05-01T00:00:00Z"}])");
    });
    // Must exist before the query runs, as the line is logged during it.
    tc::test::LogCapture log;
    auto result = harness.query(Query(CollectionReference(q("users"))));
    ASSERT_TRUE(result) << result.error().toString().toStdString();
    EXPECT_EQ(testing::pathsOf(*result), QStringList{q("users/alice")});
    // Exactly one line, naming the document by its path within the database and not by its full
    // resource name.
    EXPECT_EQ(log.lines().filter(q("Error serializing doc users/bob:\n")).size(), 1)
        << log.lines().join(q("\n")).toStdString();
}

TEST_F(StoreFaults, AnUnauthenticatedAnswerRefreshesTheTokenOnceAndRetries) {
    storeOnServer();
    tokens.current = q("stale");
    tokens.refreshed = q("fresh");
    server.setHandler([](const HttpRequest& request) {
        // The answer depends on the token alone, so the read can succeed only if the retry carries
        // the refreshed one: "stale" gets 401, "fresh" gets the document, two requests in all.
        if (request.header("authorization") != "Bearer fresh")
            return errorAnswer(401, "UNAUTHENTICATED", "expired");
        return HttpResponse::json(200, documentJson);
    });
    auto get = harness.get(DocumentReference(q("users/alice")));
    ASSERT_TRUE(get) << get.error().toString().toStdString();
    EXPECT_EQ(get->data, (ValueMap{{q("a"), 1}}));
    EXPECT_EQ(tokens.refreshes, 1);
    EXPECT_EQ(server.requestCount(), 2);

    // A service that keeps refusing: one refresh, then the failure.
    tokens.refreshes = 0;
    // Both counters start again, so the numbers below belong to the write alone.
    server.clearRequests();
    server.setHandler([](const HttpRequest&) { return errorAnswer(401, "UNAUTHENTICATED", "no"); });
    const Status status = harness.set(DocumentReference(q("users/alice")), {{q("a"), 1}});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ErrorCode::Unauthenticated);
    EXPECT_EQ(tokens.refreshes, 1);
    // The first try and the one after the refresh. A higher count would mean that a lasting
    // refusal is retried further.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(StoreFaults, NobodySignedInSendsNoTokenAndTheRulesDecide) {
    storeOnServer();
    tokens.signedIn = false;
    server.setHandler([](const HttpRequest& request) {
        // Checked inside the handler, where the request is at hand; a failure here is still
        // counted against the test.
        EXPECT_TRUE(request.header("authorization").isEmpty());
        return errorAnswer(403, "PERMISSION_DENIED", "denied");
    });
    auto get = harness.get(DocumentReference(q("users/alice")));
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error().code, ErrorCode::PermissionDenied);
    // A denial is not an expired token, so it must not trigger a refresh.
    EXPECT_EQ(tokens.refreshes, 0);
}

TEST_F(StoreFaults, RequestsNameTheDocumentAndCarryTheWrites) {
    storeOnServer();
    server.setHandler([](const HttpRequest& request) {
        if (request.method == "GET")
            return HttpResponse::json(200, documentJson);
        // The read that comes before an update's commit. It reports the document as missing, and
        // the update still goes on to commit, where the exists precondition leaves the decision to
        // the service.
        if (request.path().endsWith(QLatin1String(":batchGet")))
            return HttpResponse::json(200,
                                      R"([{"missing":"x","readTime":"2024-05-01T00:00:00Z"}])");
        return HttpResponse::json(200,
                                  R"({"writeResults":[{}],"commitTime":"2024-05-01T00:00:00Z"})");
    });
    // The space and the question mark must be escaped in the URL; a bare "?" would end the path
    // and start a query string.
    ASSERT_TRUE(harness.get(DocumentReference(q("users/a b/user_audit_logs/x?y"))));
    ASSERT_TRUE(harness.update(DocumentReference(q("users/alice")), {{q("prefs.theme"), "dark"}}));
    const QList<HttpRequest> requests = server.requests();
    // One request for the read and two for the update. The assertion also guards the indexing
    // below.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(
        requests[0].target,
        QByteArray(
            "/v1/projects/p/databases/(default)/documents/users/a%20b/user_audit_logs/x%3Fy"));
    EXPECT_EQ(requests[1].target,
              QByteArray("/v1/projects/p/databases/(default)/documents:batchGet"));
    EXPECT_EQ(requests[2].target,
              QByteArray("/v1/projects/p/databases/(default)/documents:commit"));
    const QJsonObject write = QJsonDocument::fromJson(requests[2].body)
                                  .object()
                                  .value(q("writes"))
                                  .toArray()
                                  .first()
                                  .toObject();
    // The mask names the nested field and not "prefs", so other keys of that map are left alone.
    EXPECT_EQ(write.value(q("updateMask")).toObject().value(q("fieldPaths")).toArray(),
              QJsonArray{q("prefs.theme")});
    EXPECT_EQ(write.value(q("currentDocument")).toObject().value(q("exists")), QJsonValue(true));
}

// Validation covers the whole batch before anything is sent: the first write is fine, but the
// Color in the second refuses both.
TEST_F(StoreFaults, RefusedWritesSendNothing) {
    storeOnServer();
    // Would answer any request with success, so a refusal below can come only from the store
    // itself.
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, "{}"); });
    WriteBatch batch;
    batch.set(DocumentReference(q("users/alice")), {{q("ok"), 1}});
    batch.set(DocumentReference(q("users/alice/user_audit_logs/l")), {{q("c"), Color(0xFF000000)}});
    const Status status = harness.commit(std::move(batch));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ErrorCode::InvalidArgument);
    auto limit = harness.query(Query(CollectionReference(q("sets"))).limit(0));
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error().code, ErrorCode::InvalidArgument);
    // Covers the batch and the query with limit 0 together.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace tc::hosted
