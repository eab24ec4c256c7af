// Nested documents read back intact after the store is reopened, when every
// field name is learned again while the document that holds it is decoded.
#include "core/store/document_codec.h"
#include "core/store/embedded_document_store.h"
#include "support/store/store_harness.h"
#include "value_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A map of `count` names, each first seen here ("<prefix>0", ...).
ValueMap manyNames(const QString& prefix, int count) {
    ValueMap map;
    for (int i = 0; i < count; ++i) {
        map.insert(prefix + QString::number(i), i);
    }
    return map;
}

// Every level holds a name of its own and the next level.
ValueMap nested(int levels) {
    ValueMap map{{q("leaf"), q("bottom")}};
    for (int level = levels; level > 0; --level) {
        map = ValueMap{{q("level") + QString::number(level), std::move(map)},
                       {q("after") + QString::number(level), level}};
    }
    return map;
}

struct ReopenCase {
    const char* name;
    ValueMap data;
    // The first write after a reopen (an update, dotted keys allowed) and the
    // document it must leave.
    ValueMap update;
    ValueMap updated;
};

std::vector<ReopenCase> reopenCases() {
    const ValueMap profile{{q("profile"), ValueMap{{q("name"), q("Ada")}, {q("city"), q("Paris")}}},
                           {q("email"), q("ada@example.com")}};
    ValueMap profileMoved = profile;
    profileMoved.insert(q("profile"), ValueMap{{q("name"), q("Ada")}, {q("city"), q("Oslo")}});
    ValueMap profileNewEmail = profile;
    profileNewEmail.insert(q("email"), q("ada@example.org"));

    const ValueMap lists{{q("tracks"),
                          ValueList{Value(ValueMap{{q("title"), q("Intro")}, {q("length"), 61.5}}),
                                    Value(ValueMap{{q("title"), q("Outro")},
                                                   {q("tags"), ValueMap{{q("mood"), 1}}}})}},
                         {q("owner"), q("ada")}};
    ValueMap listsUpdated = lists;
    listsUpdated.insert(q("owner"), q("bob"));

    const ValueMap deep = nested(18);
    ValueMap deepUpdated = deep;
    deepUpdated.insert(q("top"), true);

    const ValueMap wide{{q("outer"), manyNames(q("w"), 120)}, {q("tail"), q("end")}};
    ValueMap wideUpdated = wide;
    wideUpdated.insert(q("tail"), q("changed"));

    return {
        {"ProfileThenEmail", profile, {{q("email"), q("ada@example.org")}}, profileNewEmail},
        {"DottedUpdateInsideTheMap", profile, {{q("profile.city"), q("Oslo")}}, profileMoved},
        {"ListOfMaps", lists, {{q("owner"), q("bob")}}, listsUpdated},
        {"NewNameAtEveryLevel", deep, {{q("top"), true}}, deepUpdated},
        {"ManyNewNamesInsideOneMap", wide, {{q("tail"), q("changed")}}, wideUpdated},
    };
}

class ReopenedStore : public ::testing::TestWithParam<ReopenCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_harness.signIn(q("alice"));
        open();
    }
    // Closes the store (if open) and opens the file again: every cache starts empty.
    void open() {
        m_store.reset();
        auto store =
            EmbeddedDocumentStore::open(m_dir.filePath(q("tunecrate.db")), m_harness.uidProvider());
        ASSERT_TRUE(store) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
    }
    ValueMap read() {
        auto snapshot = m_harness.get(m_user);
        EXPECT_TRUE(snapshot) << snapshot.error().toString().toStdString();
        return snapshot ? snapshot->data : ValueMap();
    }

    QTemporaryDir m_dir;
    StoreHarness m_harness;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    const DocumentReference m_user{q("users/alice")};
};

TEST_P(ReopenedStore, ReadsNestedDocumentsBackAndTheFirstUpdateKeepsThem) {
    const ReopenCase& c = GetParam();
    ASSERT_TRUE(m_harness.set(m_user, c.data));

    open();
    const ValueMap cold = read();
    EXPECT_EQ(cold, c.data) << cold.debugString().toStdString();
    EXPECT_EQ(cold.keys(), c.data.keys());

    open();
    const Status updated = m_harness.update(m_user, c.update);
    ASSERT_TRUE(updated) << updated.error().toString().toStdString();
    open();
    const ValueMap stored = read();
    EXPECT_EQ(stored, c.updated) << stored.debugString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documents,
                         ReopenedStore,
                         ::testing::ValuesIn(reopenCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// The self-describing form (the search index's records) learns its names in
// a cache per thread: a fresh thread starts with none, so every name below is
// learned inside the nested map, while the outer name is still being used.
TEST(SelfDescribingCodec, ManyNewNamesInsideANestedMapDecodeInAFreshThread) {
    const ValueMap data{{q("track_name"), q("Song")},
                        {q("meta"), manyNames(q("nested_name_"), 300)},
                        {q("after"), ValueMap{{q("x"), 1}}}};
    const QByteArray encoded = encodeDocument(data);
    std::optional<Result<ValueMap>> decoded;
    std::thread worker([&] { decoded.emplace(decodeDocument(encoded)); });
    worker.join();
    ASSERT_TRUE(decoded && decoded->ok());
    EXPECT_EQ(decoded->value(), data);
    EXPECT_EQ(decoded->value().keys(), data.keys());
}

} // namespace
} // namespace tc::testing
