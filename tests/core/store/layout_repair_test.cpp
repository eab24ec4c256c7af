// Opening checks every table and index of the store: what can be derived
// from the documents is built again, what holds the documents refuses the
// file untouched.

#include "core/store/embedded_document_store.h"
#include "support/store/store_case_library.h"
#include "support/store/store_harness.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A file that can't be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes to the file through SQLite itself, past the store, so a test can damage tables the store
// manages. sqlite3_exec runs every statement in the string, which rows that drop and then create
// an object rely on. A failed ASSERT here leaves only this helper; the calling test carries on.
void rawSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so it must be freed with its own function; null, as after
    // success, is fine.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Sets every field that tracksOfP() filters or sorts on, so each track made here matches that
// query and only order decides its position.
ValueMap track(const char* name, double order) {
    return {{q("owner_ref"), DocumentReference(q("users/alice"))},
            {q("read_allowed"), ValueList{Value("alice")}},
            {q("write_allowed"), ValueList{Value("alice")}},
            {q("is_deleted"), false},
            {q("playlist_ref"), DocumentReference(q("playlists/p"))},
            {q("order"), order},
            {q("track_name"), q(name)}};
}

Query tracksOfP() {
    return Query(CollectionReference(q("tracks")))
        .whereEqualTo(q("playlist_ref"), DocumentReference(q("playlists/p")))
        .whereEqualTo(q("is_deleted"), false)
        .whereArrayContains(q("read_allowed"), q("alice"))
        .orderBy(q("order"));
}

// One way to damage the file, and the outcome expected of the next opening.
struct DamageRow {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* sql; // run on the closed file
    bool refused;    // else repaired
};

class StoreLayoutAtOpen : public ::testing::TestWithParam<DamageRow> {
protected:
    // Runs before each row, so every kind of damage starts from a new directory. If the ASSERT
    // fails, the test body is skipped.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(q("tunecrate.db"));
        m_harness.signIn(q("alice"));
    }

    Result<std::unique_ptr<EmbeddedDocumentStore>> open() {
        return EmbeddedDocumentStore::open(m_path, m_harness.uidProvider());
    }

    // Declared first and so destroyed last: the directory is removed after the harness is gone.
    QTemporaryDir m_dir;
    QString m_path;
    StoreHarness m_harness;
};

TEST_P(StoreLayoutAtOpen, RepairsWhatTheDocumentsGiveAndRefusesTheRest) {
    {
        // The inner scope destroys this store before the raw SQL runs, so the damage is done to a
        // closed file.
        auto store = open();
        ASSERT_TRUE(store);
        m_harness.attach(store->get(), 0);
        WriteBatch batch;
        batch.set(DocumentReference(q("users/alice")), {{q("name"), "Alice"}});
        library::addPlaylist(batch, q("playlists/p"));
        batch.set(DocumentReference(q("tracks/t1")), track("One", 1));
        batch.set(DocumentReference(q("tracks/t2")), track("Two", 2));
        ASSERT_TRUE(m_harness.commit(std::move(batch)));
    }
    rawSql(m_path, GetParam().sql);
    // Moves whatever the write-ahead log holds into the main file and empties the log, so the
    // bytes read next include the damage.
    rawSql(m_path, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = readAll(m_path);

    auto store = open();
    if (GetParam().refused) {
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().code, ErrorCode::DataLoss);
        EXPECT_TRUE(store.error().message.contains(m_path)) << store.error().message.toStdString();
        // The snapshot was taken after the damage, so equal bytes show that the refused opening
        // wrote nothing to the main file.
        EXPECT_EQ(readAll(m_path), before);
        return;
    }
    ASSERT_TRUE(store) << store.error().toString().toStdString();
    // Takes ownership out of the result, so that reset() below really closes the store.
    std::unique_ptr<EmbeddedDocumentStore> repaired = std::move(store).value();
    // The harness was last attached to the store closed above, so it needs the new one before any
    // read or write.
    m_harness.attach(repaired.get(), 0);
    // Reads, the query its index serves, and writes (new and existing
    // documents) all work, and another opening finds nothing to repair.
    EXPECT_EQ(m_harness.paths(tracksOfP()), (QStringList{q("tracks/t1"), q("tracks/t2")}));
    ASSERT_TRUE(m_harness.set(DocumentReference(q("tracks/t3")), track("Three", 0.5)));
    // The orders end as t3 = 0.5, t1 = 2.5 and t2 = 3.0, which gives the sequence t3, t1, t2
    // expected after the last opening.
    ASSERT_TRUE(m_harness.update(DocumentReference(q("tracks/t2")), {{q("order"), 3.0}}));
    ASSERT_TRUE(m_harness.set(DocumentReference(q("tracks/t1")), track("One", 2.5)));
    auto user = m_harness.get(DocumentReference(q("users/alice")));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->data.value(q("name")), Value("Alice"));
    // Closes the store first, so the last opening reads what was saved in the file.
    repaired.reset();
    auto again = open();
    ASSERT_TRUE(again);
    m_harness.attach(again->get(), 0);
    EXPECT_EQ(m_harness.paths(tracksOfP()),
              (QStringList{q("tracks/t3"), q("tracks/t1"), q("tracks/t2")}));
}

INSTANTIATE_TEST_SUITE_P(
    Open,
    StoreLayoutAtOpen,
    ::testing::Values(
        DamageRow{"IndexEntriesDropped", "DROP TABLE docstore_index_entries", false},
        DamageRow{"IndexEntriesOfAnotherShape",
                  "DROP TABLE docstore_index_entries; CREATE TABLE docstore_index_entries(x)",
                  false},
        DamageRow{"PathIndexDropped", "DROP INDEX docstore_documents_by_path", false},
        DamageRow{"PathIndexNotUnique",
                  "DROP INDEX docstore_documents_by_path; CREATE INDEX docstore_documents_by_path "
                  "ON docstore_documents(collection, id)",
                  false},
        DamageRow{"ChangeLogDropped", "DROP TABLE docstore_changes", false},
        DamageRow{"MetaDropped", "DROP TABLE docstore_meta", false},
        DamageRow{"DocumentsDropped", "DROP TABLE docstore_documents", true},
        DamageRow{"FieldNamesDropped", "DROP TABLE docstore_fields", true},
        DamageRow{"CollectionPathsDropped", "DROP TABLE docstore_collections", true},
        DamageRow{"DocumentsOfAnotherShape",
                  "ALTER TABLE docstore_documents ADD COLUMN extra INTEGER",
                  true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tc::testing
