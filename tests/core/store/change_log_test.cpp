// The change log that tells other processes which collections a commit
// touched: it keeps its newest rows however many collections a commit
// touches, and a process that fell behind past them still catches up.

#include "core/store/change_log.h"
#include "core/store/embedded_document_store.h"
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

struct LogRows {
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
};

LogRows logRows(const QString& path) {
    LogRows rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(
            db, "SELECT count(*), min(seq), max(seq) FROM docstore_changes", -1, &stmt, nullptr),
        SQLITE_OK);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        rows = {sqlite3_column_int64(stmt, 0),
                sqlite3_column_int64(stmt, 1),
                sqlite3_column_int64(stmt, 2)};
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

TEST(StoreChangeLog, KeepsTheNewestRowsWhenCommitsTouchTwoCollections) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("tunecrate.db"));
    StoreHarness writer;
    writer.signIn(q("alice"));
    auto store = EmbeddedDocumentStore::open(path, writer.uidProvider());
    ASSERT_TRUE(store);
    writer.attach(store->get(), 0);

    // Another process's view, with a live query whose position falls far
    // behind: it polls only when its event loop runs, which the commits
    // below never let it do.
    StoreHarness reader;
    reader.signIn(q("alice"));
    auto otherStore = EmbeddedDocumentStore::open(path, reader.uidProvider());
    ASSERT_TRUE(otherStore);
    reader.attach(otherStore->get(), 0);
    const QString logs = q("users/alice/user_audit_logs");
    auto live = reader.watch(Query(CollectionReference(logs)).whereEqualTo(q("date"), "d"));
    ASSERT_EQ(live->count(), 1u);

    // One commit of one collection first, so that the sequence numbers of
    // the two-collection commits below are odd at their end: the ten logs
    // that the commits then append to (audit logs only grow).
    WriteBatch logsMade;
    for (int i = 0; i < 10; ++i) {
        logsMade.set(DocumentReference(logs + QStringLiteral("/l%1").arg(i)),
                     {{q("date"), "d"}, {q("audit_log_changes"), ValueList{}}});
    }
    ASSERT_TRUE(writer.commit(std::move(logsMade)));
    constexpr int commits = 6000;
    int failures = 0;
    for (int i = 0; i < commits; ++i) {
        WriteBatch batch;
        batch.set(DocumentReference(q("users/alice")), {{q("n"), i}});
        batch.update(DocumentReference(logs + QStringLiteral("/l%1").arg(i % 10)),
                     {{q("audit_log_changes"), Value::arrayUnion({Value(i)})}});
        (*store)->commit(std::move(batch), writer.context(), [&failures](Status status) {
            failures += status ? 0 : 1;
        });
    }
    writer.settle();
    EXPECT_EQ(failures, 0);

    const LogRows rows = logRows(path);
    EXPECT_EQ(rows.last, 2 * commits + 1);
    EXPECT_GE(rows.count, storeengine::ChangeLog::keep);
    EXPECT_LE(rows.count, storeengine::ChangeLog::keep + 2) << "the newest rows and one batch";
    EXPECT_EQ(rows.first, rows.last - rows.count + 1) << "the newest rows are the ones kept";

    // The reader was pruned past: it runs its streams again and shows the
    // last commit.
    const auto lastAppended = [](const DocumentSnapshot& doc) {
        const ValueList& changes = doc.data.value(q("audit_log_changes")).toList();
        return changes.empty() ? qint64{-1} : changes.back().toInteger();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            if (!live->last() || live->last()->documents.size() != 10) {
                return false;
            }
            for (const DocumentSnapshot& doc : live->last()->documents) {
                if (lastAppended(doc) >= commits - 10) {
                    return true; // one of the last ten
                }
            }
            return false;
        },
        5000));
    qint64 newest = 0;
    for (const DocumentSnapshot& doc : live->last()->documents) {
        newest = std::max(newest, lastAppended(doc));
    }
    EXPECT_EQ(newest, commits - 1);
}

TEST(StoreChangeLog, AReaderNoticesALogMadeAgainAtOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("tunecrate.db"));
    const QString logs = q("users/alice/user_audit_logs");
    StoreHarness writer;
    writer.signIn(q("alice"));
    auto opened = EmbeddedDocumentStore::open(path, writer.uidProvider());
    ASSERT_TRUE(opened);
    std::unique_ptr<EmbeddedDocumentStore> store = std::move(opened).value();
    writer.attach(store.get(), 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writer.set(DocumentReference(logs + QStringLiteral("/l%1").arg(i)),
                               {{q("date"), "d"}}));
    }

    StoreHarness reader;
    reader.signIn(q("alice"));
    auto otherStore = EmbeddedDocumentStore::open(path, reader.uidProvider());
    ASSERT_TRUE(otherStore);
    reader.attach(otherStore->get(), 0);
    auto live = reader.watch(Query(CollectionReference(logs)).whereEqualTo(q("date"), "d"));
    ASSERT_EQ(live->count(), 1u);
    ASSERT_EQ(live->last()->documents.size(), 5u);

    // The log is lost while the writer is closed; opening makes it again,
    // with sequence numbers starting over below the reader's position.
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE docstore_changes", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto reopened = EmbeddedDocumentStore::open(path, writer.uidProvider());
    ASSERT_TRUE(reopened) << reopened.error().toString().toStdString();
    writer.attach(reopened->get(), 0);
    ASSERT_TRUE(writer.set(DocumentReference(logs + q("/new")), {{q("date"), "d"}}));

    EXPECT_TRUE(waitFor([&] { return live->last() && live->last()->documents.size() == 6; }, 3000))
        << "the reader did not run its stream again";
}

} // namespace
} // namespace tc::testing
