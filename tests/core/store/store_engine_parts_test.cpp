// The store engine's pieces on their own, on a scratch database: the field
// and collection numbers and how they forget what a rolled-back transaction
// added.

#include "core/store/collection_numbers.h"
#include "core/store/field_dictionary.h"
#include "core/store/store_connection.h"
#include "core/store/store_layout.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc::storeengine {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A file with the store's tables and a connection with its statements.
class StoreParts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(q("parts.db"));
        m_connection = connect();
        // The tables must exist before prepare(), because SQLite compiles a statement against the
        // tables it names.
        ASSERT_TRUE(layout::repairAndCreate(*m_connection, layout::Inspection{}));
        ASSERT_TRUE(m_connection->prepare());
    }

    // The StoreConnection objects outlive this function, so each one is released before its handle
    // is closed underneath it.
    void TearDown() override {
        for (auto& connection : m_connections) {
            connection->release();
        }
        for (sqlite3* db : m_handles) {
            sqlite3_close_v2(db);
        }
    }

    StoreConnection* connect() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
        // sqlite3_open usually yields a handle even when it fails, and that handle needs closing
        // too, so it is recorded whatever the result.
        m_handles.push_back(db);
        m_connections.push_back(std::make_unique<StoreConnection>(db, m_path));
        // The first connection is opened before the tables exist, so SetUp prepares it later;
        // further ones are prepared here.
        if (m_connections.size() > 1) {
            EXPECT_TRUE(m_connections.back()->prepare());
        }
        return m_connections.back().get();
    }

    // Declared first and so destroyed last, which keeps the directory in place until the
    // connections are gone.
    QTemporaryDir m_dir;
    QString m_path;
    std::vector<sqlite3*> m_handles;
    std::vector<std::unique_ptr<StoreConnection>> m_connections;
    // Points at the first element of m_connections, which owns it. The unique_ptr keeps the
    // address stable when the vector grows.
    StoreConnection* m_connection = nullptr;
};

TEST_F(StoreParts, FieldNumbersAreKeptByCommitsAndForgottenByRollbacks) {
    FieldDictionary fields(*m_connection);
    ASSERT_TRUE(m_connection->exec("BEGIN"));
    const auto kept = fields.numberFor(q("kept"));
    ASSERT_TRUE(kept);
    ASSERT_TRUE(m_connection->exec("COMMIT"));
    fields.committed();

    ASSERT_TRUE(m_connection->exec("BEGIN"));
    const auto dropped = fields.numberFor(q("dropped"));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(m_connection->exec("ROLLBACK"));
    // The dictionary is told separately about the end of the SQL transaction. Without this call
    // its memory could still hold "dropped" after the row has gone.
    fields.rolledBack();

    EXPECT_FALSE(fields.find(q("dropped")));
    EXPECT_EQ(fields.nameOf(*dropped), nullptr);
    // The number is free again; it now stands for another name.
    ASSERT_TRUE(m_connection->exec("BEGIN"));
    const auto other = fields.numberFor(q("other"));
    ASSERT_TRUE(m_connection->exec("COMMIT"));
    fields.committed();
    ASSERT_TRUE(other);
    // Reuse of the number is what makes forgetting necessary: a stale entry would give the old
    // name for data written under the new one.
    EXPECT_EQ(*other, *dropped);

    // A dictionary with a cold cache on another connection agrees.
    FieldDictionary cold(*connect());
    ASSERT_NE(cold.nameOf(*kept), nullptr);
    EXPECT_EQ(*cold.nameOf(*kept), q("kept"));
    ASSERT_NE(cold.nameOf(*other), nullptr);
    EXPECT_EQ(*cold.nameOf(*other), q("other"));
    EXPECT_EQ(cold.find(q("kept")), kept);
}

TEST_F(StoreParts, FieldNamesAddedByAnotherConnectionAreLookedUp) {
    FieldDictionary fields(*m_connection);
    FieldDictionary writer(*connect());
    // This miss must not be remembered as final, since the writer may be given this very number.
    // The writer runs outside a transaction, so SQLite commits its row at once and this connection
    // can see it.
    ASSERT_EQ(fields.nameOf(1), nullptr);
    const auto number = writer.numberFor(q("late"));
    ASSERT_TRUE(number);
    ASSERT_NE(fields.nameOf(*number), nullptr);
    EXPECT_EQ(*fields.nameOf(*number), q("late"));
}

TEST_F(StoreParts, CollectionNumbersAreKeptByCommitsAndForgottenByRollbacks) {
    CollectionNumbers collections(*m_connection);
    // With false the call only looks up. The result has two layers: the outer one reports failure,
    // and the inner one is empty when the collection has no number.
    auto missing = collections.keyOf(q("tracks"), false);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(m_connection->exec("BEGIN"));
    auto tracks = collections.keyOf(q("tracks"), true);
    ASSERT_TRUE(tracks && tracks->has_value());
    ASSERT_TRUE(m_connection->exec("COMMIT"));
    collections.committed();

    ASSERT_TRUE(m_connection->exec("BEGIN"));
    auto sets = collections.keyOf(q("sets"), true);
    ASSERT_TRUE(sets && sets->has_value());
    ASSERT_TRUE(m_connection->exec("ROLLBACK"));
    collections.rolledBack();

    auto setsAgain = collections.keyOf(q("sets"), false);
    ASSERT_TRUE(setsAgain);
    EXPECT_FALSE(setsAgain->has_value());
    // sets still holds the key from the rolled-back transaction, and that key must no longer lead
    // to a path.
    EXPECT_FALSE(collections.pathOf(**sets));
    EXPECT_EQ(collections.pathOf(**tracks), q("tracks"));

    CollectionNumbers cold(*connect());
    EXPECT_EQ(cold.pathOf(**tracks), q("tracks"));
}

} // namespace
} // namespace tc::storeengine
