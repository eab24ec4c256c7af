/*
 * Runs ListenStream against a Firestore emulator: tests write documents through EmulatorDocs and
 * check what the stream's callbacks deliver. The fixture gives each test a new stream and a
 * collection name of its own, and a Deliveries object records the results for one target in order.
 * A typical test listens, waits for the initial set, writes, then waits for the next delivery.
 * Because a wrong extra delivery would come late, tests end such a step with a wait whose
 * condition is never true, and only then compare the count.
 */
#include "listen_test_support.h"
#include "support/fixed_token_source.h"
#include "support/store/store_harness.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tc::hosted {
namespace {

using testing::collectionQuery;
using testing::EmulatorDocs;
using testing::EmulatorEnv;
using testing::FixedTokenSource;
using testing::integerValue;
using testing::stringValue;
using testing::waitFor;

// How long a test waits to be sure nothing more arrives.
constexpr int kQuietMs = 800;

// The stream belongs to the fixture and so outlives the Deliveries that a test body declares.
// Their callbacks hold a pointer to the Deliveries, so it is the death of the context inside it
// that has to stop calls to it.
class ListenStreamTest : public ::testing::Test {
protected:
    // The order matters: the host and project read from the environment are needed by both the
    // document writer and the stream. The stream starts with no targets, so a test can still
    // change the token before its first listen().
    void SetUp() override {
        env = EmulatorEnv::read();
        TC_REQUIRE_FIRESTORE_EMULATOR(env);
        docs.emplace(env.firestoreHost, env.projectId);
        collection = uniqueCollection(QStringLiteral("listen"));
        stream = std::make_unique<ListenStream>(emulatorConfig(env.firestoreHost, env.projectId),
                                                tokens);
    }

    // The path is relative to the documents root, such as "listen_…/a"; docs->name() turns it into
    // the full name that a document target needs.
    QString path(const QString& id) const { return collection + QLatin1Char('/') + id; }
    // A query target fills the parent and the query and leaves the document name empty; a document
    // target does the reverse, with {{}, {}, name}.
    ListenStream::Target queryTarget(const QJsonObject& structuredQuery) const {
        return {docs->documentsRoot(), structuredQuery, {}};
    }
    // The callback captures the address of into, so into must stay where it is while the target is
    // live. The returned id is what remove() takes.
    int listen(const ListenStream::Target& target, Deliveries& into) {
        return stream->add(target, &into.context, into.callback());
    }

    EmulatorEnv env;
    // Optional because it can only be built once SetUp has read the host and project.
    std::optional<EmulatorDocs> docs;
    QString collection;
    // Declared before stream, so it is destroyed after it: the stream goes on asking this object
    // for tokens, and sees a value that a test assigns to tokens.current after SetUp.
    FixedTokenSource tokens{QStringLiteral("owner")};
    std::unique_ptr<ListenStream> stream;
};

TEST_F(ListenStreamTest, QueryDeliversTheInitialSetThenEachChangeOnce) {
    // Both documents are written in one commit before listening, so the first delivery has to hold
    // the two together.
    ASSERT_TRUE(
        docs->commit({{path(QStringLiteral("a")), {{QStringLiteral("n"), integerValue(1)}}},
                      {path(QStringLiteral("b")), {{QStringLiteral("n"), integerValue(2)}}}}));
    Deliveries live;
    listen(queryTarget(collectionQuery(collection)), live);
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 20000));
    EXPECT_EQ(live.ids(0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Each step changes the set once and is delivered once, whatever the
    // service re-sends.
    struct Step {
        const char* what;
        std::function<bool()> write;
        QStringList expected;
    };
    // The steps build on each other: {a, b} becomes {a, b, c}, stays {a, b, c} when only a's field
    // changes, and ends as {a, c}. Reordering them would break the expected lists.
    const std::vector<Step> steps = {
        {"added",
         [&] {
             return docs->set(path(QStringLiteral("c")), {{QStringLiteral("n"), integerValue(3)}});
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"updated",
         [&] {
             return docs->set(path(QStringLiteral("a")), {{QStringLiteral("n"), integerValue(9)}});
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"deleted",
         [&] { return docs->remove(path(QStringLiteral("b"))); },
         {QStringLiteral("a"), QStringLiteral("c")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the write, so that the delivery the write causes is counted as new.
        const std::size_t before = live.count();
        ASSERT_TRUE(step.write());
        ASSERT_TRUE(waitFor([&] { return live.count() == before + 1; }, 20000));
        // The condition is never true, so this waits the full time while further deliveries can
        // still arrive; the result is ignored on purpose.
        waitFor([] { return false; }, kQuietMs);
        EXPECT_EQ(live.count(), before + 1);
        EXPECT_EQ(live.lastIds(), step.expected);
    }
    // The id lists cannot tell an old version of a document from a new one. The last set must
    // therefore also hold a with n = 9, written in the "updated" step and kept through the
    // deletion of b.
    const auto& last = live.all.back().value();
    const auto a = std::find_if(last.begin(), last.end(), [](const QJsonObject& doc) {
        return doc.value(QStringLiteral("name")).toString().endsWith(QStringLiteral("/a"));
    });
    ASSERT_NE(a, last.end());
    EXPECT_EQ(a->value(QStringLiteral("fields")).toObject(),
              (QJsonObject{{QStringLiteral("n"), integerValue(9)}}));
}

TEST_F(ListenStreamTest, DocumentsComeInTheRestApisJsonForm) {
    // One field for each kind of value, plus the empty list and map, whose inner objects have no
    // "values" or "fields" key. The integer is -(2^53 + 1), which a double cannot hold: a
    // conversion by way of double would give -9007199254740992.
    const QJsonObject fields{
        {QStringLiteral("int"), integerValue(-9007199254740993)},
        {QStringLiteral("double"), QJsonObject{{QStringLiteral("doubleValue"), 2.5}}},
        {QStringLiteral("bool"), QJsonObject{{QStringLiteral("booleanValue"), false}}},
        {QStringLiteral("null"), QJsonObject{{QStringLiteral("nullValue"), QJsonValue::Null}}},
        {QStringLiteral("time"),
         QJsonObject{
             {QStringLiteral("timestampValue"), QStringLiteral("2024-02-29T12:34:56.789Z")}}},
        {QStringLiteral("bytes"),
         QJsonObject{{QStringLiteral("bytesValue"), QStringLiteral("AAEC/w==")}}},
        {QStringLiteral("text"), stringValue(QStringLiteral("Ünïcødé ✓"))},
        {QStringLiteral("ref"),
         QJsonObject{{QStringLiteral("referenceValue"), docs->name(QStringLiteral("users/u1"))}}},
        {QStringLiteral("geo"),
         QJsonObject{{QStringLiteral("geoPointValue"),
                      QJsonObject{{QStringLiteral("latitude"), 1.5},
                                  {QStringLiteral("longitude"), -2.25}}}}},
        {QStringLiteral("list"),
         QJsonObject{
             {QStringLiteral("arrayValue"),
              QJsonObject{{QStringLiteral("values"),
                           QJsonArray{integerValue(1), stringValue(QStringLiteral("x"))}}}}}},
        {QStringLiteral("emptyList"), QJsonObject{{QStringLiteral("arrayValue"), QJsonObject{}}}},
        {QStringLiteral("map"),
         QJsonObject{{QStringLiteral("mapValue"),
                      QJsonObject{{QStringLiteral("fields"),
                                   QJsonObject{{QStringLiteral("k"), integerValue(0)}}}}}}},
        {QStringLiteral("emptyMap"), QJsonObject{{QStringLiteral("mapValue"), QJsonObject{}}}},
    };
    ASSERT_TRUE(docs->set(path(QStringLiteral("typed")), fields));
    // The expected form is what the emulator itself returns for the document, not the fields
    // written above, so members outside "fields" are compared as well.
    const std::optional<QJsonObject> rest = docs->get(path(QStringLiteral("typed")));
    ASSERT_TRUE(rest);

    Deliveries live;
    listen({{}, {}, docs->name(path(QStringLiteral("typed")))}, live);
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 20000));
    ASSERT_TRUE(live.all[0].ok());
    ASSERT_EQ(live.all[0].value().size(), 1u);
    const QJsonObject delivered = live.all[0].value()[0];
    // Comparing member by member lets the trace name the one that differs. A member missing from
    // the delivery reads as undefined and fails too.
    for (const QString& key : rest->keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(delivered.value(key), rest->value(key));
    }
    // The loop only visits members of the expected document; this catches extra ones in the
    // delivered document.
    EXPECT_EQ(delivered.keys(), rest->keys());
}

// A missing document is a valid result, not an error: the target delivers an empty set at first, a
// set of one once the document exists, and an empty set again after its deletion.
TEST_F(ListenStreamTest, DocumentTargetIsEmptyWhileMissingThenFollowsTheDocument) {
    Deliveries live;
    listen({{}, {}, docs->name(path(QStringLiteral("later")))}, live);
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 20000));
    EXPECT_EQ(live.ids(0), QStringList{});

    ASSERT_TRUE(docs->set(path(QStringLiteral("later")), {{QStringLiteral("n"), integerValue(1)}}));
    ASSERT_TRUE(waitFor([&] { return live.count() == 2; }, 20000));
    EXPECT_EQ(live.ids(1), QStringList{QStringLiteral("later")});

    // A neighbour's change is not this target's news.
    ASSERT_TRUE(docs->set(path(QStringLiteral("other")), {{QStringLiteral("n"), integerValue(1)}}));
    // Deleted right after the neighbour's write, so a delivery caused by the neighbour would show
    // up either as a third set that still holds "later" or as a fourth delivery.
    ASSERT_TRUE(docs->remove(path(QStringLiteral("later"))));
    ASSERT_TRUE(waitFor([&] { return live.count() == 3; }, 20000));
    EXPECT_EQ(live.ids(2), QStringList{});
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(live.count(), 3u);
}

// With n from 1 to 5, descending order and a limit of 2, the window is {d5, d4}. Adding n = 0
// leaves it alone, while n = 6 makes it {d6, d5}.
TEST_F(ListenStreamTest, OrderedLimitedQueryFollowsItsWindow) {
    std::vector<std::pair<QString, QJsonObject>> seed;
    for (int n = 1; n <= 5; ++n)
        seed.push_back(
            {path(QStringLiteral("d%1").arg(n)), {{QStringLiteral("n"), integerValue(n)}}});
    ASSERT_TRUE(docs->commit(seed));
    QJsonObject query = collectionQuery(collection);
    query[QStringLiteral("orderBy")] = QJsonArray{QJsonObject{
        {QStringLiteral("field"), QJsonObject{{QStringLiteral("fieldPath"), QStringLiteral("n")}}},
        {QStringLiteral("direction"), QStringLiteral("DESCENDING")}}};
    query[QStringLiteral("limit")] = 2;

    Deliveries live;
    listen(queryTarget(query), live);
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 20000));
    // ids() sorts by id, so this checks which documents are in the window and not the order the
    // query gives them.
    EXPECT_EQ(live.ids(0), (QStringList{QStringLiteral("d4"), QStringLiteral("d5")}));

    // Below the window: nothing to deliver.
    ASSERT_TRUE(docs->set(path(QStringLiteral("d0")), {{QStringLiteral("n"), integerValue(0)}}));
    // Into the window: d4 leaves it.
    ASSERT_TRUE(docs->set(path(QStringLiteral("d6")), {{QStringLiteral("n"), integerValue(6)}}));
    ASSERT_TRUE(waitFor(
        [&] {
            return live.lastIds() == QStringList{QStringLiteral("d5"), QStringLiteral("d6")};
        },
        10000));
    // Two deliveries in total, the initial set and the one for d6, show that d0 caused none and
    // that d6 entering and d4 leaving came as one change.
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(live.count(), 2u);
}

TEST_F(ListenStreamTest, NothingIsDeliveredAfterRemoveOrTheContextsDeath) {
    struct Case {
        const char* name;
        bool destroyContext;
    };
    for (const Case& c : {Case{"remove()", false}, Case{"context destroyed", true}}) {
        SCOPED_TRACE(c.name);
        // On the heap, so that a case can destroy the context in mid-test while the stream lives
        // on.
        auto live = std::make_unique<Deliveries>();
        // Gives "remove" and "contex", two different document ids, so the second case does not
        // start with the document that the first one wrote.
        const QString id = QString::fromLatin1(c.name).left(6);
        int calls = 0;
        QObject* context = &live->context;
        const int target =
            stream->add({{}, {}, docs->name(path(id))}, context, [&calls](auto) { ++calls; });
        ASSERT_TRUE(waitFor([&] { return calls == 1; }, 20000));
        if (c.destroyContext)
            live.reset();
        else
            stream->remove(target);
        // Creating the missing document changes the set from empty to one entry, which a target
        // still listening would have to deliver.
        ASSERT_TRUE(docs->set(path(id), {{QStringLiteral("n"), integerValue(1)}}));
        waitFor([] { return false; }, kQuietMs);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(ListenStreamTest, AnInvalidQueryFailsWithInvalidArgument) {
    Deliveries live;
    listen(queryTarget(QJsonObject{{QStringLiteral("noSuchClause"), 1}}), live);
    // Checked before any waiting: even a failure that is known at once must reach the callback
    // later, so callers can finish storing the id that add() returns.
    EXPECT_EQ(live.count(), 0u) << "never from inside add()";
    ASSERT_TRUE(waitFor([&] { return live.count() == 1; }, 5000));
    ASSERT_FALSE(live.all[0].ok());
    EXPECT_EQ(live.all[0].error().code, ErrorCode::InvalidArgument);
}

// An unsigned identity token for uid, which the emulator accepts as that
// user's (rules apply); production would refuse it.
QString fakeUserToken(const QString& uid, const QString& projectId, qint64 validSecs = 3600) {
    // A part of a JWT is compact JSON in the URL-safe base64 alphabet without padding.
    const auto part = [](const QJsonObject& o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject payload{
        {QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + projectId},
        {QStringLiteral("aud"), projectId},
        {QStringLiteral("sub"), uid},
        {QStringLiteral("user_id"), uid},
        {QStringLiteral("iat"), now},
        {QStringLiteral("auth_time"), now},
        {QStringLiteral("exp"), now + validSecs},
        {QStringLiteral("firebase"),
         QJsonObject{{QStringLiteral("sign_in_provider"), QStringLiteral("password")}}}};
    // The token ends with a dot because the third part, the signature, is empty, in line with
    // "alg": "none".
    return QString::fromLatin1(part(header) + '.' + part(payload) + '.');
}

// Two targets share one stream, and a refusal of one must end that one only.
TEST_F(ListenStreamTest, ATargetTheRulesRefuseEndsWithPermissionDenied) {
    // Set before the first listen(), so that the rules are applied to this user and not to the
    // fixture's default token.
    tokens.current = fakeUserToken(QStringLiteral("listener"), env.projectId);
    // "tracks" is a fixed collection that the rules know, so the unique name serves as the
    // document id instead.
    ASSERT_TRUE(docs->set(QStringLiteral("tracks/") + collection,
                          {{QStringLiteral("n"), integerValue(1)}}));
    Deliveries refused;
    Deliveries allowed;
    // Tracks are readable only through a read_allowed filter.
    listen(queryTarget(collectionQuery(QStringLiteral("tracks"))), refused);
    // The user's own profile is readable (missing, so empty).
    listen({{}, {}, docs->name(QStringLiteral("users/listener"))}, allowed);
    ASSERT_TRUE(waitFor([&] { return refused.count() == 1 && allowed.count() == 1; }, 20000));
    ASSERT_FALSE(refused.all[0].ok());
    EXPECT_EQ(refused.all[0].error().code, ErrorCode::PermissionDenied);
    EXPECT_EQ(allowed.ids(0), QStringList{});
    // The refused target is gone; the other lives on.
    ASSERT_TRUE(docs->set(QStringLiteral("tracks/") + collection,
                          {{QStringLiteral("n"), integerValue(2)}}));
    // The write above would be news for the refused query; an unchanged count shows that it is
    // neither retried nor reported twice.
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(refused.count(), 1u);
}

// The emulator refuses a token that is not a JWT with invalid-argument (it
// never answers "unauthenticated"; the token refresh is covered by the
// scripted server's tests): the targets fail instead of retrying forever.
TEST_F(ListenStreamTest, AMalformedTokenFailsTheTargetsWithoutRetrying) {
    tokens.current = QStringLiteral("not-a-token");
    Deliveries first;
    Deliveries second;
    listen(queryTarget(collectionQuery(collection)), first);
    listen({{}, {}, docs->name(path(QStringLiteral("x")))}, second);
    ASSERT_TRUE(waitFor([&] { return first.count() == 1 && second.count() == 1; }, 20000));
    // The token belongs to the whole stream, so both targets fail with the same code, whatever
    // they listen to.
    for (const Deliveries* live : {&first, &second}) {
        ASSERT_FALSE(live->all[0].ok());
        EXPECT_EQ(live->all[0].error().code, ErrorCode::InvalidArgument);
    }
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(first.count() + second.count(), 2u);
    // An invalid argument must not lead to a token refresh; only an "unauthenticated" answer does.
    EXPECT_EQ(tokens.refreshes, 0);
}

} // namespace
} // namespace tc::hosted
