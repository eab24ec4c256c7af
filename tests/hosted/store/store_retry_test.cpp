// The hosted store's retries on a loopback service that keeps documents:
// reads are asked again after failures that may pass; a commit is sent again
// only where that cannot apply it twice; commits of one document stay in
// order; a write that finally fails is shown, naming what was not saved.

#include "hosted/store/hosted_document_store.h"
#include "hosted/store/store_commits.h"
#include "hosted/store/unsaved_writes.h"
#include "support/fixed_token_source.h"
#include "support/loopback_http_server.h"
#include "support/recording_message_sink.h"
#include "support/store/store_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace tc::hosted {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

const QString kDocuments = q("projects/p/databases/(default)/documents/");

HttpResponse errorAnswer(int http, const char* status) {
    return HttpResponse::json(http,
                              QByteArray(R"({"error":{"code":)") + QByteArray::number(http) +
                                  R"(,"message":"scripted )" + status + R"(","status":")" + status +
                                  R"("}})");
}

// What the service does with one commit.
enum class Answer {
    Apply,          // applies it and answers
    ApplyThenDrop,  // applies it; the answer is lost with the connection
    ApplyThen503,   // applies it, then answers unavailable
    Drop,           // the connection is lost before anything is applied
    Unavailable,    // 503 before anything is applied
    TooManyRequests // 429
};

// A document database of a few documents behind the REST API: commits
// (whole-document sets, masked updates, server times, the two preconditions)
// and batch gets, each commit answered as the script says (Apply once the
// script has run out).
class FakeDatabase {
public:
    std::deque<Answer> script;
    std::map<QString, QJsonObject> documents; // by full name
    QList<QJsonObject> commits;               // every commit request's body
    int batchGets = 0;
    int applied = 0;

    HttpResponse handle(const HttpRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.path().endsWith(QLatin1String(":batchGet"))) {
            ++batchGets;
            QJsonArray answer;
            for (const QJsonValue& name : body.value(q("documents")).toArray()) {
                const auto found = documents.find(name.toString());
                answer.append(found == documents.end() ? QJsonObject{{q("missing"), name}}
                                                       : QJsonObject{{q("found"), found->second}});
            }
            return HttpResponse::json(200, QJsonDocument(answer).toJson());
        }
        commits.append(body);
        const Answer answer = script.empty() ? Answer::Apply : script.front();
        if (!script.empty())
            script.pop_front();
        switch (answer) {
        case Answer::Drop:
            return HttpResponse::dropped();
        case Answer::Unavailable:
            return errorAnswer(503, "UNAVAILABLE");
        case Answer::TooManyRequests:
            return errorAnswer(429, "RESOURCE_EXHAUSTED");
        default:
            break;
        }
        if (auto refused = apply(body.value(q("writes")).toArray()))
            return *refused;
        if (answer == Answer::ApplyThenDrop)
            return HttpResponse::dropped();
        if (answer == Answer::ApplyThen503)
            return errorAnswer(503, "UNAVAILABLE");
        return HttpResponse::json(200,
                                  R"({"writeResults":[{}],"commitTime":"2024-05-01T00:00:00Z"})");
    }

    QJsonObject fields(const char* path) const {
        return documents.at(kDocuments + q(path)).value(q("fields")).toObject();
    }

private:
    std::optional<HttpResponse> apply(const QJsonArray& writes) {
        for (const QJsonValue& value : writes) {
            const QJsonObject write = value.toObject();
            const QString name = write.value(q("update")).toObject().value(q("name")).toString();
            const QJsonObject condition = write.value(q("currentDocument")).toObject();
            const bool exists = documents.count(name) > 0;
            if (condition.contains(q("exists")) && condition.value(q("exists")).toBool() != exists)
                return exists ? errorAnswer(409, "ALREADY_EXISTS") : errorAnswer(404, "NOT_FOUND");
            if (condition.contains(q("updateTime")) &&
                (!exists ||
                 documents.at(name).value(q("updateTime")) != condition.value(q("updateTime"))))
                return errorAnswer(400, "FAILED_PRECONDITION");
        }
        ++applied;
        const QString time =
            QStringLiteral("2024-05-01T00:00:%1.000001Z").arg(applied, 2, 10, QLatin1Char('0'));
        for (const QJsonValue& value : writes) {
            const QJsonObject write = value.toObject();
            const QJsonObject update = write.value(q("update")).toObject();
            const QString name = update.value(q("name")).toString();
            QJsonObject fields = update.value(q("fields")).toObject();
            if (write.contains(q("updateMask"))) {
                QJsonObject merged = documents[name].value(q("fields")).toObject();
                for (const QJsonValue& path :
                     write.value(q("updateMask")).toObject().value(q("fieldPaths")).toArray())
                    merged.insert(path.toString(), fields.value(path.toString()));
                fields = merged;
            }
            for (const QJsonValue& transform : write.value(q("updateTransforms")).toArray())
                fields.insert(transform.toObject().value(q("fieldPath")).toString(),
                              QJsonObject{{q("timestampValue"), time}});
            QJsonObject& doc = documents[name];
            if (!doc.contains(q("createTime")))
                doc.insert(q("createTime"), time);
            doc.insert(q("name"), name);
            doc.insert(q("fields"), fields);
            doc.insert(q("updateTime"), time);
        }
        return std::nullopt;
    }
};

// Retries a few milliseconds apart, so that a test waits for none.
const StoreRetryPolicy fastRetries{1, 4, 10, 3, 4};

class StoreRetry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.setHandler([this](const HttpRequest& request) { return database.handle(request); });
        HostedConfig config;
        config.backend = BackendKind::Hosted;
        config.projectId = q("p");
        config.firestoreEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
        store = std::make_unique<HostedDocumentStore>(config, tokens, network);
        store->setRequestTimeoutMs(5000);
        store->setRetryPolicy(fastRetries);
        store->setMessageSink(&messages);
        harness.attach(store.get(), 0);
    }

    void storeDocument(const char* path, QJsonObject fields) {
        const QString name = kDocuments + q(path);
        database.documents[name] = QJsonObject{{q("name"), name},
                                               {q("fields"), fields},
                                               {q("createTime"), q("2024-04-01T00:00:00Z")},
                                               {q("updateTime"), q("2024-04-01T00:00:00Z")}};
    }

    testing::LoopbackHttpServer server;
    FakeDatabase database;
    QNetworkAccessManager network;
    tc::testing::FixedTokenSource tokens;
    tc::testing::RecordingMessageSink messages;
    std::unique_ptr<HostedDocumentStore> store;
    tc::testing::StoreHarness harness;
};

QJsonObject stringField(const char* text) {
    return QJsonObject{{q("stringValue"), q(text)}};
}

struct WriteCase {
    const char* name;
    std::deque<Answer> script;
    bool update;            // an update of a stored set, else a new set
    int expectedCommits;    // commit requests sent
    bool expectedCheck;     // the documents were read to see what happened
    bool expectedCondition; // the last commit required the state just read
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreWriteRetry : public StoreRetry, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(StoreWriteRetry, IsSavedOnceWhateverTheFailure) {
    const WriteCase& c = GetParam();
    database.script = c.script;
    if (c.update)
        storeDocument("sets/s1", {{q("set_name"), stringField("Old")}});
    const DocumentReference set(q("sets/s1"));
    const Status saved = c.update ? harness.update(set,
                                                   {{q("set_name"), "Rehearsals"},
                                                    {q("updated_at"), Value::serverTimestamp()}})
                                  : harness.set(set,
                                                {{q("set_name"), "Rehearsals"},
                                                 {q("order"), -10.0},
                                                 {q("created_at"), Value::serverTimestamp()}});
    ASSERT_TRUE(saved) << saved.error().toString().toStdString();
    EXPECT_EQ(database.applied, 1) << "applied exactly once";
    EXPECT_EQ(database.fields("sets/s1").value(q("set_name")), stringField("Rehearsals"));
    EXPECT_EQ(database.commits.size(), c.expectedCommits);
    // The update's own read (for the limits) comes before the first commit.
    EXPECT_EQ(database.batchGets, (c.update ? 1 : 0) + (c.expectedCheck ? 1 : 0));
    const QJsonObject last =
        database.commits.back().value(q("writes")).toArray().first().toObject();
    const QJsonObject condition = last.value(q("currentDocument")).toObject();
    if (!c.expectedCondition)
        EXPECT_EQ(condition, (c.update ? QJsonObject{{q("exists"), true}} : QJsonObject{}));
    else if (c.update)
        EXPECT_EQ(condition, (QJsonObject{{q("updateTime"), q("2024-04-01T00:00:00Z")}}));
    else
        EXPECT_EQ(condition, (QJsonObject{{q("exists"), false}}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers,
    StoreWriteRetry,
    ::testing::Values(
        // Refused before it was applied: sent again as it is.
        WriteCase{"too_many_requests",
                  {Answer::TooManyRequests, Answer::TooManyRequests},
                  false,
                  3,
                  false,
                  false},
        WriteCase{"too_many_requests_update", {Answer::TooManyRequests}, true, 2, false, false},
        // It may have been applied: read, then sent again only on the
        // condition that nothing changed since.
        WriteCase{"unavailable", {Answer::Unavailable}, false, 2, true, true},
        WriteCase{"dropped", {Answer::Drop}, false, 2, true, true},
        WriteCase{"dropped_update", {Answer::Drop}, true, 2, true, true},
        // It was applied and the answer lost: the read shows it, and it is
        // not sent again (the server time found is the commit's).
        WriteCase{"applied_then_dropped", {Answer::ApplyThenDrop}, false, 1, true, false},
        WriteCase{"applied_then_unavailable", {Answer::ApplyThen503}, false, 1, true, false},
        WriteCase{"applied_then_dropped_update", {Answer::ApplyThenDrop}, true, 1, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// An answer that arrives after the check read the documents: the batch's
// first send was applied late, so the conditional send fails; the documents
// are read again, which shows the batch applied.
TEST_F(StoreRetry, ACommitAppliedAfterTheCheckIsNotAppliedTwice) {
    database.script = {Answer::Drop};
    bool late = false;
    server.setHandler([this, &late](const HttpRequest& request) {
        // The first check's read: the dropped commit lands just after it.
        HttpResponse response = database.handle(request);
        if (request.path().endsWith(QLatin1String(":batchGet")) && !late) {
            late = true;
            database.script = {Answer::Apply};
            HttpRequest commit;
            commit.body = QJsonDocument(database.commits.first()).toJson();
            commit.target = "/v1/" + kDocuments.toUtf8() + ":commit";
            database.handle(commit);
        }
        return response;
    });
    ASSERT_TRUE(harness.set(DocumentReference(q("sets/s1")), {{q("set_name"), "Rehearsals"}}));
    EXPECT_EQ(database.applied, 1);
    EXPECT_EQ(database.batchGets, 2);
}

TEST_F(StoreRetry, AWriteThatFinallyFailsTellsTheUserWhatWasNotSaved) {
    struct Row {
        const char* name;
        std::deque<Answer> script;
        int status; // answered on every commit, 0 for the script
        ErrorCode code;
        int expectedCommits;
    };
    for (const Row& row : {Row{"refused", {}, 403, ErrorCode::PermissionDenied, 1},
                           Row{"throttled throughout", {}, 429, ErrorCode::ResourceExhausted, 4},
                           Row{"unreachable throughout",
                               {Answer::Drop, Answer::Drop, Answer::Drop, Answer::Drop},
                               0,
                               ErrorCode::Unavailable,
                               4}}) {
        SCOPED_TRACE(row.name);
        database = FakeDatabase{};
        database.script = row.script;
        messages.clear();
        storeDocument("tracks/t1", {{q("track_name"), stringField("Take 1")}});
        server.setHandler([this, &row](const HttpRequest& request) {
            if (row.status != 0 && request.path().endsWith(QLatin1String(":commit"))) {
                database.commits.append(QJsonObject{});
                return errorAnswer(row.status,
                                   row.status == 403 ? "PERMISSION_DENIED" : "RESOURCE_EXHAUSTED");
            }
            return database.handle(request);
        });
        const Status saved = harness.update(DocumentReference(q("tracks/t1")), {{q("order"), 3.0}});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, row.code);
        EXPECT_EQ(database.commits.size(), row.expectedCommits);
        EXPECT_EQ(database.applied, 0);
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts().first().startsWith(q("Not saved: track \"Take 1\" (")))
            << messages.texts().first().toStdString();
    }
}

// A later write of the same document waits for the earlier one, retries
// included; a write of another document does not.
TEST_F(StoreRetry, CommitsOfOneDocumentStayInOrder) {
    // Retries far apart, so that the other document's commit is done long
    // before, unless it is held back.
    store->setRetryPolicy({100, 200, 10, 3, 4});
    int refusals = 2;
    server.setHandler([this, &refusals](const HttpRequest& request) {
        if (request.body.contains("First") && refusals-- > 0)
            return errorAnswer(429, "RESOURCE_EXHAUSTED");
        return database.handle(request);
    });
    std::vector<QString> done;
    const auto record = [&done](const char* what) {
        return [&done, what](const Status& s) {
            EXPECT_TRUE(s) << what;
            done.push_back(q(what));
        };
    };
    store->set(DocumentReference(q("sets/s1")),
               {{q("set_name"), "First"}},
               harness.context(),
               record("first"));
    store->set(DocumentReference(q("sets/s1")),
               {{q("set_name"), "Second"}},
               harness.context(),
               record("second"));
    store->set(DocumentReference(q("sets/s2")),
               {{q("set_name"), "Other"}},
               harness.context(),
               record("other"));
    ASSERT_TRUE(tc::testing::waitFor([&] { return done.size() == 3; }));
    EXPECT_EQ(database.fields("sets/s1").value(q("set_name")), stringField("Second"));
    const auto at = [&done](const char* what) {
        return std::find(done.begin(), done.end(), q(what)) - done.begin();
    };
    EXPECT_LT(at("first"), at("second"));
    EXPECT_LT(at("other"), at("second")) << "not held back by another document's retries";
}

// A read fails for a passing reason: asked again; a refusal is final.
TEST_F(StoreRetry, ReadsAreAskedAgainAfterFailuresThatMayPass) {
    struct Row {
        const char* name;
        std::vector<HttpResponse> answers; // then the document
        bool found;
        int expectedRequests;
    };
    const HttpResponse document = HttpResponse::json(
        200,
        R"({"name":"projects/p/databases/(default)/documents/users/alice","fields":{},)"
        R"("createTime":"2024-05-01T00:00:00Z","updateTime":"2024-05-01T00:00:00Z"})");
    for (const Row& row : {Row{"unavailable, dropped, server error",
                               {errorAnswer(503, "UNAVAILABLE"),
                                HttpResponse::dropped(),
                                errorAnswer(500, "INTERNAL")},
                               true,
                               4},
                           Row{"throttled", {errorAnswer(429, "RESOURCE_EXHAUSTED")}, true, 2},
                           Row{"refused", {errorAnswer(403, "PERMISSION_DENIED")}, false, 1},
                           Row{"unavailable beyond the attempts",
                               {errorAnswer(503, "UNAVAILABLE"),
                                errorAnswer(503, "UNAVAILABLE"),
                                errorAnswer(503, "UNAVAILABLE")},
                               false,
                               3}}) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        std::deque<HttpResponse> answers(row.answers.begin(), row.answers.end());
        server.setHandler([&answers, &document](const HttpRequest&) {
            if (answers.empty())
                return document;
            HttpResponse next = answers.front();
            answers.pop_front();
            return next;
        });
        auto got = harness.get(DocumentReference(q("users/alice")));
        EXPECT_EQ(got.ok(), row.found);
        EXPECT_EQ(server.requestCount(), row.expectedRequests);
    }
}

// Retries stop when another user signs in: a request made for one user never
// goes out again with another's token.
TEST_F(StoreRetry, RetriesStopWhenTheSignedInUserChanges) {
    store->setSignedInUser(q("alice"));
    store->setRetryPolicy({200, 400, 10, 3, 4});
    database.script = {Answer::TooManyRequests, Answer::TooManyRequests, Answer::TooManyRequests};
    std::optional<Status> saved;
    store->set(DocumentReference(q("sets/s1")),
               {{q("set_name"), "Hers"}},
               harness.context(),
               [&saved](const Status& s) { saved = s; });
    ASSERT_TRUE(tc::testing::waitFor([&] { return database.commits.size() == 1; }));
    store->setSignedInUser(q("bob"));
    ASSERT_TRUE(tc::testing::waitFor([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    EXPECT_EQ(database.commits.size(), 1);
    EXPECT_EQ(database.applied, 0);
}

TEST(UnsavedWrites, NameWhatTheUserWouldHaveSaved) {
    const auto set = [](const char* path, ValueMap data) {
        return WriteBatch::Write{
            WriteBatch::Write::Kind::Set, DocumentReference(q(path)), std::move(data)};
    };
    const auto update = [](const char* path, ValueMap data) {
        return WriteBatch::Write{
            WriteBatch::Write::Kind::Update, DocumentReference(q(path)), std::move(data)};
    };
    const std::map<QString, ValueMap> known{
        {q("tracks/t1"), {{q("track_name"), "Take 1"}}},
        {q("playlists/p1"), {{q("playlist_name"), "Warm-ups"}}}};
    const std::vector<std::pair<std::vector<WriteBatch::Write>, const char*>> rows{
        {{set("sets/s1", {{q("set_name"), "Rehearsals"}})}, "set \"Rehearsals\""},
        {{update("tracks/t1", {{q("order"), 3.0}})}, "track \"Take 1\""},
        {{update("tracks/t2", {{q("order"), 3.0}})}, "a track"},
        {{update(
             "tracks/t1/markers/m1",
             {{q("note_as_markdown"), "  Chorus\n**too** loud, and the bridge drags on and on"}})},
         "the note \"Chorus **too** loud, and the bridge…\""},
        {{set("tracks/t1/markers/m1", {{q("note_as_markdown"), ""}})}, "a marker"},
        {{update("users/u1", {{q("display_name"), "Al"}})}, "your profile"},
        {{update("tracks/t1", {{q("order"), 0}}),
          update("tracks/t2", {{q("order"), 10}}),
          update("tracks/t3", {{q("order"), 20}})},
         "3 tracks"},
        {{set("playlists/p1", {{q("order"), 1.0}}),
          set("users/u1/user_audit_logs/l", {}),
          update("playlists/p1", {{q("playlist_name"), "Takes"}})},
         "playlist \"Warm-ups\" and 1 more"},
        // A lost rename: the name the user still sees.
        {{update("tracks/t1", {{q("track_name"), "Take 1 (keeper)"}})}, "track \"Take 1\""},
    };
    for (const auto& [writes, expected] : rows)
        EXPECT_EQ(describeWrites(writes, known).toStdString(), expected);
}

} // namespace
} // namespace tc::hosted
