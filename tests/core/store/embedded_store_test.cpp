/*
 * Exercises an EmbeddedDocumentStore on real SQLite files in temporary folders, from refusing bad
 * files to surviving a killed writer. Most cases use a fixture that ties one store to a
 * StoreHarness signed in as alice; raw SQL edits happen while the store is closed, so the next
 * open meets the changed file. The live stream cases compare the store's evaluation count with the
 * snapshots a recorder received, once settle or waitFor is through. The kill case runs this same
 * executable as a child, passes it the database path in an environment variable, and times the
 * kill by its output and the size of the write-ahead log.
 */
#include "core/store/embedded_document_store.h"
#include "support/store/store_case_library.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

DocumentReference ref(const QString& path) {
    return DocumentReference(path);
}

// A path that cannot be opened as a file gives an empty array. For the folder row below, the reads
// before and after the attempt are therefore both empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs SQL on the file directly, as another program (or a damaged disk) would.
void rawSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A store on a file in a temporary folder, with a harness signed in as alice.
class EmbeddedStore : public ::testing::Test {
protected:
    // The store opens before alice signs in. It is given a uid provider, not a uid, so the sign-in
    // can follow without another open.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(q("tunecrate.db"));
        openStore();
        m_harness.signIn(q("alice"));
    }

    void openStore() {
        auto store = EmbeddedDocumentStore::open(m_path, m_harness.uidProvider());
        ASSERT_TRUE(store) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
    }

    // The harness stays attached to the destroyed store until openStore attaches the next one, so
    // no harness call belongs in between.
    void closeStore() { m_store.reset(); }

    // Meets the filters of tracksOf for the same playlist, so a test moves a track in or out of a
    // result by changing one field.
    static ValueMap track(const QString& playlist, double order) {
        return {{q("owner_ref"), ref(q("users/alice"))},
                {q("read_allowed"), ValueList{Value("alice")}},
                {q("write_allowed"), ValueList{Value("alice")}},
                {q("is_deleted"), false},
                {q("playlist_ref"), ref(playlist)},
                {q("order"), order},
                {q("updated_by"), ref(q("users/alice"))},
                {q("deleted_by"), ref(q("users/alice"))}};
    }

    static Query tracksOf(const QString& playlist) {
        return Query(CollectionReference(q("tracks")))
            .whereEqualTo(q("playlist_ref"), ref(playlist))
            .whereEqualTo(q("is_deleted"), false)
            .whereArrayContains(q("read_allowed"), q("alice"))
            .orderBy(q("order"));
    }

    QTemporaryDir m_dir;
    QString m_path;
    StoreHarness m_harness;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
};

// --- Opening ---------------------------------------------------------------

struct BadFileRow {
    const char* name;
    // Puts the bad file (or folder) at path.
    std::function<void(const QString& path)> prepare;
    ErrorCode expected;
};

class EmbeddedStoreRefusesFile : public ::testing::TestWithParam<BadFileRow> {};

TEST_P(EmbeddedStoreRefusesFile, WithAnErrorNamingItAndLeavesItUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath(q("tunecrate.db"));
    GetParam().prepare(path);
    const QByteArray before = readAll(path);

    auto store = EmbeddedDocumentStore::open(path, [] { return std::optional<QString>(); });

    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, GetParam().expected) << store.error().toString().toStdString();
    EXPECT_TRUE(store.error().message.contains(path)) << store.error().message.toStdString();
    EXPECT_EQ(readAll(path), before);
    // SQLite keeps its write-ahead log beside the database under this name once the file is used
    // in WAL mode; finding none shows that the failed open left no log behind.
    EXPECT_FALSE(QFile::exists(path + q("-wal")));
}

INSTANTIATE_TEST_SUITE_P(
    Open,
    EmbeddedStoreRefusesFile,
    ::testing::Values(
        BadFileRow{"NotADatabase",
                   [](const QString& path) {
                       QByteArray garbage(8192, '\0');
                       auto* generator = QRandomGenerator::global();
                       for (char& c : garbage) {
                           c = static_cast<char>(generator->bounded(256));
                       }
                       writeAll(path, garbage);
                   },
                   ErrorCode::DataLoss},
        BadFileRow{"DamagedHeader",
                   [](const QString& path) {
                       rawSql(path,
                              "CREATE TABLE auth_users(uid TEXT); INSERT INTO auth_users "
                              "VALUES('u1');");
                       QByteArray bytes = readAll(path);
                       bytes.replace(0, 16, QByteArray(16, 'x'));
                       writeAll(path, bytes);
                   },
                   ErrorCode::DataLoss},
        BadFileRow{"FromANewerVersion",
                   [](const QString& path) {
                       {
                           // The inner scope closes this store before the raw edit, so the meta
                           // table exists and this store no longer has the file open.
                           auto store = EmbeddedDocumentStore::open(
                               path, [] { return std::optional<QString>(q("alice")); });
                           ASSERT_TRUE(store);
                       }
                       // The checkpoint moves the contents of the write-ahead log into the main
                       // file, and leaving WAL mode removes the log. The version edit is then part
                       // of the bytes the test compares, and a -wal file found later can only come
                       // from the refused open.
                       rawSql(path,
                              "UPDATE docstore_meta SET value = '99' WHERE key = 'schema_version';"
                              "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;");
                   },
                   ErrorCode::FailedPrecondition},
        BadFileRow{"AFolder",
                   [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
                   ErrorCode::Unavailable}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EmbeddedStore, SharesItsFileWithOtherTablesAndKeepsDataAcrossOpens) {
    closeStore();
    // SetUp has already made a store file here, so it is closed and removed first. The next open
    // then meets a database that holds just a foreign table and must add its own tables beside it.
    QFile::remove(m_path);
    rawSql(m_path, "CREATE TABLE auth_users(uid TEXT); INSERT INTO auth_users VALUES('u1');");
    openStore();
    ASSERT_TRUE(m_harness.set(ref(q("users/alice")), {{q("name"), "Alice"}}));
    closeStore();
    openStore();
    auto doc = m_harness.get(ref(q("users/alice")));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data.value(q("name")), Value("Alice"));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT uid FROM auth_users", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "u1");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// --- Damaged documents -------------------------------------------------------

QStringList g_log;

// Qt takes a plain function as its message handler, with no room for a captured variable, so the
// messages go to the global g_log. A test that installs it has to clear g_log first and put the
// previous handler back.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_log << message;
}

TEST_F(EmbeddedStore, DamagedDocumentIsLeftOutOfResultsAndLogged) {
    const QString logs = q("users/alice/user_audit_logs");
    for (const char* id : {"l1", "l2", "l3"}) {
        ASSERT_TRUE(m_harness.set(ref(logs + q("/") + q(id)), {{q("date"), "d"}}));
    }
    closeStore();
    rawSql(m_path, "UPDATE docstore_documents SET data = x'01ff' WHERE id = 'l2'");
    openStore();

    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    const QStringList indexed = m_harness.paths(
        Query(CollectionReference(logs)).whereEqualTo(q("date"), "d")); // served by an index
    const QStringList scanned = m_harness.paths(Query(CollectionReference(logs)));
    auto single = m_harness.get(ref(logs + q("/l2")));
    // The old handler comes back before the first assertion, as a failing ASSERT leaves the test
    // at once and would leave captureLog installed for later tests.
    qInstallMessageHandler(previous);

    const QStringList expected{logs + q("/l1"), logs + q("/l3")};
    EXPECT_EQ(indexed, expected);
    EXPECT_EQ(scanned, expected);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().code, ErrorCode::DataLoss);
    EXPECT_GE(g_log.filter(logs + q("/l2")).size(), 2) << g_log.join(q("\n")).toStdString();

    // An audit log only grows, so one the store cannot read stays as it is
    // (a document whose owner the rules read is repaired by writing it
    // whole: document_limits_test.cpp); the others are untouched.
    EXPECT_EQ(library::codeOf(m_harness.set(ref(logs + q("/l2")), {{q("date"), "e"}})),
              q("permission-denied"));
    EXPECT_EQ(m_harness.paths(Query(CollectionReference(logs)).whereEqualTo(q("date"), "d")),
              expected);
    EXPECT_EQ(m_harness.paths(Query(CollectionReference(logs)).whereEqualTo(q("date"), "e")),
              QStringList{});
}

// --- Live streams ------------------------------------------------------------------

TEST_F(EmbeddedStore, CommitReRunsOnlyTheLiveQueriesItCanAffect) {
    WriteBatch seed;
    for (int p = 0; p < 3; ++p) {
        library::addPlaylist(seed, QStringLiteral("playlists/p%1").arg(p));
        for (int t = 0; t < 3; ++t) {
            seed.set(ref(QStringLiteral("tracks/p%1t%2").arg(p).arg(t)),
                     track(QStringLiteral("playlists/p%1").arg(p), t));
        }
    }
    seed.set(ref(q("users/alice")), {{q("name"), "Alice"}});
    ASSERT_TRUE(m_harness.commit(std::move(seed)));

    auto p0 = m_harness.watch(tracksOf(q("playlists/p0")));
    auto p1 = m_harness.watch(tracksOf(q("playlists/p1")));
    auto user = m_harness.watch(ref(q("users/alice")));
    auto markers = m_harness.watch(Query(CollectionReference(q("tracks/p1t0/markers"))));
    // Watching evaluates each of the four streams once, hence 4. The steps are measured as
    // differences from here.
    const quint64 start = m_store->liveEvaluationCount();
    EXPECT_EQ(start, 4u);

    struct Step {
        const char* what;
        std::function<Status()> write;
        quint64 reRuns;
    };
    // The steps run in order and build on each other: the last repeats the write before it, x = 1,
    // which is why it changes nothing. Together they add 1 + 0 + 2 + 2 + 1 + 0 = 6 evaluations.
    const std::vector<Step> steps{
        {"a track of a watched playlist",
         [&] {
             return m_harness.update(ref(q("tracks/p0t1")), {{q("order"), 9.0}});
         },
         1},
        {"a track of an unwatched playlist",
         [&] {
             return m_harness.update(ref(q("tracks/p2t1")), {{q("order"), 9.0}});
         },
         0},
        {"a track moved between watched playlists",
         [&] {
             // The track leaves p0's result and enters p1's, so a check of the new playlist_ref
             // alone would miss the query that loses the track.
             return m_harness.update(ref(q("tracks/p0t0")),
                                     {{q("playlist_ref"), ref(q("playlists/p1"))}});
         },
         2},
        {"the track whose markers are watched",
         [&] {
             // One evaluation is for p1's tracks and one for the markers below this very track,
             // whose stream is run again when the parent document changes.
             return m_harness.update(ref(q("tracks/p1t0")), {{q("order"), 5.0}});
         },
         2},
        {"the watched document",
         [&] {
             return m_harness.update(ref(q("users/alice")), {{q("x"), 1}});
         },
         1},
        {"a write that changes nothing",
         [&] {
             return m_harness.update(ref(q("users/alice")), {{q("x"), 1}});
         },
         0},
    };
    quint64 before = start;
    for (const Step& step : steps) {
        ASSERT_TRUE(step.write()) << step.what;
        // The count is read after settle, so that evaluations still pending from this step are not
        // charged to the next.
        m_harness.settle();
        EXPECT_EQ(m_store->liveEvaluationCount() - before, step.reRuns) << step.what;
        before = m_store->liveEvaluationCount();
    }
    EXPECT_EQ(p0->count(), 3u);      // first, order change, track moved out
    EXPECT_EQ(p1->count(), 3u);      // first, track moved in, order change
    EXPECT_EQ(user->count(), 2u);    // first, change
    EXPECT_EQ(markers->count(), 1u); // re-run on its track's change, result unchanged
}

TEST_F(EmbeddedStore, LiveResultsKeptUpFromCommitsEqualAFreshQuery) {
    // Commits of this process are applied to open results without running
    // the query again; after any sequence they must match a fresh run.
    const std::vector<Query> queries{
        tracksOf(q("playlists/p0")),
        Query(CollectionReference(q("tracks")))
            .whereArrayContains(q("read_allowed"), q("alice"))
            .whereEqualTo(q("is_deleted"), false), // unordered: by id
    };
    WriteBatch playlists;
    library::addPlaylist(playlists, q("playlists/p0"));
    library::addPlaylist(playlists, q("playlists/p1"));
    ASSERT_TRUE(m_harness.commit(std::move(playlists)));
    std::vector<std::unique_ptr<LiveRecorder<QuerySnapshot>>> live;
    for (const Query& query : queries) {
        live.push_back(m_harness.watch(query));
    }
    auto* random = QRandomGenerator::global();
    // 1 and 1.0 are the same number in two types, so tracks can tie on order; the kept result has
    // to break ties just as the query does.
    const std::vector<Value> orders{Value(1), Value(1.0), Value(2.5), Value(-10.0), Value(0)};
    auto checkAgainstFreshQueries = [&](int step) {
        m_harness.settle();
        for (size_t i = 0; i < queries.size(); ++i) {
            auto fresh = m_harness.query(queries[i]);
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(live[i]->last());
            const QuerySnapshot& kept = *live[i]->last();
            // This stops on different paths or lengths before the loop below, so documents[d] is
            // in range on both sides. ASSERT returns from the lambda only, and the loop over the
            // steps goes on.
            ASSERT_EQ(pathsOf(kept), pathsOf(*fresh)) << "query " << i << " after step " << step;
            for (size_t d = 0; d < fresh->documents.size(); ++d) {
                EXPECT_EQ(kept.documents[d].data, fresh->documents[d].data);
                EXPECT_EQ(kept.documents[d].updateTime, fresh->documents[d].updateTime);
                EXPECT_EQ(kept.documents[d].createTime, fresh->documents[d].createTime);
            }
        }
    };
    for (int step = 0; step < 120; ++step) {
        WriteBatch batch;
        // The bound is drawn afresh at each check: w = 0 passes whatever is drawn, w = 1 needs a
        // draw of 1 or 2, w = 2 needs a 2, and w = 3 cannot pass. A batch therefore gets one to
        // three writes.
        for (int w = 0; w < 1 + static_cast<int>(random->bounded(3)); ++w) {
            const DocumentReference target(QStringLiteral("tracks/t%1").arg(random->bounded(12)));
            ValueMap data = track(QStringLiteral("playlists/p%1").arg(random->bounded(2)), 0.0);
            data.insert(q("order"), orders[random->bounded(static_cast<quint32>(orders.size()))]);
            // About one track in four is marked deleted, which keeps it out of both watched
            // results until a later set clears the mark; the updates below do not touch it.
            data.insert(q("is_deleted"), random->bounded(4) == 0);
            if (random->bounded(6) == 0) {
                data.remove(q("order"));
            }
            if (random->bounded(3) == 0) {
                batch.set(target, data);
            } else {
                // An update of a missing track fails the batch; that is fine too.
                batch.update(target,
                             {{q("order"), data.value(q("order"))},
                              {q("playlist_ref"), data.value(q("playlist_ref"))}});
            }
        }
        (void)m_harness.commit(std::move(batch));
        // Checks follow steps 9, 19 and so on to 119, twelve in all, so the changes of ten batches
        // pile up on the kept result between checks.
        if (step % 10 == 9) {
            checkAgainstFreshQueries(step);
        }
    }
}

TEST_F(EmbeddedStore, CommitOfAnotherProcessReachesLiveQueriesWithinASecond) {
    // A second store on the same file has its own connection, as another
    // process would.
    StoreHarness other;
    other.signIn(q("alice"));
    auto otherStore = EmbeddedDocumentStore::open(m_path, other.uidProvider());
    ASSERT_TRUE(otherStore);
    other.attach(otherStore->get(), 0);

    const QString logs = q("users/alice/user_audit_logs");
    auto live = m_harness.watch(Query(CollectionReference(logs)).whereEqualTo(q("date"), "d"));
    auto unrelated = m_harness.watch(
        Query(CollectionReference(q("sets"))).whereArrayContains(q("read_allowed"), q("alice")));
    ASSERT_EQ(live->count(), 1u);
    const quint64 evaluations = m_store->liveEvaluationCount();

    ASSERT_TRUE(other.set(ref(logs + q("/x")), {{q("date"), "d"}}));
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    // Waits up to 3 seconds though the limit is 1, so a late result fails on its measured time
    // rather than as a timeout.
    ASSERT_TRUE(waitFor([&] { return live->count() == 2; }, 3000));
    EXPECT_LT(sinceCommit.elapsed(), 1000);
    ASSERT_TRUE(live->last());
    EXPECT_EQ(pathsOf(*live->last()), QStringList{logs + q("/x")});
    m_harness.settle();
    EXPECT_EQ(m_store->liveEvaluationCount() - evaluations, 1u) << "the sets query stays idle";
    EXPECT_EQ(unrelated->count(), 1u);

    // And the other way round, with this store's own commit in between.
    auto otherLive = other.watch(Query(CollectionReference(logs)));
    ASSERT_TRUE(m_harness.set(ref(logs + q("/y")), {{q("date"), "d"}}));
    ASSERT_TRUE(waitFor([&] { return otherLive->count() == 2; }, 3000));
    EXPECT_EQ(pathsOf(*otherLive->last()), (QStringList{logs + q("/x"), logs + q("/y")}));
}

// --- A process killed in the middle of a batch --------------------------------------

constexpr int crashBatchSize = 20000;
const char* crashDbVariable = "TC_STORE_CRASH_DB";

// Not a test of its own: the body of the child process that the kill test
// starts (this same executable, filtered to this case).
TEST(StoreCrashHelper, CommitsABigBatch) {
    const QByteArray path = qgetenv(crashDbVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the kill test";
    }
    StoreHarness h;
    h.signIn(q("alice"));
    auto store = EmbeddedDocumentStore::open(QString::fromLocal8Bit(path), h.uidProvider());
    ASSERT_TRUE(store);
    h.attach(store->get(), 0);
    WriteBatch batch;
    // 20,000 documents with 400 characters of padding come to 8,000,000 bytes at one byte a
    // character, more than the highest log growth, 6,291,456 bytes, at which the parent kills.
    const QString padding(400, QLatin1Char('x'));
    for (int i = 0; i < crashBatchSize; ++i) {
        // The ids are new on each run, so a later child adds 20,000 documents instead of
        // overwriting an earlier batch, and the count tells how many batches got in.
        batch.set(DocumentStore::newDocument(CollectionReference(q("users/alice/user_audit_logs"))),
                  {{q("date"), "d"}, {q("n"), i}, {q("padding"), padding}});
    }
    fputs("committing\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent would not see the line in time
    // to place its kill.
    fflush(stdout);
    const Status status = h.commit(std::move(batch));
    fputs(status ? "committed\n" : "failed\n", stdout);
    fflush(stdout);
}

TEST_F(EmbeddedStore, KilledMidBatchLeavesAllOrNothing) {
    closeStore();
    const QString walPath = m_path + q("-wal");
    int killedMidWrite = 0;
    int committed = 0;
    // Kill at several points of the write; the last run is left to finish.
    const std::vector<qint64> walThresholds{256 * 1024, 2 * 1024 * 1024, 6 * 1024 * 1024, -1};
    for (qint64 threshold : walThresholds) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(crashDbVariable), m_path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {q("--gtest_filter=StoreCrashHelper.CommitsABigBatch")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(waitFor(
            [&] {
                output += child.readAllStandardOutput();
                return output.contains("committing");
            },
            60000));
        // Opening may already have written to the log, so growth is counted from here. A missing
        // file has size 0.
        const qint64 walAtStart = QFileInfo(walPath).size();
        if (threshold > 0) {
            // The wait also ends when the child is done before the log has grown that far; the
            // kill then has nothing left to stop, and the child's output tells how the run ended.
            waitFor(
                [&] {
                    return QFileInfo(walPath).size() - walAtStart >= threshold ||
                           child.state() == QProcess::NotRunning;
                },
                60000);
            child.kill(); // SIGKILL
        }
        ASSERT_TRUE(child.waitForFinished(120000));
        output += child.readAllStandardOutput();
        const bool finished = output.contains("committed");

        // SQLite recovers the log when the file is opened again: a transaction whose commit record
        // is in it counts, and an incomplete one is dropped.
        openStore();
        auto result = m_harness.query(Query(CollectionReference(q("users/alice/user_audit_logs"))));
        ASSERT_TRUE(result) << result.error().toString().toStdString();
        const auto count = static_cast<int>(result->documents.size());
        // Earlier batches stay in the file: after one committed run the count must be 20,000 or
        // 40,000, and a number in between means a torn batch.
        const int before = committed * crashBatchSize;
        // All of the batch or none of it; all of it when the child said so.
        EXPECT_TRUE(count == before || count == before + crashBatchSize)
            << count << " documents after the run with WAL threshold " << threshold;
        if (finished) {
            EXPECT_EQ(count, before + crashBatchSize);
        }
        // A kill that lands after the commit but before the message leaves the full batch and
        // finished false; the last condition keeps that run from counting as killed mid-write.
        if (threshold > 0 && !finished && count == before) {
            ++killedMidWrite;
        }
        committed = count / crashBatchSize;
        closeStore();
    }
    // Guards against a test in which each kill came after the commit, where the check for whole
    // batches would have shown nothing about interrupted writes.
    EXPECT_GE(killedMidWrite, 1) << "no run was killed while it was writing";
    EXPECT_GE(committed, 1) << "the run left alone did not commit";
}

} // namespace
} // namespace tc::testing
