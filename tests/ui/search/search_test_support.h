#pragma once

// What the search popup tests share: a search service that holds back or
// fails the answers of chosen indexes, and a URL opener that records what it
// was asked to open.

#include "core/search/search_service.h"
#include "core/util/url_launcher.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

namespace search_test {

// Passes queries on to the app's own service, except that the indexes in
// `held` wait until release(), the indexes in `failing` fail, and the hits
// in `extra` are added at the end of their index's answers.
class GatedSearchService final : public tc::SearchService {
public:
    explicit GatedSearchService(tc::SearchService* inner) : m_inner(inner) {}

    void search(const tc::SearchQuery& query, QObject* context, Callback callback) override {
        if (failing.contains(query.indexName)) {
            QTimer::singleShot(0, context, [callback = std::move(callback)] {
                callback(tc::Error{tc::ErrorCode::Unavailable, QStringLiteral("index offline")});
            });
            return;
        }
        if (held.contains(query.indexName)) {
            m_pending.push_back([this, query, context = QPointer<QObject>(context), callback] {
                if (context)
                    m_inner->search(query, context, callback);
            });
            return;
        }
        const std::vector<tc::SearchHit> added = extra.value(query.indexName);
        m_inner->search(
            query,
            context,
            [added, callback = std::move(callback)](tc::Result<tc::SearchResponse> answer) {
                if (answer) {
                    tc::SearchResponse response = std::move(answer).value();
                    response.hits.insert(response.hits.end(), added.begin(), added.end());
                    answer = std::move(response);
                }
                callback(std::move(answer));
            });
    }

    void release() {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& run : pending)
            run();
    }

    QSet<QString> held;
    QSet<QString> failing;
    QHash<QString, std::vector<tc::SearchHit>> extra;

private:
    tc::SearchService* m_inner;
    std::vector<std::function<void()>> m_pending;
};

class RecordingOpener final : public tc::UrlOpener {
public:
    tc::Status openUrl(const QUrl& url) override {
        opened << url.toString();
        return tc::Done{};
    }
    QStringList opened;
};

} // namespace search_test
