#include "core/search/embedded_search_service.h"
#include "index_fixture.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tc::searchindex::testing {
namespace {

using tc::testing::waitFor;

class EmbeddedSearchServiceTest : public IndexFixture {
protected:
    std::unique_ptr<EmbeddedSearchService> openService() {
        auto service = EmbeddedSearchService::open(
            QString::fromUtf8(sqlite3_db_filename(db(), "main")), [this] { return uid; });
        EXPECT_TRUE(service.ok()) << service.error().toString().toStdString();
        return service ? std::move(service).value() : nullptr;
    }

    std::optional<QString> uid = QStringLiteral("U1");
};

TEST_F(EmbeddedSearchServiceTest, AnswersLaterOnTheCallersThreadForTheUserSignedInAtTheCall) {
    add(QStringLiteral("tracks"), QStringLiteral("Mine"), {QStringLiteral("U1")});
    add(QStringLiteral("tracks"), QStringLiteral("Theirs"), {QStringLiteral("U2")});
    auto service = openService();
    ASSERT_TRUE(service);
    QObject context;
    std::optional<Result<SearchResponse>> answer;
    QThread* answeredOn = nullptr;
    service->search(query(QStringLiteral("tracks"), QStringLiteral("i")),
                    &context,
                    [&](Result<SearchResponse> r) {
                        answeredOn = QThread::currentThread();
                        answer = std::move(r);
                    });
    uid = QStringLiteral("U2"); // later sign-ins do not change a query already made
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_TRUE(answer->ok());
    ASSERT_EQ((*answer)->hits.size(), 1U);
    EXPECT_EQ((*answer)->hits[0].attributes.value(QStringLiteral("track_name")),
              Value(QStringLiteral("Mine")));
}

TEST_F(EmbeddedSearchServiceTest, PassesFailuresOnAndNothingAfterTheContextIsGone) {
    auto service = openService();
    ASSERT_TRUE(service);
    QObject context;
    std::optional<Result<SearchResponse>> failure;
    service->search(query(QStringLiteral("albums"), QStringLiteral("x")),
                    &context,
                    [&](Result<SearchResponse> r) { failure = std::move(r); });
    auto gone = std::make_unique<QObject>();
    bool lateAnswer = false;
    service->search(query(QStringLiteral("tracks"), QStringLiteral("x")),
                    gone.get(),
                    [&](Result<SearchResponse>) { lateAnswer = true; });
    gone.reset();
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->error().code, ErrorCode::NotFound);
    bool last = false;
    service->search(
        query(QStringLiteral("tracks"), QStringLiteral("x")), &context, [&](auto) { last = true; });
    ASSERT_TRUE(waitFor([&] { return last; }));
    EXPECT_FALSE(lateAnswer);
}

// The worker decodes every hit's record on a thread of its own, whose name
// cache starts empty: names first seen inside a nested map must not disturb
// the name of the map that holds them.
TEST_F(EmbeddedSearchServiceTest, HitsWithManyNewNestedNamesComeBackIntact) {
    ValueMap nested;
    for (int i = 0; i < 200; ++i) {
        nested.insert(QStringLiteral("nested_%1").arg(i), i);
    }
    ValueMap data = documentData(QStringLiteral("tracks"), QStringLiteral("Deep"));
    data.insert(QStringLiteral("details"), nested);
    data.insert(QStringLiteral("after"), ValueMap{{QStringLiteral("x"), true}});
    put(QStringLiteral("tracks/t1"), data);
    auto service = openService();
    ASSERT_TRUE(service);
    QObject context;
    std::optional<Result<SearchResponse>> answer;
    service->search(query(QStringLiteral("tracks"), QStringLiteral("deep")),
                    &context,
                    [&](Result<SearchResponse> r) { answer = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << answer->error().toString().toStdString();
    ASSERT_EQ((*answer)->hits.size(), 1U);
    EXPECT_EQ((*answer)->hits[0].attributes, data);
}

// While another connection holds the file's lock, a search waits for it (up
// to a minute here). Destroying the service then must return while the lock
// is still held: it neither waits for that search nor runs the ones queued
// behind it, and answers none of them. A watchdog frees the lock after ten
// seconds, so a destructor that waits fails the test instead of hanging it.
TEST_F(EmbeddedSearchServiceTest, ClosingWaitsForNoSearch) {
    add(QStringLiteral("tracks"), QStringLiteral("Mix"));
    const QString path = QString::fromUtf8(sqlite3_db_filename(db(), "main"));
    auto opened = EmbeddedSearchService::open(
        path, [this] { return uid; }, std::chrono::minutes(1));
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<EmbeddedSearchService> service = std::move(opened).value();
    QObject context;
    int answers = 0;
    const auto count = [&](Result<SearchResponse>) { ++answers; };
    service->search(query(QStringLiteral("tracks"), QStringLiteral("mix")), &context, count);
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));

    // The file is not in WAL mode: readers wait for an exclusive lock.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::mutex mutex;
    std::condition_variable closed;
    bool destroyed = false;
    bool freedByWatchdog = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!closed.wait_for(lock, std::chrono::seconds(10), [&] { return destroyed; })) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            freedByWatchdog = true;
        }
    });

    for (int i = 0; i < 100; ++i) {
        service->search(query(QStringLiteral("tracks"), QStringLiteral("mix")), &context, count);
    }
    QThread::msleep(100); // lets the worker start the first one (the test holds either way)
    service.reset();
    {
        std::lock_guard lock(mutex);
        destroyed = true;
    }
    closed.notify_one();
    watchdog.join();
    EXPECT_FALSE(freedByWatchdog) << "destroying the service waited for a search";
    sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
}

TEST(EmbeddedSearchServiceOpenTest, RefusesAFileWithoutTheIndex) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto opened = EmbeddedSearchService::open(path, [] { return std::optional<QString>(); });
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, ErrorCode::FailedPrecondition);
    auto missing = EmbeddedSearchService::open(dir.filePath(QStringLiteral("missing.db")),
                                               [] { return std::optional<QString>(); });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::Unavailable);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.db"))));
}

} // namespace
} // namespace tc::searchindex::testing
