// The store's side of live documents and queries, on a scripted stream: what
// it asks the stream for, and what it makes of the document sets delivered.

#include "hosted/store/hosted_document_store.h"
#include "support/fixed_token_source.h"
#include "support/log_capture.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>

namespace tc::hosted {
namespace {

// Decodes the bytes as UTF-8, so test literals become QStrings without relying on implicit
// conversion.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A stream whose snapshots the test hands over.
class ScriptedStream : public ListenTargets {
public:
    // Keeps both halves of a listen request: the target, so a test can check what the store asked
    // for, and the callback, so it can push snapshots later.
    struct Added {
        ListenStream::Target target;
        ListenStream::SnapshotCallback callback;
    };

    int add(const ListenStream::Target& target,
            QObject*,
            ListenStream::SnapshotCallback callback) override {
        // Ids start at 1 and rise by one, so lastId is the id of the newest target, and begin()
        // and rbegin() of the map are the oldest and the newest one.
        added[++lastId] = {target, std::move(callback)};
        return lastId;
    }
    // Only notes the id and leaves the entry in added, so a test can still deliver to a removed
    // target and check that the store ignores it.
    void remove(int id) override { removed.push_back(id); }

    void deliver(int id, Result<std::vector<QJsonObject>> snapshot) {
        // The callback runs before deliver() returns, which is why tests can check their recorded
        // results on the next line. An id that was never added makes at() throw.
        added.at(id).callback(std::move(snapshot));
    }

    std::map<int, Added> added;
    std::vector<int> removed;
    int lastId = 0;
};

// A document in REST form: name relative to documents/, one integer field
// "order" (none when order < 0), and an update time in seconds.
QJsonObject doc(const char* path, int order, int updateSecond = 0, int extra = 0) {
    QJsonObject fields;
    if (order >= 0)
        fields.insert(q("order"), QJsonObject{{q("integerValue"), QString::number(order)}});
    // An extra of 0 leaves the field out, so two documents differ in content as soon as one of
    // them passes another number.
    if (extra)
        fields.insert(q("extra"), QJsonObject{{q("integerValue"), QString::number(extra)}});
    // The seconds are padded to two digits: 5 becomes "05". Keep updateSecond within 0 to 59, or
    // the text is no valid time.
    const QString time =
        QStringLiteral("2024-05-01T00:00:%1Z").arg(updateSecond, 2, 10, QLatin1Char('0'));
    // createTime is the same for every document, so calls with equal path, order and extra differ
    // in nothing but updateTime.
    return QJsonObject{{q("name"), q("projects/p/databases/(default)/documents/") + q(path)},
                       {q("fields"), fields},
                       {q("createTime"), q("2024-05-01T00:00:00Z")},
                       {q("updateTime"), time}};
}

class WatchDelivery : public ::testing::Test {
protected:
    WatchDelivery() {
        HostedConfig config;
        config.backend = BackendKind::Hosted;
        config.projectId = q("p");
        config.firestoreEmulatorHost = q("127.0.0.1:1");
        store = std::make_unique<HostedDocumentStore>(config, tokens, network, &stream);
    }

    // The lambda holds a reference to the vector, so the vector must outlive the subscription that
    // fills it. The tests declare each vector before its subscription, which makes it the later
    // one to be destroyed.
    template <typename T> auto recorder(std::vector<Result<T>>& into) {
        return [&into](Result<T> r) { into.push_back(std::move(r)); };
    }

    // The store is built on pointers or references to these members. Members are destroyed in
    // reverse order, so store has to stay last: it then goes while the stream is still there.
    ScriptedStream stream;
    QNetworkAccessManager network;
    testing::FixedTokenSource tokens;
    QObject context;
    std::unique_ptr<HostedDocumentStore> store;
};

// A collection path is split for the stream: the last segment, "markers", becomes the
// collectionId, and what comes before it, "tracks/t1", becomes the end of the parent name.
TEST_F(WatchDelivery, QueryTargetsCarryTheStructuredQueryAndItsParent) {
    std::vector<Result<QuerySnapshot>> got;
    Subscription sub = store->watchQuery(
        Query(CollectionReference(q("tracks/t1/markers"))).whereEqualTo(q("is_deleted"), false),
        &context,
        recorder(got));
    ASSERT_EQ(stream.added.size(), 1u);
    const ListenStream::Target& target = stream.added.begin()->second.target;
    EXPECT_EQ(target.parent, q("projects/p/databases/(default)/documents/tracks/t1"));
    // Comparing text is stable here because QJsonObject keeps its keys sorted: "from" comes before
    // "where", and "field" before "op" and "value", in whatever order the store inserted them.
    EXPECT_EQ(
        QJsonDocument(target.structuredQuery).toJson(QJsonDocument::Compact),
        QByteArray(R"({"from":[{"collectionId":"markers"}],"where":{"fieldFilter":{"field":)"
                   R"({"fieldPath":"is_deleted"},"op":"EQUAL","value":{"booleanValue":false}}}})"));
    // A query target leaves documentName empty, while the document target below fills it with the
    // full resource name.
    EXPECT_TRUE(target.documentName.isEmpty());

    Subscription doc =
        store->watchDocument(DocumentReference(q("users/alice")), &context, [](auto) {});
    EXPECT_EQ(stream.added.rbegin()->second.target.documentName,
              q("projects/p/databases/(default)/documents/users/alice"));
}

TEST_F(WatchDelivery, SetsAreOrderedAndDeliveredOnlyWhenTheyChange) {
    std::vector<Result<QuerySnapshot>> got;
    Subscription sub = store->watchQuery(
        Query(CollectionReference(q("tracks"))).orderBy(q("order")), &context, recorder(got));
    const int id = stream.lastId;

    // Only b has order 1. The documents a and c tie on 2, so their paths decide, and c, a given as
    // c then a comes out as b, a, c.
    stream.deliver(
        id, std::vector<QJsonObject>{doc("tracks/c", 2), doc("tracks/b", 1), doc("tracks/a", 2)});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(testing::pathsOf(*got[0]),
              (QStringList{q("tracks/b"), q("tracks/a"), q("tracks/c")}));

    // The same documents in another order and with new update times: nothing.
    stream.deliver(id,
                   std::vector<QJsonObject>{
                       doc("tracks/a", 2, 5), doc("tracks/c", 2, 5), doc("tracks/b", 1, 5)});
    // Neither the order in which the stream lists documents nor updateTime counts as a change, so
    // the count stays at 1.
    EXPECT_EQ(got.size(), 1u);

    // A changed field of one document: the whole new set.
    stream.deliver(
        id,
        std::vector<QJsonObject>{doc("tracks/a", 2), doc("tracks/c", 2, 0, 7), doc("tracks/b", 1)});
    ASSERT_EQ(got.size(), 2u);
    // Index 2 is tracks/c, since the sorted set is again b, a, c. Its new field does not move it,
    // because the query orders by "order" alone.
    EXPECT_EQ(got[1]->documents[2].data.value(q("extra")), Value(7));

    // Emptied, then the same empty set again.
    stream.deliver(id, std::vector<QJsonObject>{});
    stream.deliver(id, std::vector<QJsonObject>{});
    // Three results and not four: going from a full set to an empty one is a change, the repeated
    // empty set is not.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[2]->documents.empty());
}

TEST_F(WatchDelivery, UnorderedQueriesComeInPathOrder) {
    std::vector<Result<QuerySnapshot>> got;
    Subscription sub =
        store->watchQuery(Query::collectionGroup(q("markers")), &context, recorder(got));
    // An order of -1 gives documents without fields, so only the paths can sort them. They compare
    // as text, which puts t10 before t2, and the last segments z, b, a show that the whole path
    // counts, not just the document id.
    stream.deliver(stream.lastId,
                   std::vector<QJsonObject>{doc("tracks/t2/markers/a", -1),
                                            doc("tracks/t10/markers/b", -1),
                                            doc("tracks/t1/markers/z", -1)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(testing::pathsOf(*got[0]),
              (QStringList{
                  q("tracks/t1/markers/z"), q("tracks/t10/markers/b"), q("tracks/t2/markers/a")}));
}

TEST_F(WatchDelivery, AMissingDocumentIsNotFoundAndTheStreamStaysOpen) {
    std::vector<Result<DocumentSnapshot>> got;
    Subscription sub =
        store->watchDocument(DocumentReference(q("users/alice")), &context, recorder(got));
    const int id = stream.lastId;
    stream.deliver(id, std::vector<QJsonObject>{});
    stream.deliver(id, std::vector<QJsonObject>{});
    // The first empty set is reported as NotFound and the second adds nothing, so the absence of a
    // document is also delivered once per change.
    ASSERT_EQ(got.size(), 1u);
    ASSERT_FALSE(got[0]);
    EXPECT_EQ(got[0].error().code, ErrorCode::NotFound);

    stream.deliver(id, std::vector<QJsonObject>{doc("users/alice", 1)});
    stream.deliver(id, std::vector<QJsonObject>{doc("users/alice", 1, 9)});
    // The second of these two differs only in its update time, so the total rises from 1 to 2 and
    // not to 3.
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[1]);
    EXPECT_EQ(got[1]->data, (ValueMap{{q("order"), 1}}));
    EXPECT_EQ(got[1]->reference.path(), q("users/alice"));

    // The document disappears after it was seen, which is a change again and gives a second
    // NotFound.
    stream.deliver(id, std::vector<QJsonObject>{});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].error().code, ErrorCode::NotFound);
    // A target may be removed through the event loop, as other tests here wait for, so pending
    // events have to run before an empty removed list proves anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(stream.removed.empty());
    EXPECT_TRUE(sub.isActive());
}

TEST_F(WatchDelivery, AFailureEndsTheStreamWithOneDelivery) {
    // Each row is one failure as the stream would hand it over. A new kind of failure needs only
    // another row, since the loop takes the expected error from the row itself.
    const std::vector<std::pair<const char*, Result<std::vector<QJsonObject>>>> rows{
        {"service failure",
         Result<std::vector<QJsonObject>>(Error{ErrorCode::PermissionDenied, q("denied")})},
    };
    for (const auto& [what, failure] : rows) {
        std::vector<Result<QuerySnapshot>> got;
        Subscription sub =
            store->watchQuery(Query(CollectionReference(q("sets"))), &context, recorder(got));
        const int id = stream.lastId;
        stream.deliver(id, failure);
        // The scripted stream still holds the callback after the failure, so this set does reach
        // the store, which has to drop it: the count below stays at 1.
        stream.deliver(id, std::vector<QJsonObject>{doc("sets/s", 1)});
        ASSERT_EQ(got.size(), 1u) << what;
        ASSERT_FALSE(got[0]) << what;
        EXPECT_EQ(got[0].error(), failure.error()) << what;
        // The target goes, once, after the callback has returned.
        EXPECT_TRUE(testing::waitFor(
            [&] { return !stream.removed.empty() && stream.removed.back() == id; }, 1000))
            << what;
        // The store has already given the target up, so cancelling now must not remove it again.
        // Ids are never reused, so counting this id is exact even though removed is shared by all
        // rows.
        sub.cancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count(stream.removed.begin(), stream.removed.end(), id), 1) << what;
    }
}

// A document the store cannot read (here a time that is no date) is left out
// and logged; the rest is delivered and the target stays live.
TEST_F(WatchDelivery, AnUndecodableDocumentIsLeftOutAndLogged) {
    QJsonObject bad = doc("tracks/b", 1);
    // Inserting under an existing key replaces its value, so "order" is gone too and the bad time
    // is the only field left.
    bad.insert(
        q("fields"),
        QJsonObject{{q("at"), QJsonObject{{q("timestampValue"), q("2024-13-45T00:00:00Z")}}}});
    tc::test::LogCapture log;

    std::vector<Result<QuerySnapshot>> got;
    Subscription sub = store->watchQuery(
        Query(CollectionReference(q("tracks"))).orderBy(q("order")), &context, recorder(got));
    const int tracks = stream.lastId;
    stream.deliver(tracks, std::vector<QJsonObject>{doc("tracks/a", 1), bad, doc("tracks/c", 2)});
    // The added tracks/d makes the readable part of the set differ from the last one. Without it
    // the second delivery would be held back as unchanged.
    stream.deliver(
        tracks,
        std::vector<QJsonObject>{doc("tracks/a", 1), bad, doc("tracks/c", 2), doc("tracks/d", 3)});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(testing::pathsOf(*got[0]), (QStringList{q("tracks/a"), q("tracks/c")}));
    EXPECT_EQ(testing::pathsOf(*got[1]),
              (QStringList{q("tracks/a"), q("tracks/c"), q("tracks/d")}));

    // A live document: a failure for the unreadable version, then the next one.
    std::vector<Result<DocumentSnapshot>> docs;
    Subscription one =
        store->watchDocument(DocumentReference(q("tracks/b")), &context, recorder(docs));
    const int document = stream.lastId;
    stream.deliver(document, std::vector<QJsonObject>{bad});
    stream.deliver(document, std::vector<QJsonObject>{doc("tracks/b", 4)});
    ASSERT_EQ(docs.size(), 2u);
    ASSERT_FALSE(docs[0]);
    // DataLoss tells a document that exists but cannot be read from one that is absent, which
    // gives NotFound.
    EXPECT_EQ(docs[0].error().code, ErrorCode::DataLoss);
    ASSERT_TRUE(docs[1]);
    EXPECT_EQ(docs[1]->data, (ValueMap{{q("order"), 4}}));

    QCoreApplication::processEvents();
    EXPECT_TRUE(stream.removed.empty());
    // Three entries: one for each of the two query deliveries that held the bad document and one
    // for the document watch. The message is thus logged on each delivery, not once per document.
    EXPECT_EQ(log.lines().filter(q("Error serializing doc tracks/b:\n")).size(), 3)
        << log.lines().join(q("\n")).toStdString();
}

TEST_F(WatchDelivery, CancellingRemovesTheTargetAndSilencesIt) {
    std::vector<Result<QuerySnapshot>> got;
    Subscription sub =
        store->watchQuery(Query(CollectionReference(q("sets"))), &context, recorder(got));
    const int id = stream.lastId;
    sub.cancel();
    // This comes right after cancel(), before any event has run, so silence must not depend on the
    // target having been removed already.
    stream.deliver(id, std::vector<QJsonObject>{doc("sets/s", 1)});
    EXPECT_TRUE(got.empty());
    // Comparing the whole vector also checks that the target was removed just once.
    EXPECT_TRUE(testing::waitFor([&] { return stream.removed == std::vector<int>{id}; }, 1000));
}

TEST_F(WatchDelivery, RefusedQueriesAndAMissingStreamFailLater) {
    std::vector<Result<QuerySnapshot>> got;
    // The path "a..b" has an empty segment between its dots, so the query is refused before the
    // stream is asked for anything.
    Subscription bad = store->watchQuery(
        Query(CollectionReference(q("sets"))).whereEqualTo(q("a..b"), 1), &context, recorder(got));
    EXPECT_TRUE(got.empty()) << "never from inside the call";
    EXPECT_TRUE(stream.added.empty());

    HostedConfig config;
    config.projectId = q("p");
    // The stream argument is left out here, so there is nothing to listen on and the watch must
    // end in Unimplemented.
    HostedDocumentStore withoutStream(config, tokens, network);
    std::vector<Result<DocumentSnapshot>> docs;
    Subscription none =
        withoutStream.watchDocument(DocumentReference(q("users/a")), &context, recorder(docs));
    EXPECT_TRUE(docs.empty());
    ASSERT_TRUE(testing::waitFor([&] { return got.size() == 1 && docs.size() == 1; }, 1000));
    EXPECT_EQ(got[0].error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(docs[0].error().code, ErrorCode::Unimplemented);
}

} // namespace
} // namespace tc::hosted
