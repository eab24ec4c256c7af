#pragma once

#include "core/search/search_service.h"

#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

namespace tc::search_test {

// Records every query and answers each one with `answer`, later, on the
// context's thread.
class FakeSearchService final : public SearchService {
public:
    void search(const SearchQuery& query, QObject* context, Callback callback) override {
        queries.push_back(query);
        QTimer::singleShot(
            0, context, [callback = std::move(callback), answer = answer] { callback(answer); });
    }

    std::vector<SearchQuery> queries;
    Result<SearchResponse> answer = SearchResponse{};
};

} // namespace tc::search_test
