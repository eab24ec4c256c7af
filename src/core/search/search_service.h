#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tc {

// One query of one index of the search service.
struct SearchQuery {
    // "sets", "playlists" or "tracks".
    QString indexName;
    // The term as typed; it is matched word by word (see the implementation
    // for the matching rules).
    QString query;
    // At most this many hits, 0 to 1000.
    int hitsPerPage = 20;
    // A filter expression such as "is_deleted=0"; empty for none.
    QString filters;
    // Facet filters: every group must match, and a group matches when one of
    // its values does ("read_allowed:U1"; a leading "-" negates a value).
    std::vector<QStringList> facetFilters;
};

// One index record found: the id of the mirrored document and the record's
// attributes (the document's fields: timestamps as milliseconds since the
// epoch, references as paths, everything else as stored). A hosted service
// may add blocks of its own ("_highlightResult"); readers remove them.
struct SearchHit {
    QString objectID;
    ValueMap attributes;
};

// The hits of a query, best first.
struct SearchResponse {
    std::vector<SearchHit> hits;
};

// The full-text search over the user's sets, playlists and tracks. Two
// implementations sit behind it: the embedded index kept in the document
// store's database file (the default) and the hosted search service.
//
// Threading: every call is made on one thread with a context object living
// there; the answer comes on the context's thread, always asynchronously
// (never from inside the call), and never after the context is destroyed.
//
// Only records that the signed-in user may read are ever answered, whatever
// the filters say. A failure (an unknown index, a malformed filter, an index
// that cannot be read) is answered as a failure, never as "no hits"; any term
// is valid.
class SearchService {
public:
    using Callback = std::function<void(Result<SearchResponse>)>;

    SearchService() = default;
    SearchService(const SearchService&) = delete;
    SearchService& operator=(const SearchService&) = delete;
    virtual ~SearchService() = default;

    virtual void search(const SearchQuery& query, QObject* context, Callback callback) = 0;
};

} // namespace tc
