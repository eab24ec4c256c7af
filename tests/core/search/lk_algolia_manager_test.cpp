/*
 * Tests the search manager against a fake service that records queries and answers them later from
 * a timer. The first tests look at what the manager sends and logs, the next at what it hands back
 * to the caller, and the last at the typed search functions that turn hits into records. Two
 * promises run through them: an answer comes after the call has returned, and a plain query turns
 * a failure into an empty list. searchReportingFailure is the variant that keeps the error.
 */
#include "core/search/algolia_records.h"
#include "core/search/lk_algolia_manager.h"
#include "fake_search_service.h"
#include "qt_printers.h"
#include "support/log_capture.h"
#include "support/store/store_harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace tc {
namespace {

using search_test::FakeSearchService;
using tc::testing::waitFor;
using test::LogCapture;

class LKAlgoliaManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.setSearchService(&service);
        // The uid is read through the callback, not copied here, so a test can change it after
        // SetUp and the next query uses the new one.
        manager.setCurrentUserUid([this] { return uid; });
    }

    // Runs one query and waits for its answer.
    std::vector<SearchHit> query(const QString& index, const QString& term) {
        std::optional<std::vector<SearchHit>> answer;
        bool answeredInsideTheCall = false;
        // Still true while algoliaQuery runs and cleared right after it returns. The callback
        // copies it, so an answer given from within the call is noticed. Every test that uses this
        // helper thereby checks the rule, also for an empty term or a missing service.
        bool inside = true;
        manager.algoliaQuery(index, term, &context, [&](std::vector<SearchHit> hits) {
            answeredInsideTheCall = inside;
            answer = std::move(hits);
        });
        inside = false;
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_FALSE(answeredInsideTheCall);
        // If the wait runs out, the test has already failed above; the empty list merely lets it
        // go on without reading an empty optional.
        return answer.value_or(std::vector<SearchHit>{});
    }

    // Declared before the manager, which is given its address, so that it is destroyed after it.
    FakeSearchService service;
    LKAlgoliaManager manager;
    QString uid = QStringLiteral("abc");
    QObject context;
};

// The spaces around the term show that it is not trimmed.
TEST_F(LKAlgoliaManagerTest, SendsTheTermAsTypedWithTheFixedParameters) {
    LogCapture log;
    query(QStringLiteral("tracks"), QStringLiteral(" a "));
    ASSERT_EQ(service.queries.size(), 1U);
    const SearchQuery& q = service.queries.front();
    EXPECT_EQ(q.indexName, QStringLiteral("tracks"));
    EXPECT_EQ(q.query, QStringLiteral(" a "));
    EXPECT_EQ(q.hitsPerPage, 10);
    EXPECT_EQ(q.filters, QStringLiteral("is_deleted=0"));
    // A list of lists with a single inner entry, which limits the hits to documents the current
    // user may read.
    EXPECT_EQ(q.facetFilters, (std::vector<QStringList>{{QStringLiteral("read_allowed:abc")}}));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("filters: is_deleted=0"),
                           QStringLiteral("facetFilters: [read_allowed:abc]")}));
}

// The facet is still sent, with nothing after the colon. Leaving it out would lift the restriction
// to the user's own documents.
TEST_F(LKAlgoliaManagerTest, WithoutASignedInUserTheFacetNamesNobody) {
    uid.clear();
    query(QStringLiteral("sets"), QStringLiteral("x"));
    ASSERT_EQ(service.queries.size(), 1U);
    EXPECT_EQ(service.queries.front().facetFilters,
              (std::vector<QStringList>{{QStringLiteral("read_allowed:")}}));
}

// The caller still gets an answer, and gets it later as with other queries, but the service is not
// asked.
TEST_F(LKAlgoliaManagerTest, AnEmptyTermAsksNothing) {
    EXPECT_TRUE(query(QStringLiteral("tracks"), QString()).empty());
    EXPECT_TRUE(service.queries.empty());
}

TEST_F(LKAlgoliaManagerTest, AFailureIsLoggedAndAnswersAnEmptyList) {
    service.answer = Error{ErrorCode::Unavailable, QStringLiteral("no network")};
    LogCapture log;
    EXPECT_TRUE(query(QStringLiteral("playlists"), QStringLiteral("x")).empty());
    // Two lines describe the filters before the query goes out, so the error is the third, at
    // index 2.
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines()[2],
              QStringLiteral("Algolia error: unavailable: no network\nStack trace: "
                             "LKAlgoliaManager::algoliaQuery (index \"playlists\")"));
}

// A null service is allowed and behaves like a service that fails: the error is logged and the
// list is empty.
TEST_F(LKAlgoliaManagerTest, WithoutAServiceEveryQueryFailsTheSameWay) {
    manager.setSearchService(nullptr);
    LogCapture log;
    EXPECT_TRUE(query(QStringLiteral("tracks"), QStringLiteral("x")).empty());
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().back().startsWith(QStringLiteral("Algolia error: ")));
}

// The ids arrive as b, a and must stay so, since the order of the hits is the service's ranking.
// The highlight and snippet blocks are removed from the attributes.
TEST_F(LKAlgoliaManagerTest, AnswersHitsInOrderWithoutTheServicesBlocks) {
    service.answer = SearchResponse{{
        SearchHit{QStringLiteral("b"),
                  {{QStringLiteral("track_name"), QStringLiteral("B")},
                   {QStringLiteral("_highlightResult"), ValueMap{}},
                   {QStringLiteral("_snippetResult"), ValueMap{}}}},
        SearchHit{QStringLiteral("a"), {{QStringLiteral("track_name"), QStringLiteral("A")}}},
    }};
    const auto hits = query(QStringLiteral("tracks"), QStringLiteral("x"));
    ASSERT_EQ(hits.size(), 2U);
    EXPECT_EQ(hits[0].objectID, QStringLiteral("b"));
    EXPECT_EQ(hits[0].attributes, (ValueMap{{QStringLiteral("track_name"), QStringLiteral("B")}}));
    EXPECT_EQ(hits[1].objectID, QStringLiteral("a"));
}

// Both ways to an answer are tried, through the service and through the shortcut for an empty
// term, and both are still pending when the context is destroyed.
TEST_F(LKAlgoliaManagerTest, NoAnswerAfterTheContextIsGone) {
    auto owner = std::make_unique<QObject>();
    bool answered = false;
    manager.algoliaQuery(
        QStringLiteral("tracks"), QStringLiteral("x"), owner.get(), [&](auto) { answered = true; });
    manager.algoliaQuery(
        QStringLiteral("tracks"), QString(), owner.get(), [&](auto) { answered = true; });
    owner.reset();
    bool later = false;
    // Made after the other two, so once this one has been answered, theirs would have had their
    // turn. Without it the test could pass just by not waiting long enough.
    manager.algoliaQuery(
        QStringLiteral("tracks"), QStringLiteral("y"), &context, [&](auto) { later = true; });
    EXPECT_TRUE(waitFor([&] { return later; }));
    EXPECT_FALSE(answered);
}

// Two of the four hits cannot become records: "bad/id" does not give a valid document path, and 42
// is not a text. The conversion throws for such a hit, but the search leaves out that hit alone
// and keeps the rest in their order.
TEST_F(LKAlgoliaManagerTest, RecordSearchConvertsHitsAndLeavesOutOnesThatCannotBeRecords) {
    service.answer = SearchResponse{{
        SearchHit{QStringLiteral("s2"), {{QStringLiteral("set_name"), QStringLiteral("Second")}}},
        SearchHit{QStringLiteral("bad/id"), {{QStringLiteral("set_name"), QStringLiteral("Bad")}}},
        SearchHit{QStringLiteral("s3"), {{QStringLiteral("set_name"), 42}}},
        SearchHit{QStringLiteral("s1"), {{QStringLiteral("set_name"), QStringLiteral("First")}}},
    }};
    LogCapture log;
    std::optional<std::vector<SetsRecord>> sets;
    search<SetsRecord>(
        QStringLiteral("x"),
        &context,
        [&](std::vector<SetsRecord> r) { sets = std::move(r); },
        manager);
    ASSERT_TRUE(waitFor([&] { return sets.has_value(); }));
    ASSERT_EQ(sets->size(), 2U);
    EXPECT_EQ((*sets)[0].setName(), QStringLiteral("Second"));
    EXPECT_EQ((*sets)[1].reference().path(), QStringLiteral("sets/s1"));
    EXPECT_EQ(service.queries.back().indexName, QStringLiteral("sets"));
    // Each hit left out is logged with its path, here for bad/id and s3.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Skipping search hit sets/")).size(), 2);
}

// Both searches are started before either is answered, so the queries are recorded in the order of
// the calls.
TEST_F(LKAlgoliaManagerTest, EachRecordTypeSearchesItsOwnIndex) {
    std::optional<std::vector<PlaylistsRecord>> playlists;
    std::optional<std::vector<TracksRecord>> tracks;
    search<PlaylistsRecord>(
        QStringLiteral("x"), &context, [&](auto r) { playlists = std::move(r); }, manager);
    search<TracksRecord>(
        QStringLiteral("x"), &context, [&](auto r) { tracks = std::move(r); }, manager);
    ASSERT_TRUE(waitFor([&] { return playlists && tracks; }));
    ASSERT_EQ(service.queries.size(), 2U);
    EXPECT_EQ(service.queries[0].indexName, QStringLiteral("playlists"));
    EXPECT_EQ(service.queries[1].indexName, QStringLiteral("tracks"));
}

TEST_F(LKAlgoliaManagerTest, ReportingFailureTellsAFailureFromNoHits) {
    struct Case {
        const char* name;
        Result<SearchResponse> answer;
        SearchService* service;
        // nullopt means that the search must succeed with an empty list.
        std::optional<ErrorCode> failure;
    };
    const Case cases[] = {
        {"no hits", SearchResponse{}, &service, std::nullopt},
        {"service failure",
         Error{ErrorCode::Unavailable, QStringLiteral("no network")},
         &service,
         ErrorCode::Unavailable},
        {"no service", SearchResponse{}, nullptr, ErrorCode::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer = c.answer;
        // Set anew for each case, because the last one runs with no service at all.
        manager.setSearchService(c.service);
        // A fresh capture per case, so the last line checked below cannot come from an earlier
        // one.
        LogCapture log;
        std::optional<Result<std::vector<TracksRecord>>> got;
        searchReportingFailure<TracksRecord>(
            QStringLiteral("x"), &context, [&](auto r) { got = std::move(r); }, manager);
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        if (c.failure) {
            // Checked first, since the error may be read only from a failed result.
            ASSERT_FALSE(*got);
            EXPECT_EQ(got->error().code, *c.failure);
            EXPECT_TRUE(log.lines().back().startsWith(QStringLiteral("Algolia error: ")));
        } else {
            ASSERT_TRUE(*got);
            EXPECT_TRUE((*got)->empty());
        }
    }
}

// Comparing addresses shows that both calls return the same object, not equal copies.
TEST(LKAlgoliaManagerInstanceTest, IsOneInstance) {
    EXPECT_EQ(&LKAlgoliaManager::instance(), &LKAlgoliaManager::instance());
    EXPECT_EQ(LKAlgoliaManager::userAgentEntry(), QStringLiteral("Loomkit_3.1.0"));
}

} // namespace
} // namespace tc
