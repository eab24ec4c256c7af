#include "core/search/embedded_search_service.h"
#include "index_fixture.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
