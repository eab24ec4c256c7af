#pragma once

#include "core/search/search_service.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tc {

// The search service on the embedded index that the document store keeps in
// its own database file (searchindex::SearchIndexWriter updates it inside every
// commit, so a search made after a commit has been answered sees it).
//
// It reads the file through a connection of its own on a worker thread, so a
// search never waits for a big commit and never blocks the caller; answers go
// back to the caller's thread (see SearchService). The matching, ranking and
// access rules are those of searchindex::SearchIndexReader.
class EmbeddedSearchService final : public SearchService {
public:
    // The signed-in user's uid, or none; read on the caller's thread at each
    // search.
    using UidProvider = std::function<std::optional<QString>()>;

    // Opens the database file of an embedded document store that keeps the
    // search index. Fails with unavailable when the file cannot be opened and
    // with failed-precondition when it holds no search index of this version
    // (the store was opened without the index writer). A search waits at most
    // lockWait for a lock that another connection holds (then it fails with
    // unavailable).
    static Result<std::unique_ptr<EmbeddedSearchService>>
    open(const QString& path,
         UidProvider currentUid,
         std::chrono::milliseconds lockWait = std::chrono::seconds(5));

    // Never waits for a search: the one running is stopped at its next step
    // (also inside SQLite, and while waiting for a lock), queued ones are
    // dropped, and no answer is delivered afterwards.
    ~EmbeddedSearchService() override;

    void search(const SearchQuery& query, QObject* context, Callback callback) override;

    class Impl;

private:
    explicit EmbeddedSearchService(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace tc
