// The REST forms of queries and writes, compared as compact JSON.

#include "hosted/store/rest_query.h"
#include "hosted/store/rest_write.h"
#include "rest_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tc::hosted::rest {
namespace {

using namespace tc::hosted::rest::test;

// Each row pairs a query with the parent and the structured query expected for it. The comparison
// is on text: QJsonObject keeps its keys sorted, so the expected strings list them alphabetically
// ("from", "limit", "orderBy", "where") whatever order the translation inserts them in.
TEST(RestQueryTranslation, QueriesBecomeStructuredQueriesUnderTheirParent) {
    struct Row {
        const char* what;
        Query query;
        const char* parent;
        const char* json;
    };
    // The last segment of a collection path becomes the collectionId and the rest joins the
    // parent: "users/a b/user_audit_logs" gives a parent ending in "users/a b", with the space not
    // yet escaped. A collection group searches from the documents root with allDescendants. One
    // filter stands alone as a fieldFilter, while two are wrapped in a compositeFilter joined by
    // AND. A field path is split at its dots and quoted by segment, so "prefs.2nd key" becomes
    // prefs.`2nd key` and "a.b" stays bare.
    const std::vector<Row> rows{
        {"whole collection",
         Query(CollectionReference(q("sets"))),
         "projects/p/databases/(default)/documents",
         R"({"from":[{"collectionId":"sets"}]})"},
        {"sub-collection under its document",
         Query(CollectionReference(q("users/a b/user_audit_logs"))).limit(1),
         "projects/p/databases/(default)/documents/users/a b",
         R"({"from":[{"collectionId":"user_audit_logs"}],"limit":1})"},
        {"collection group with filters, order and limit",
         Query::collectionGroup(q("tracks"))
             .whereEqualTo(q("playlist_ref"), DocumentReference(q("playlists/p1")))
             .whereArrayContains(q("read_allowed"), q("U1"))
             .orderBy(q("order"))
             .limit(5),
         "projects/p/databases/(default)/documents",
         R"({"from":[{"allDescendants":true,"collectionId":"tracks"}],"limit":5,)"
         R"("orderBy":[{"direction":"ASCENDING","field":{"fieldPath":"order"}}],)"
         R"("where":{"compositeFilter":{"filters":[)"
         R"({"fieldFilter":{"field":{"fieldPath":"playlist_ref"},"op":"EQUAL","value":)"
         R"({"referenceValue":"projects/p/databases/(default)/documents/playlists/p1"}}},)"
         R"({"fieldFilter":{"field":{"fieldPath":"read_allowed"},"op":"ARRAY_CONTAINS",)"
         R"("value":{"stringValue":"U1"}}}],"op":"AND"}}})"},
        {"dotted paths with segments that need quotes",
         Query(CollectionReference(q("sets")))
             .whereEqualTo(q("prefs.2nd key"), 1)
             .orderBy(q("a.b")),
         "projects/p/databases/(default)/documents",
         R"({"from":[{"collectionId":"sets"}],)"
         R"("orderBy":[{"direction":"ASCENDING","field":{"fieldPath":"a.b"}}],)"
         R"("where":{"fieldFilter":{"field":{"fieldPath":"prefs.`2nd key`"},"op":"EQUAL",)"
         R"("value":{"integerValue":"1"}}}})"},
    };
    for (const Row& row : rows) {
        Result<RestQuery> rest = toRestQuery(row.query, db);
        // Stops at the first refused query, because the checks below read through the result; a
        // mere mismatch there lets the later rows run.
        ASSERT_TRUE(rest) << row.what;
        EXPECT_EQ(rest->parent, q(row.parent)) << row.what;
        EXPECT_EQ(compact(rest->structuredQuery), QByteArray(row.json)) << row.what;
    }
}

TEST(RestQueryTranslation, MalformedQueriesAreRefusedBeforeSending) {
    // Limits must be positive, a field path may have no empty segment (between two dots or before
    // the first), and a filter value must be plain data: neither a server timestamp, which has no
    // value until the write is applied, nor a Color.
    const std::vector<Query> rows{
        Query(CollectionReference(q("sets"))).limit(0),
        Query(CollectionReference(q("sets"))).limit(-3),
        Query(CollectionReference(q("sets"))).whereEqualTo(q("a..b"), 1),
        Query(CollectionReference(q("sets"))).orderBy(q(".a")),
        Query(CollectionReference(q("sets"))).whereEqualTo(q("c"), Value::serverTimestamp()),
        Query(CollectionReference(q("sets"))).whereArrayContains(q("c"), Color(0xFF000000)),
    };
    for (const Query& query : rows) {
        Result<RestQuery> rest = toRestQuery(query, db);
        // The rows carry no label, so the query's own text tells which one was accepted.
        ASSERT_FALSE(rest) << query.toString().toStdString();
        EXPECT_EQ(rest.error().code, ErrorCode::InvalidArgument);
    }
}

// A set carries neither mask nor precondition, so it replaces the document or creates it. An
// update carries both, and changes just the named fields of a document that must exist.
TEST(RestWriteTranslation, SetsAndUpdatesCarryTheirMaskPreconditionAndTransforms) {
    using Kind = WriteBatch::Write::Kind;
    struct Row {
        const char* what;
        // The kind also decides how a dotted key is read: a set takes "a.b" as one field of that
        // name, an update takes "a.x" as field x inside the map a.
        Kind kind;
        ValueMap data;
        const char* json;
    };
    const DocumentReference user(q("users/u"));
    // Special values leave the body and become updateTransforms. In the second row "at" vanishes
    // from the fields, and the map "m.x" keeps k while its tags move to the transform path
    // `m.x`.tags, quoted because that dot belongs to the key. In the last row nothing is left for
    // the body, yet the empty mask must still be sent: without a mask the service would replace
    // the whole document.
    const std::vector<Row> rows{
        {"set replaces, with dotted keys taken literally",
         Kind::Set,
         {{q("a.b"), 1}},
         R"({"update":{"fields":{"a.b":{"integerValue":"1"}},)"
         R"("name":"projects/p/databases/(default)/documents/users/u"}})"},
        {"set with specials at any map depth",
         Kind::Set,
         {{q("at"), Value::serverTimestamp()},
          {q("m.x"), ValueMap{{q("tags"), Value::arrayUnion({Value(q("t"))})}, {q("k"), 1}}}},
         R"({"update":{"fields":{"m.x":{"mapValue":{"fields":{"k":{"integerValue":"1"}}}}},)"
         R"("name":"projects/p/databases/(default)/documents/users/u"},)"
         R"("updateTransforms":[{"fieldPath":"at","setToServerValue":"REQUEST_TIME"},)"
         R"({"appendMissingElements":{"values":[{"stringValue":"t"}]},"fieldPath":"`m.x`.tags"}]})"},
        {"update names each dotted key in the mask and needs the document",
         Kind::Update,
         {{q("a.x"), 5}, {q("b"), ValueMap{}}},
         R"({"currentDocument":{"exists":true},"update":{"fields":{"a":{"mapValue":)"
         R"({"fields":{"x":{"integerValue":"5"}}}},"b":{"mapValue":{"fields":{}}}},)"
         R"("name":"projects/p/databases/(default)/documents/users/u"},)"
         R"("updateMask":{"fieldPaths":["a.x","b"]}})"},
        {"update of only specials has an empty mask",
         Kind::Update,
         {{q("meta.at"), Value::serverTimestamp()}, {q("tags"), Value::arrayUnion({Value(1)})}},
         R"({"currentDocument":{"exists":true},"update":{"fields":{},)"
         R"("name":"projects/p/databases/(default)/documents/users/u"},)"
         R"("updateMask":{"fieldPaths":[]},)"
         R"("updateTransforms":[{"fieldPath":"meta.at","setToServerValue":"REQUEST_TIME"},)"
         R"({"appendMissingElements":{"values":[{"integerValue":"1"}]},"fieldPath":"tags"}]})"},
    };
    for (const Row& row : rows) {
        Result<QJsonObject> rest = toRestWrite({row.kind, user, row.data}, db);
        ASSERT_TRUE(rest) << row.what;
        EXPECT_EQ(compact(*rest), QByteArray(row.json)) << row.what;
    }
}

} // namespace
} // namespace tc::hosted::rest
